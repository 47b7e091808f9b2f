// A terminal is opened by whoever started the program and outlives it.
#include <fcntl.h>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include <string_view>

#include "platform/console.h"

namespace platform {

namespace {

// The terminal, open while the key is awaited.
class Terminal {
public:
    Terminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Its settings, given back however the wait ends.
class SavedSettings {
public:
    SavedSettings(int fd, const termios& settings) : fd_(fd), settings_(settings) {}
    ~SavedSettings() { tcsetattr(fd_, TCSAFLUSH, &settings_); }
    SavedSettings(const SavedSettings&) = delete;
    SavedSettings& operator=(const SavedSettings&) = delete;

private:
    int fd_;
    termios settings_;
};

}  // namespace

bool console_is_own() { return false; }

void wait_for_key(std::string_view prompt) {
    const Terminal tty;
    termios saved{};
    if (tty.get() < 0 || tcgetattr(tty.get(), &saved) != 0) return;
    if (write(tty.get(), prompt.data(), prompt.size()) < 0) return;
    // One byte, as it is typed: no line to end, no echo.
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Flushed as it changes: what was typed before does not count.
    if (tcsetattr(tty.get(), TCSAFLUSH, &raw) != 0) return;
    const SavedSettings restore(tty.get(), saved);
    char key = 0;
    while (read(tty.get(), &key, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
