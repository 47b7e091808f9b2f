#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles_win32.h"
#include "platform/state.h"
#include "platform/wide_win32.h"

namespace platform {

namespace {

// A variable of the environment, as the program's bytes; empty when unset.
std::string environment(const wchar_t* name) {
    std::wstring value(longest_path, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return {};
    value.resize(length);
    std::string text;
    return to_ansi(value, text) ? text : std::string{};
}

}  // namespace

std::string user_state_folder(std::string& reason, std::string& checked_from) {
    std::string folder = environment(L"LOCALAPPDATA");
    if (folder.empty()) {
        folder = environment(L"USERPROFILE");
        if (!folder.empty()) folder += "\\AppData\\Local";
    }
    if (folder.empty()) reason = "neither LOCALAPPDATA nor USERPROFILE names a folder";
    checked_from = folder;
    return folder;
}

std::string untrusted_folders(const std::string& /*from*/, const std::string& /*path*/) { return {}; }

const char* journal_folder_described() { return "%LOCALAPPDATA%\\flatten"; }

bool make_private_folders(const std::string& path) {
    std::wstring extended;
    if (!extended_path(path, extended)) return false;
    // Each folder from the top down. Those above may refuse to be made for
    // any reason (a drive, a share, a folder this user may only pass
    // through): what counts is whether the last one is there.
    DWORD made_error = ERROR_SUCCESS;
    for (std::size_t slash = extended.find(L'\\', 7);; slash = extended.find(L'\\', slash + 1)) {
        const std::wstring folder = extended.substr(0, slash);
        made_error = CreateDirectoryW(folder.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
        if (slash == std::wstring::npos) break;
    }
    const DWORD attributes = GetFileAttributesW(extended.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (made_error != ERROR_SUCCESS && made_error != ERROR_ALREADY_EXISTS) SetLastError(made_error);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

bool could_make_private_folders(const std::string& path) {
    std::wstring extended;
    if (!extended_path(path, extended)) return false;
    // Up from the folder to the first that is there; the making of the one
    // below it is what would fail first.
    std::wstring folder = extended;
    std::wstring missing;
    std::size_t missing_end = 0;
    DWORD missing_error = ERROR_SUCCESS;
    for (;;) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) break;
            SetLastError(folder.size() == extended.size() ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
            return false;
        }
        const DWORD error = GetLastError();
        // At the drive or the share ("\\?\C:", "\\?\UNC\server\share"),
        // whose top is asked with its final backslash.
        const bool top = (folder.size() == 6 && folder[5] == L':') ||
                         (folder.starts_with(L"\\\\?\\UNC\\") && std::count(folder.begin(), folder.end(), L'\\') <= 5);
        const std::size_t slash = folder.rfind(L'\\');
        if (top || slash == std::wstring::npos || slash < 4) {
            folder += L'\\';
            if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return false;
            }
            break;
        }
        missing = folder.substr(slash + 1);
        missing_end = folder.size();
        missing_error = error;
        folder.resize(slash);
    }
    if (missing.empty()) return true;
    // A name that cannot be looked up at all (a loop of links) fails the
    // making as it fails here.
    if (missing_error != ERROR_FILE_NOT_FOUND && missing_error != ERROR_PATH_NOT_FOUND) {
        SetLastError(missing_error);
        return false;
    }
    // Under Wine a link whose target is missing is found by no path, but
    // holds its name: the making finds no file there, nor in the folder it
    // would lead to, and no path further down.
    const HANDLE above = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (above == INVALID_HANDLE_VALUE) return true;
    const bool dangling = holds_dangling_link(above, missing);
    CloseHandle(above);
    if (!dangling) return true;
    const auto below = std::count(extended.begin() + static_cast<std::ptrdiff_t>(missing_end), extended.end(), L'\\');
    SetLastError(below <= 1 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return false;
}

bool list_folder(const std::string& path, std::vector<std::string>& names) {
    std::wstring extended;
    if (!extended_path(path, extended)) return false;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(joined(extended, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        std::string name;
        // A name the program's code page cannot spell is no journal of its own.
        if (to_ansi(found.cFileName, name)) names.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    const bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return ok;
}

bool remove_unless_held(const std::string& path) {
    std::wstring extended;
    // A run's own handle shares nothing: the removal fails while it is open.
    return extended_path(path, extended) && DeleteFileW(extended.c_str());
}

bool is_held(const std::string& /*path*/) { return false; }

bool rename_no_replace(const std::string& from, const std::string& to) {
    std::wstring old_path;
    std::wstring new_path;
    return extended_path(from, old_path) && extended_path(to, new_path) &&
           MoveFileExW(old_path.c_str(), new_path.c_str(), 0);
}

bool directory_identity(const std::string& path, FileIdentity& identity) {
    std::wstring extended;
    if (!extended_path(path, extended)) return false;
    const HANDLE handle = CreateFileW(extended.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool ok = GetFileInformationByHandle(handle, &information) &&
                    (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(handle);
    if (!ok) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    identity = {information.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

}  // namespace platform
