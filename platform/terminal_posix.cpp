#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace platform {

namespace {

std::string lost_output_reason;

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

}  // namespace platform
