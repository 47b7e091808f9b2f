/*
 * Converts names between bytes in the ANSI code page and UTF-16, and builds the full,
 * "\\?\"-prefixed wide paths the system calls take. to_ansi checks its own result by running it
 * back through to_wide. extended_path goes through full_wide_path, which gets the starting folder
 * from base_folder and leaves the joining and reading of names to full_path_as_written.
 */
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/wide_win32.h"
#include "platform/windows_paths.h"

namespace platform {

bool to_wide(std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    // Longer text is refused before conversion; this also keeps the size within an int (32767 * 4
    // = 131068).
    if (text.size() > longest_path * 4) return false;
    const int size = static_cast<int>(text.size());
    // With MB_ERR_INVALID_CHARS an invalid byte makes the call fail, rather than becoming a
    // replacement character, so a name that cannot be read is refused.
    const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (needed <= 0) return false;
    wide.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed) == needed;
}

bool to_ansi(std::wstring_view wide, std::string& text) {
    text.clear();
    if (wide.empty()) return true;
    const int size = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return false;
    text.resize(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(CP_ACP, 0, wide.data(), size, text.data(), needed, nullptr, nullptr) != needed) {
        return false;
    }
    std::wstring back;
    // A look-alike or "?" that stood in for a character converts back to different UTF-16, so the
    // comparison fails and so does the call.
    return to_wide(text, back) && back == wide;
}

std::wstring joined(std::wstring_view directory, std::wstring_view name) {
    std::wstring path(directory);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += name;
    return path;
}

namespace {

// The folder a relative path starts from: the working folder, or for "D:x"
// on another drive, drive D's own current folder, which the system keeps in
// the variable "=D:" (the top of D when there is none).
bool base_folder(const std::wstring& path, std::wstring& base) {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return false;
    base.assign(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, base.data());
    // A length not below `needed` means the folder changed between the two calls into a longer
    // one, and the result would be cut short.
    if (length == 0 || length >= needed) return false;
    base.resize(length);
    const wchar_t drive = drive_of_relative_path(path);
    // `& ~0x20` upper-cases an ASCII letter to match the upper-case `drive`: with "C:\work" as the
    // working folder, "c:x" stays there, while "D:x" turns to the "=D:" variable.
    const bool other_drive = drive != 0 && !(base.size() >= 2 && base[1] == L':' && (base[0] & ~0x20) == drive);
    if (!other_drive) return true;
    const std::wstring variable = {L'=', drive, L':'};
    const DWORD kept = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
    base.assign(kept, L'\0');
    // Given room, the call returns the length without the terminator, so anything but kept - 1
    // means the variable changed or is gone, and the top of the drive is used.
    if (kept == 0 || GetEnvironmentVariableW(variable.c_str(), base.data(), kept) != kept - 1) {
        base = {drive, L':', L'\\'};
    } else {
        base.resize(kept - 1);
    }
    return true;
}

}  // namespace

bool full_wide_path(const std::wstring& path, std::wstring& full) {
    std::wstring base;
    if (!base_folder(path, base)) return false;
    full = full_path_as_written(path, base);
    if (!full.empty()) return true;
    SetLastError(ERROR_INVALID_NAME);
    return false;
}

bool extended_path(const std::string& path, std::wstring& extended) {
    std::wstring wide;
    if (path.empty() || !to_wide(path, wide)) return false;
    if (wide.starts_with(L"\\\\?\\")) {
        extended = std::move(wide);
        return true;
    }
    std::wstring full;
    if (!full_wide_path(wide, full)) return false;
    // "\\.\C:\x" becomes "\\?\C:\x", "\\server\share\x" becomes "\\?\UNC\server\share\x", and
    // "C:\x" becomes "\\?\C:\x".
    if (full.starts_with(L"\\\\.\\")) {
        extended = L"\\\\?\\" + full.substr(4);
    } else if (full.starts_with(L"\\\\")) {
        extended = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        extended = L"\\\\?\\" + full;
    }
    return true;
}

}  // namespace platform
