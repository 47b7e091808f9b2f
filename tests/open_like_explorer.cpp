// Starts a program as Explorer does: in a console of its own, made for it
// alone, with no stream of the caller's. A helper of the tree tests of the
// Windows build, which run it under Wine with a display (so that the
// console is a window) and watch the window through Wine's trace of the
// console.
//
//   open_like_explorer.exe [title=TITLE] verb KEY FOLDER
//       the command of the menu entry HKCU\Software\Classes\KEY, its %1 or
//       %V replaced by FOLDER, as Explorer runs it
//   open_like_explorer.exe [title=TITLE] line COMMAND-LINE
//   open_like_explorer.exe show KEY
//       prints the command of that menu entry as the registry holds it
//
// TITLE names the console's window, as Explorer names it after a shortcut,
// so that a test finds its own window among others. Prints "command: " and
// the command line (UTF-8) and exits with the
// program's exit status; 255 when it cannot start it (or, for show, when
// there is no such entry).
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
    return text;
}

void say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::wstring replaced(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (auto at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The command of a menu entry, as the registry holds it.
bool verb_command(const std::wstring& key, std::wstring& command) {
    const std::wstring path = L"Software\\Classes\\" + key + L"\\command";
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != 0) {
        return false;
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) != 0) {
        return false;
    }
    value.resize(std::wcslen(value.c_str()));
    command = value;
    return true;
}

class Owned {
public:
    explicit Owned(HANDLE handle) : handle_(handle) {}
    ~Owned() { CloseHandle(handle_); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

int main() {
    // Lines end as the command line does, in a bare newline.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 255;
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);
    std::wstring title;
    if (!args.empty() && args[0].starts_with(L"title=")) {
        title = args[0].substr(6);
        args.erase(args.begin());
    }
    std::wstring command;
    if (args.size() == 3 && args[0] == L"verb") {
        if (!verb_command(args[1], command)) {
            say("no command in the registry for " + utf8(args[1]) + "\n");
            return 255;
        }
        // Explorer gives a folder's own entry %1, its background's %V.
        command = replaced(replaced(command, L"%1", args[2]), L"%V", args[2]);
    } else if (args.size() == 2 && args[0] == L"show") {
        if (!verb_command(args[1], command)) return 255;
        say(utf8(command) + "\n");
        return 0;
    } else if (args.size() == 2 && args[0] == L"line") {
        command = args[1];
    } else {
        say("usage: open_like_explorer.exe verb KEY FOLDER | line COMMAND-LINE | show KEY\n");
        return 255;
    }
    say("command: " + utf8(command) + "\n");

    // The program ends with this one, should a test give up on it and kill
    // this one.
    const Owned job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!title.empty()) startup.lpTitle = title.data();
    PROCESS_INFORMATION started{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                        &started)) {
        say("cannot start it: error " + std::to_string(GetLastError()) + "\n");
        return 255;
    }
    const Owned process(started.hProcess);
    const Owned thread(started.hThread);
    AssignProcessToJobObject(job.get(), process.get());
    WaitForSingleObject(process.get(), INFINITE);
    DWORD status = 255;
    GetExitCodeProcess(process.get(), &status);
    return static_cast<int>(status);
}
