// Explorer starts a console program in a console made for it alone, which
// closes when the program ends; cmd.exe and PowerShell share their own with
// what they start, and it stays.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

namespace {

// A handle closed however the function that opened it returns.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (valid()) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// A console's input mode, given back however the wait ends.
class SavedMode {
public:
    SavedMode(HANDLE console, DWORD mode) : console_(console), mode_(mode) {}
    ~SavedMode() { SetConsoleMode(console_, mode_); }
    SavedMode(const SavedMode&) = delete;
    SavedMode& operator=(const SavedMode&) = delete;

private:
    HANDLE console_;
    DWORD mode_;
};

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Wine gives a program started from a unix terminal a console of its own
// too, with its window hidden: the terminal shows what is written, and stays
// when the program ends. Asked of Wine alone: a console shown by a terminal
// program on Windows (a pseudo console) has a hidden window as well, and
// there a console of one's own does close with the program. Through
// user32 loaded on the spot, which the program otherwise does without.
bool is_wine_terminal() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
    const HWND window = GetConsoleWindow();
    if (window == nullptr) return true;
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) return true;
    using IsVisible = BOOL(WINAPI*)(HWND);
    const auto is_visible =
        reinterpret_cast<IsVisible>(reinterpret_cast<void*>(GetProcAddress(user32, "IsWindowVisible")));
    const bool hidden = is_visible == nullptr || !is_visible(window);
    FreeLibrary(user32);
    return hidden;
}

// A key that only changes another (Shift, Ctrl, Alt, the Windows key, the
// locks): pressed on its own when switching windows (Alt+Tab), not meant as
// the key that closes this one.
bool only_modifies(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

void write_console(std::string_view text) {
    const OwnedHandle output(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
    if (!output.valid() || text.empty()) return;
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (needed <= 0) return;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    DWORD written = 0;
    WriteConsoleW(output.get(), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace

bool console_is_own() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    if (!is_console(GetStdHandle(STD_INPUT_HANDLE)) || !is_console(GetStdHandle(STD_ERROR_HANDLE))) return false;
    return !is_wine_terminal();
}

void wait_for_key(std::string_view prompt) {
    const OwnedHandle input(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD mode = 0;
    if (!input.valid() || !GetConsoleMode(input.get(), &mode)) return;
    write_console(prompt);
    // Ctrl+C is a key like any other here, not a stop.
    const SavedMode restore(input.get(), mode);
    SetConsoleMode(input.get(), mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    FlushConsoleInputBuffer(input.get());
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input.get(), &record, 1, &read)) return;
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !only_modifies(record.Event.KeyEvent.wVirtualKeyCode)) {
            return;
        }
    }
}

}  // namespace platform
