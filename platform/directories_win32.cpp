// Each directory is held by a handle that is not shared for deletion: while
// it is open, no one can rename or remove the directory, so the paths built
// below it keep naming what the walk listed. A link or junction is never
// entered.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/handles_win32.h"
#include "platform/paths.h"
#include "platform/wide_win32.h"
#include "platform/windows_entries.h"
#include "platform/windows_paths.h"

namespace platform {

void DirectoryCloser::operator()(DirectoryState* state) const { delete state; }

bool wide_path(const Entry& entry, std::wstring& path) {
    std::wstring name;
    if (!to_wide(entry.name, name)) return false;
    path = joined(entry.directory.path, name);
    return true;
}

bool final_path(HANDLE handle, std::wstring& path) {
    constexpr DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_NONE;
    path.assign(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags);
    if (length >= path.size()) {
        path.assign(length, L'\0');
        length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags);
    }
    if (length != 0 && length < path.size()) {
        path.resize(length);
        return true;
    }
    // Wine gives no final path past MAX_PATH; the name the file system
    // gives the handle is, there, its long one too.
    std::vector<DWORD> buffer((sizeof(FILE_NAME_INFO) + longest_path * sizeof(WCHAR)) / sizeof(DWORD) + 1);
    auto* const name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, name, static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
        path.clear();
        return false;
    }
    path.assign(name->FileName, name->FileNameLength / sizeof(WCHAR));
    return true;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool listed_as_directory(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           !is_directory_link(found.dwFileAttributes, found.dwReserved0);
}

namespace {

// A handle on the directory at `path`: with `follow`, on what a link there
// leads to (the root, which the user named); otherwise on the entry itself,
// which must be a directory and not a link. It is not shared for deletion:
// while it is open, no one can rename or remove the directory, so the paths
// built below it keep naming what the walk listed.
HANDLE pin_directory(const std::wstring& path, bool follow) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    FILE_ATTRIBUTE_TAG_INFO info{};
    const bool directory = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) &&
                           (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (follow || !is_directory_link(info.FileAttributes, info.ReparseTag));
    if (directory) return handle;
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

Directory open_root(const std::string& path) {
    auto state = std::make_unique<DirectoryState>();
    if (!extended_path(path, state->path)) return Directory{};
    state->pin = pin_directory(state->path, true);
    if (state->pin == INVALID_HANDLE_VALUE) return Directory{};
    final_path(state->pin, state->final_path);
    return Directory{state.release()};
}

Directory open_subdirectory(const Entry& entry) {
    auto state = std::make_unique<DirectoryState>();
    if (!wide_path(entry, state->path)) return Directory{};
    // Held first, then checked: once held, the name can no longer be given
    // to another directory or a link.
    state->pin = pin_directory(state->path, false);
    if (state->pin == INVALID_HANDLE_VALUE || !listed_as_directory(state->path)) return Directory{};
    final_path(state->pin, state->final_path);
    return Directory{state.release()};
}

namespace {

// Whether the final path of what `handle` holds, as the system gives it, is
// the top of a volume: by its drive letter or share, or, for a volume that
// has neither, by the volume's own name.
bool holds_volume_root(HANDLE handle) {
    for (const DWORD volume_name : {VOLUME_NAME_DOS, VOLUME_NAME_GUID}) {
        std::wstring final(MAX_PATH, L'\0');
        DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), volume_name);
        if (length >= final.size()) {
            final.assign(length, L'\0');
            length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), volume_name);
        }
        if (length == 0 || length >= final.size()) continue;
        final.resize(length);
        std::string text;
        return to_ansi(final, text) && is_volume_root(text);
    }
    return false;
}

}  // namespace

bool is_top_of_file_system(const DirectoryState& root, const std::string& path) {
    // With the separator the tool would add: "C:" alone names the current
    // folder of drive C, but the walk would list "C:\*.*".
    const std::string full = full_path(path + "\\");
    if (!full.empty() && is_volume_root(full)) return true;
    // However the path reached it (a junction, a symbolic link, a mapped
    // drive, "\\?\Volume{...}\"), what was opened decides.
    return holds_volume_root(root.pin);
}

namespace {

// The path the system has for what a handle is open on, its volume
// included: links and junctions resolved, with the volume's own spelling of
// every name.
bool final_dos_path(HANDLE handle, std::wstring& path) {
    const DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
    if (needed == 0) return false;
    path.assign(needed, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), needed, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= needed) return false;
    path.resize(length);
    return true;
}

}  // namespace

bool lies_below(const std::string& path, const DirectoryState& root) {
    std::wstring extended;
    if (!extended_path(path, extended)) return false;
    const HANDLE handle = pin_directory(extended, true);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::wstring below;
    std::wstring top;
    const bool known = final_dos_path(handle, below) && final_dos_path(root.pin, top);
    CloseHandle(handle);
    if (!known) return false;
    if (!top.empty() && top.back() != L'\\') top += L'\\';
    // Names compared as the volume compares them: without regard to case.
    return below.size() > top.size() &&
           CompareStringOrdinal(below.data(), static_cast<int>(top.size()), top.data(), static_cast<int>(top.size()),
                                TRUE) == CSTR_EQUAL;
}

bool stack_has_room() {
    // The thread's stack is one reservation that grows down towards its
    // base: what lies between here and the base is what is left.
    constexpr std::size_t margin = 256 * 1024;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(here, &region, sizeof region) == 0) return true;
    return static_cast<std::size_t>(here - static_cast<const char*>(region.AllocationBase)) > margin;
}

// By the listing, which gives the entry's long name: a short name that is
// another entry's does not count.
bool entry_exists(const Entry& entry) {
    std::wstring path;
    std::wstring name;
    if (!wide_path(entry, path) || !to_wide(entry.name, name)) return false;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return same_name(found.cFileName, name);
}

// The walk's handle is not shared for deletion: no one can rename the
// directory away and put another in its place while it is held.
bool is_still_directory(const Entry& /*entry*/, const DirectoryState& /*opened*/) { return true; }

struct EnumerationState {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW found{};
    bool first_pending = true;  // FindFirstFileW has already delivered an entry
};

void EnumerationCloser::operator()(EnumerationState* state) const {
    FindClose(state->handle);
    delete state;
}

Enumeration open_enumeration(const DirectoryState& directory, const std::string& /*pattern*/) {
    // "*" matches what the "*.*" of the messages matches: every entry.
    auto state = std::make_unique<EnumerationState>();
    state->handle = FindFirstFileW(joined(directory.path, L"*").c_str(), &state->found);
    if (state->handle == INVALID_HANDLE_VALUE) return Enumeration{};
    return Enumeration{state.release()};
}

Fetch next_entry(EnumerationState& enumeration, DirectoryEntry& entry) {
    if (!enumeration.first_pending) {
        // Wine leaves the reparse tag as it was: a stale one must not pass
        // for this entry's.
        enumeration.found = WIN32_FIND_DATAW{};
        if (!FindNextFileW(enumeration.handle, &enumeration.found)) {
            return GetLastError() == ERROR_NO_MORE_FILES ? Fetch::end : Fetch::failed;
        }
    }
    enumeration.first_pending = false;
    // A name the code page cannot spell cannot be handled as bytes: the
    // listing would miss it, or hold another file's name.
    if (!to_ansi(enumeration.found.cFileName, entry.name)) return Fetch::failed;
    const DWORD attributes = enumeration.found.dwFileAttributes;
    entry.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.is_directory_link = is_directory_link(attributes, enumeration.found.dwReserved0);
    return Fetch::entry;
}

}  // namespace platform
