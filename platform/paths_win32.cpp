/*
 * Answers the same path questions through wide-character Windows calls. A path is converted to
 * wide characters, then made full or extended by the wide helpers. If any step fails, the result
 * is an empty string or false.
 */
#include <windows.h>

#include <string>

#include "platform/paths.h"
#include "platform/wide_win32.h"

namespace platform {

const PathStyle& native_style() { return windows_style; }

std::string full_path(const std::string& path) {
    std::wstring wide;
    std::wstring full;
    std::string text;
    if (!to_wide(path, wide) || !full_wide_path(wide, full) || !to_ansi(full, text)) return "";
    return text;
}

// The system's rules take ".." as spelled, so nothing beyond full_path is done here.
std::string full_root_path(const std::string& path) { return full_path(path); }

bool is_directory(const std::string& path) {
    std::wstring extended;
    if (!extended_path(path, extended)) return false;
    const DWORD attributes = GetFileAttributesW(extended.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool name_is_taken(const std::string& path) {
    std::wstring extended;
    if (!extended_path(path, extended)) return false;
    return GetFileAttributesW(extended.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
