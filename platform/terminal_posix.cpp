#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/signals.h"
#include "platform/terminal.h"

namespace platform {

namespace {

std::string lost_output_reason;

// The controlling terminal, read and written apart from the standard
// streams, which may be a pipe or a file.
int open_terminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

}  // namespace

void write_output(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && lost_output_reason.empty()) {
        lost_output_reason = std::strerror(errno);
    }
}

void flush_output() {
    if (std::fflush(stdout) != 0 && lost_output_reason.empty()) lost_output_reason = std::strerror(errno);
}

bool output_lost() { return std::ferror(stdout) != 0; }

std::string output_error() {
    if (lost_output_reason.empty() && std::ferror(stdout) != 0) lost_output_reason = std::strerror(errno);
    return lost_output_reason;
}

bool output_is_terminal() {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

void write_error(std::string_view text) {
    // Unbuffered: a reason shows where it belongs among the output's lines.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

bool error_is_terminal() {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    return terminal;
}

std::size_t error_terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

bool terminal_can_answer() {
    const int terminal = open_terminal();
    if (terminal < 0) return false;
    close(terminal);
    return true;
}

std::optional<std::string> ask_on_terminal(std::string_view question) {
    const int terminal = open_terminal();
    if (terminal < 0) return std::nullopt;
    std::optional<std::string> answer;
    bool asked = true;
    for (std::string_view left = question; !left.empty() && asked;) {
        const ssize_t wrote = write(terminal, left.data(), left.size());
        if (wrote > 0) left.remove_prefix(static_cast<std::size_t>(wrote));
        asked = wrote > 0 || (wrote < 0 && errno == EINTR);
    }
    // A byte at a time: nothing typed after the line is taken from the
    // terminal.
    std::string line;
    for (char c = 0; asked;) {
        // A stop signal (Ctrl-C) ends the question, unanswered: its handler
        // restarts a read, never a poll.
        pollfd ready{terminal, POLLIN, 0};
        if (caught_stop_signal() != 0 || poll(&ready, 1, -1) < 0) break;
        const ssize_t got = read(terminal, &c, 1);
        if (got <= 0) break;
        if (c == '\n') {
            answer = std::move(line);
            break;
        }
        line += c;
    }
    close(terminal);
    return answer;
}

}  // namespace platform
