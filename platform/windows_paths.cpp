#include "platform/windows_paths.h"

#include <cstddef>
#include <string>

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

}  // namespace platform
