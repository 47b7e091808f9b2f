// A console shows bytes in its own code page (437, 850, ...), not in the one
// the names are in: where a stream is a console it is given characters.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/terminal.h"
#include "platform/wide_win32.h"

namespace platform {

namespace {

bool console_write_failed = false;
std::string lost_output_reason;

// The standard handle when it is a console; INVALID_HANDLE_VALUE when it is
// a file or a pipe.
HANDLE console_of(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Asked once each.
HANDLE console_output() {
    static const HANDLE console = console_of(STD_OUTPUT_HANDLE);
    return console;
}

HANDLE console_error() {
    static const HANDLE console = console_of(STD_ERROR_HANDLE);
    return console;
}

// Only for the eye, so a byte that is not valid shows as a replacement
// mark. False when the console refused.
bool write_console(HANDLE console, std::string_view text) {
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), 0x10000000));
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (needed <= 0) return true;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), needed);
    std::wstring_view left = wide;
    while (!left.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left.size(), 8192));
        // Never split a character written as two units.
        if (chunk < left.size() && IS_HIGH_SURROGATE(left[chunk - 1])) --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(console, left.data(), chunk, &written, nullptr) || written == 0) return false;
        left.remove_prefix(written);
    }
    return true;
}

}  // namespace

void write_output(std::string_view text) {
    const HANDLE console = console_output();
    if (console == INVALID_HANDLE_VALUE) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && lost_output_reason.empty()) {
            lost_output_reason = std::strerror(errno);
        }
        return;
    }
    if (!write_console(console, text)) {
        console_write_failed = true;
        if (lost_output_reason.empty()) lost_output_reason = last_error();
    }
}

void flush_output() {
    if (std::fflush(stdout) != 0 && lost_output_reason.empty()) lost_output_reason = std::strerror(errno);
}

bool output_lost() { return console_write_failed || std::ferror(stdout) != 0; }

std::string output_error() {
    if (lost_output_reason.empty() && output_lost()) lost_output_reason = std::strerror(errno);
    return lost_output_reason;
}

bool output_is_terminal() { return console_output() != INVALID_HANDLE_VALUE; }

void write_error(std::string_view text) {
    const HANDLE console = console_error();
    if (console == INVALID_HANDLE_VALUE || !write_console(console, text)) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

bool error_is_terminal() { return console_error() != INVALID_HANDLE_VALUE; }

std::size_t error_terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console_error(), &info)) return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

namespace {

// The console, read and written apart from the standard streams, which may
// be a pipe or a file.
struct ConsoleHandle {
    HANDLE handle;
    explicit ConsoleHandle(const wchar_t* name)
        : handle(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr)) {}
    ~ConsoleHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;
    explicit operator bool() const {
        DWORD mode = 0;
        return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
    }
};

}  // namespace

bool terminal_can_answer() {
    const ConsoleHandle input(L"CONIN$");
    const ConsoleHandle output(L"CONOUT$");
    return input && output;
}

std::optional<std::string> ask_on_terminal(std::string_view question) {
    const ConsoleHandle input(L"CONIN$");
    const ConsoleHandle output(L"CONOUT$");
    if (!input || !output || !write_console(output.handle, question)) return std::nullopt;
    // The console's own line editing: the line comes once Enter is pressed.
    std::wstring line;
    for (;;) {
        wchar_t buffer[256];
        DWORD got = 0;
        if (!ReadConsoleW(input.handle, buffer, 256, &got, nullptr) || got == 0) return std::nullopt;
        line.append(buffer, got);
        if (const std::size_t end = line.find(L'\n'); end != std::wstring::npos) {
            line.resize(end);
            break;
        }
    }
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    std::string answer;
    if (!to_ansi(line, answer)) return std::nullopt;
    return answer;
}

}  // namespace platform
