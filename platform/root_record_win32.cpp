/*
 * Builds the Windows root record, which has three parts. It takes the full path as named, the
 * volume serial and file ID through directory_identity, and the file system's name read from the
 * pinned handle. read_root_record records identity and kind first, then checks that the full path
 * still opens that same directory.
 */
#include <windows.h>

#include <string>

#include "platform/handles_win32.h"
#include "platform/paths.h"
#include "platform/root_record.h"
#include "platform/tree_changes.h"
#include "platform/state.h"
#include "platform/wide_win32.h"

namespace platform {

std::string resolved_directory(const std::string& path) { return full_root_path(path); }

bool identity_of(const DirectoryState& directory, FileIdentity& identity) {
    std::uint32_t mode = 0;
    DirectoryOwner owner;
    return directory_identity(directory, identity, mode, owner);
}

bool is_file_system_top(const DirectoryState& directory) {
    wchar_t volume[32768];
    if (!GetVolumePathNameW(directory.path.c_str(), volume, 32768)) return false;
    std::wstring top = volume;
    std::wstring own = directory.path;
    // Both paths end in a backslash, so a system "C:\" matches a stored "C:".
    if (!top.empty() && top.back() != L'\\') top += L'\\';
    if (!own.empty() && own.back() != L'\\') own += L'\\';
    return top == own;
}

std::string file_system_kind(const DirectoryState& directory) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(directory.pin, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
        return "unknown";
    }
    // Only what a journal's field takes: letters, digits, '.', '_', '-'.
    std::string kind;
    // Other characters are dropped and at most 32 are kept; a name with none left reads "unknown".
    for (const wchar_t* c = name; *c != L'\0' && kind.size() < 32; ++c) {
        const bool plain = (*c >= L'a' && *c <= L'z') || (*c >= L'A' && *c <= L'Z') || (*c >= L'0' && *c <= L'9') ||
                           *c == L'.' || *c == L'_' || *c == L'-';
        if (plain) kind += static_cast<char>(*c);
    }
    return kind.empty() ? "unknown" : kind;
}

bool read_root_record(const DirectoryState& root, const std::string& path, std::string& resolved,
                      FileIdentity& identity, std::string& kind, bool& changed) {
    changed = false;
    if (!identity_of(root, identity)) return false;
    kind = file_system_kind(root);
    resolved = full_root_path(path);
    // changed stays false here, so this reads as a system failure.
    if (resolved.empty()) return false;
    FileIdentity there;
    // If the path now reaches another directory, changed reports that the way was changed.
    if (!directory_identity(resolved, there) || there.device != identity.device || there.inode != identity.inode) {
        changed = true;
        return false;
    }
    return true;
}

}  // namespace platform
