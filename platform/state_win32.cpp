#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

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

std::string user_state_folder(std::string& reason) {
    std::string folder = environment(L"LOCALAPPDATA");
    if (folder.empty()) {
        folder = environment(L"USERPROFILE");
        if (!folder.empty()) folder += "\\AppData\\Local";
    }
    if (folder.empty()) reason = "neither LOCALAPPDATA nor USERPROFILE names a folder";
    return folder;
}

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
    // From the folder up to the first that is there: a file there stops
    // the making as make_private_folders() would find it.
    for (std::wstring folder = extended;;) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
            SetLastError(folder.size() == extended.size() ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
            return false;
        }
        const std::size_t slash = folder.rfind(L'\\');
        // Up to the drive or the share: what cannot be read there is left
        // to the making.
        if (slash == std::wstring::npos || slash < 7) return true;
        folder.resize(slash);
    }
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
