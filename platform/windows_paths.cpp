#include "platform/windows_paths.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "server", "server\share": a share's top, or above it. Separators may
// repeat; what counts is how many names there are.
bool is_share_root(std::string_view rest) {
    int names = 0;
    for (std::size_t at = 0; at < rest.size();) {
        while (at < rest.size() && is_separator(rest[at])) ++at;
        if (at == rest.size()) break;
        ++names;
        while (at < rest.size() && !is_separator(rest[at])) ++at;
    }
    return names <= 2;
}

bool starts_with_unc(std::string_view path) {
    return path.size() >= 4 && (path[0] == 'U' || path[0] == 'u') && (path[1] == 'N' || path[1] == 'n') &&
           (path[2] == 'C' || path[2] == 'c') && is_separator(path[3]);
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_volume_name(std::string_view path) {
    constexpr std::string_view volume = "VOLUME{";
    if (path.size() < volume.size()) return false;
    for (std::size_t i = 0; i < volume.size(); ++i) {
        if (ascii_upper(path[i]) != volume[i]) return false;
    }
    return true;
}

}  // namespace

bool is_volume_root(std::string_view path) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    const bool two_separators = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
    if (two_separators && path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
        // A device path: "\\?\C:\..." or "\\?\UNC\server\share\...".
        path.remove_prefix(4);
        if (starts_with_unc(path)) return is_share_root(path.substr(4));
        // A volume by its own name, which it has with or without a drive
        // letter: "\\?\Volume{...}".
        if (is_volume_name(path)) return path.find_first_of("\\/") == std::string_view::npos;
    } else if (two_separators) {
        return is_share_root(path.substr(2));
    }
    // Nothing but separators is the top of the current drive.
    return path.empty() || (path.size() == 2 && is_drive_letter(path[0]) && path[1] == ':');
}

bool is_device_name(std::string_view name) {
    name = name.substr(0, name.find_first_of(".:"));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string upper;
    for (const char c : name) upper += ascii_upper(c);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
    const std::string_view number = std::string_view(upper).substr(3);
    // A digit, or the superscripts one to three (UTF-8), which Windows counts too.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xc2\xb9" ||
           number == "\xc2\xb2" || number == "\xc2\xb3";
}

bool names_a_device(std::string_view path) {
    std::string_view name = path.substr(path.find_last_of("\\/") + 1);
    // "C:nul" names the device as "nul" does.
    if (name.size() >= 2 && is_drive_letter(name[0]) && name[1] == ':') name.remove_prefix(2);
    return is_device_name(name);
}

bool read_as_another_name(std::string_view name) {
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

namespace {

bool is_wide_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_wide_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The end of the name that starts at `at`, and of the separators after it.
std::size_t past_name(std::wstring_view path, std::size_t at) {
    while (at < path.size() && !is_wide_separator(path[at])) ++at;
    while (at < path.size() && is_wide_separator(path[at])) ++at;
    return at;
}

// How long the part of a full path is that ".." goes no higher than, its
// separators after it included: "C:", "\\server\share\", "\\.\C:\",
// "\\?\UNC\server\share\"; 0 for a path that is not full.
std::size_t top_length(std::wstring_view path) {
    if (path.size() >= 3 && is_wide_drive_letter(path[0]) && path[1] == L':' && is_wide_separator(path[2])) return 2;
    if (path.size() < 2 || !is_wide_separator(path[0]) || !is_wide_separator(path[1])) return 0;
    // A device path names its device ("\\.\C:", "\\?\Volume{...}"), or a
    // share behind "UNC"; any other, a share by its server.
    std::size_t at = 2;
    int names = 2;
    if (path.size() >= 4 && (path[2] == L'.' || path[2] == L'?') && is_wide_separator(path[3])) {
        at = 4;
        const std::wstring_view unc = path.substr(4, 4);
        const bool share = unc.size() == 4 && (unc[0] == L'U' || unc[0] == L'u') && (unc[1] == L'N' || unc[1] == L'n') &&
                           (unc[2] == L'C' || unc[2] == L'c') && is_wide_separator(unc[3]);
        if (share) at = 8;
        names = share ? 2 : 1;
    }
    for (; names > 0 && at < path.size(); --names) at = past_name(path, at);
    return at;
}

}  // namespace

std::wstring full_path_as_written(std::wstring_view path, std::wstring_view base) {
    if (path.empty()) return {};
    if (path.starts_with(L"\\\\?\\")) return std::wstring(path);
    std::wstring joined;
    if (top_length(path) != 0) {
        joined = path;
    } else {
        const std::size_t top = top_length(base);
        if (top == 0) return {};
        if (drive_of_relative_path(path) != 0) {
            // "D:x" is "x" in drive D's own current folder, which is `base`.
            joined = std::wstring(base) + L'\\' + std::wstring(path.substr(2));
        } else if (is_wide_separator(path[0])) {
            joined = std::wstring(base.substr(0, top)) + L'\\' + std::wstring(path);
        } else {
            joined = std::wstring(base) + L'\\' + std::wstring(path);
        }
    }
    const std::size_t top = top_length(joined);
    // The top, spelled with "\\", one at a time past the first two.
    std::wstring full;
    for (std::size_t at = 0; at < top; ++at) {
        const bool separator = is_wide_separator(joined[at]);
        if (separator && at >= 2 && full.back() == L'\\') continue;
        full += separator ? L'\\' : joined[at];
    }
    // The names below the top, "." and ".." taken away, each other name
    // as it is, final dots and spaces included.
    std::vector<std::wstring_view> names;
    const std::wstring_view below = std::wstring_view(joined).substr(top);
    for (std::size_t at = 0; at < below.size();) {
        std::size_t end = at;
        while (end < below.size() && !is_wide_separator(below[end])) ++end;
        const std::wstring_view name = below.substr(at, end - at);
        if (name == L"..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != L".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    const bool drive = full.size() == 2 && full[1] == L':';
    if (drive || (!full.empty() && full.back() != L'\\' && !names.empty())) full += L'\\';
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) full += L'\\';
        full += names[i];
    }
    // A path written with a final separator keeps it, as Windows does.
    if (!names.empty() && is_wide_separator(joined.back())) full += L'\\';
    return full;
}

wchar_t drive_of_relative_path(std::wstring_view path) {
    if (path.size() < 2 || !is_wide_drive_letter(path[0]) || path[1] != L':') return 0;
    if (path.size() > 2 && is_wide_separator(path[2])) return 0;
    return path[0] >= L'a' ? static_cast<wchar_t>(path[0] - L'a' + L'A') : path[0];
}

}  // namespace platform
