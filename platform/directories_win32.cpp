// Each directory is held by a handle that is not shared for deletion: while
// it is open, no one can rename or remove the directory, so the paths built
// below it keep naming what the walk listed. A link or junction is never
// entered.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/errors_win32.h"
#include "platform/handles_win32.h"
#include "platform/nt_win32.h"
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

// The final path of what `handle` holds, in the form `flags` ask for, in a
// buffer made as long as the system says it must be.
bool final_path_as(HANDLE handle, DWORD flags, std::wstring& path) {
    path.assign(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags);
    if (length >= path.size()) {
        path.assign(length, L'\0');
        length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags);
    }
    if (length == 0 || length >= path.size()) return false;
    path.resize(length);
    return true;
}

bool final_path(HANDLE handle, std::wstring& path) {
    if (final_path_as(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_NONE, path)) return true;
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

bool same_file(HANDLE a, HANDLE b) {
    FILE_ID_INFO id_a{};
    FILE_ID_INFO id_b{};
    if (GetFileInformationByHandleEx(a, FileIdInfo, &id_a, sizeof id_a) &&
        GetFileInformationByHandleEx(b, FileIdInfo, &id_b, sizeof id_b)) {
        return id_a.VolumeSerialNumber == id_b.VolumeSerialNumber &&
               std::memcmp(&id_a.FileId, &id_b.FileId, sizeof id_a.FileId) == 0;
    }
    // Before Windows 8: the 32-bit serial number and the 64-bit index, both
    // asked the same way (the two calls' serial numbers need not agree).
    BY_HANDLE_FILE_INFORMATION info_a{};
    BY_HANDLE_FILE_INFORMATION info_b{};
    return GetFileInformationByHandle(a, &info_a) && GetFileInformationByHandle(b, &info_b) &&
           info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
           info_a.nFileIndexHigh == info_b.nFileIndexHigh && info_a.nFileIndexLow == info_b.nFileIndexLow;
}

namespace {

// The length of the volume's part of a path behind "\\?\": "\\?\C:",
// "\\?\UNC\server\share", "\\?\Volume{...}".
std::size_t volume_length(std::wstring_view path) {
    constexpr std::size_t prefix = 4;
    const bool share = path.size() > prefix + 3 && same_name(path.substr(prefix, 4), L"UNC\\");
    std::size_t end = prefix;
    for (int names = share ? 3 : 1; names > 0 && end < path.size(); --names) {
        end = path.find(L'\\', end + (end == prefix ? 0 : 1));
        if (end == std::wstring_view::npos) return path.size();
    }
    return end;
}

// The path the system gives what `handle` holds, its volume included, long
// names throughout: by drive letter or share, else by the volume's own
// name; past MAX_PATH, where Wine gives neither, within its volume, taken to
// be the volume of `beside` (another volume's folder is another file).
bool found_path(HANDLE handle, const DirectoryState& beside, std::wstring& path) {
    for (const DWORD volume_name : {VOLUME_NAME_DOS, VOLUME_NAME_GUID}) {
        if (final_path_as(handle, FILE_NAME_NORMALIZED | volume_name, path)) return true;
    }
    std::wstring within;
    if (!final_path(handle, within) || within.empty() || within.front() != L'\\') return false;
    path = beside.path.substr(0, volume_length(beside.path)) + within;
    return true;
}

}  // namespace

Found what_was_found(HANDLE opened, const DirectoryState& directory, std::wstring_view name) {
    std::wstring path;
    if (!found_path(opened, directory, path)) return Found::unknown;
    const std::size_t last = path.find_last_of(L'\\');
    if (last == std::wstring::npos || last < volume_length(path)) return Found::unknown;
    const std::wstring found_name = path.substr(last + 1);
    // The folder's path keeps its separator at the top of a volume ("C:\\").
    path.resize(last == volume_length(path) ? last + 1 : last);
    // Opened by that path only to be compared: shared every way, and a link
    // there, which a final path does not hold, is not followed.
    const HANDLE folder = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return Found::elsewhere;
    // The folder reached by that path, not through a link made there since
    // (Wine follows one even when told not to): its own final path is the
    // path it was opened by.
    std::wstring reached;
    const bool held_folder = found_path(folder, directory, reached) && reached == path && same_file(folder, directory.pin);
    CloseHandle(folder);
    if (!held_folder) return Found::elsewhere;
    if (found_name == name) return Found::the_entry;
    // The same name in another case is another entry: Wine, which lists a
    // link to a file as a file, opened the file that the link "X" leads to,
    // "x". Any other name is the file's own, which `name` is a short name of.
    return same_name(found_name, name) ? Found::elsewhere : Found::another_name;
}

bool name_unreadable(std::wstring_view name) {
    if (!nt::under_wine() || name.find(L'\uFFFD') == std::wstring_view::npos) return false;
    SetLastError(error_name_unreadable);
    return true;
}

bool holds_dangling_link(const DirectoryState& directory, std::wstring_view name) {
    return holds_dangling_link(directory.pin, name);
}

bool holds_dangling_link(HANDLE directory, std::wstring_view name) {
    // Windows lists such a link, and its rename does not replace it: a
    // driver that said "no such file" of a free name must not make every
    // name taken there.
    if (!nt::under_wine()) return false;
    constexpr auto status_no_such_file = static_cast<NTSTATUS>(0xC000000F);
    NTSTATUS status = 0;
    const HANDLE found = nt::open_relative(directory, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                                               FILE_OPEN_FOR_BACKUP_INTENT,
                                           FILE_OPEN, &status);
    if (found != nullptr) CloseHandle(found);
    return status == status_no_such_file;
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

// What a directory of the walk is opened for: to be listed through this
// handle, and to have what is below it opened through it. It is not shared
// for deletion: while it is open, no one can rename or remove the
// directory.
constexpr ACCESS_MASK directory_access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD directory_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Whether `handle` holds a directory that is not a link (with `follow`, the
// root the user named, any directory).
bool holds_directory(HANDLE handle, bool follow) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (follow || !is_directory_link(info.FileAttributes, info.ReparseTag));
}

// Whether the subdirectory `name` of `parent`, opened as `state`, is that
// entry itself. Windows opens a link as itself when told to, and its
// attributes say it is one; Wine opens what it leads to, a folder held by
// another folder, or an entry of another name.
bool is_parents_entry(const DirectoryState& parent, const DirectoryState& state, std::wstring_view name) {
    const Found found = what_was_found(state.pin, parent, name);
    return found == Found::the_entry || (found == Found::unknown && listed_as_directory(state.path));
}

// The directory the user named at `path`, a link there followed, held as
// the walk holds its directories; INVALID_HANDLE_VALUE when it is none.
HANDLE open_named_directory(const std::wstring& path) {
    const HANDLE handle = CreateFileW(path.c_str(), directory_access, directory_sharing, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE || holds_directory(handle, true)) return handle;
    CloseHandle(handle);
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

Directory open_root(const std::string& path) {
    auto state = std::make_unique<DirectoryState>();
    if (!extended_path(path, state->path)) return Directory{};
    // A link named here is followed: the user named it.
    state->pin = open_named_directory(state->path);
    if (state->pin == INVALID_HANDLE_VALUE) return Directory{};
    return Directory{state.release()};
}

Directory open_subdirectory(const Entry& entry) {
    auto state = std::make_unique<DirectoryState>();
    std::wstring name;
    if (!wide_path(entry, state->path) || !to_wide(entry.name, name) || name_unreadable(name)) return Directory{};
    // Through the parent's handle, never through a link: the name is looked
    // up in the directory the walk holds, wherever its path now leads.
    const HANDLE pin = nt::open_relative(entry.directory.pin, name, directory_access, directory_sharing,
                                         FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                                             FILE_OPEN_FOR_BACKUP_INTENT);
    if (pin == nullptr) return Directory{};
    state->pin = pin;
    // Held first, then checked: once held, the name can no longer be given
    // to another directory or a link.
    if (!holds_directory(state->pin, false) || !is_parents_entry(entry.directory, *state, name)) {
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return Directory{};
    }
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
    const HANDLE handle = open_named_directory(extended);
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

// Listings on Windows give no file index: nothing is ever found to be it.
bool is_file(const Entry& /*entry*/, const FileIdentity& /*identity*/) { return false; }

// remove_directory opens the name and deletes through that handle only
// what is still the directory the walk emptied: asking here first would
// open it twice.
bool is_still_directory(const Entry& /*entry*/, const FileIdentity& /*identity*/) { return true; }

// FILE_BOTH_DIR_INFORMATION, as NtQueryDirectoryFile fills it; winternl.h
// lacks it. For a reparse point, ea_size holds the reparse tag.
struct BothDirectoryInformation {
    ULONG next_entry_offset;
    ULONG file_index;
    LARGE_INTEGER creation_time;
    LARGE_INTEGER last_access_time;
    LARGE_INTEGER last_write_time;
    LARGE_INTEGER change_time;
    LARGE_INTEGER end_of_file;
    LARGE_INTEGER allocation_size;
    ULONG file_attributes;
    ULONG file_name_length;
    ULONG ea_size;
    CCHAR short_name_length;
    WCHAR short_name[12];
    WCHAR file_name[1];
};
constexpr auto file_both_directory_information = static_cast<FILE_INFORMATION_CLASS>(3);
// The ends of a listing: no further entry, and (on some file systems, for
// an empty directory) none at all.
constexpr auto status_no_more_files = static_cast<NTSTATUS>(0x80000006);
constexpr auto status_no_such_file = static_cast<NTSTATUS>(0xC000000F);
typedef NTSTATUS(NTAPI QueryDirectoryFile)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                           FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

// A listing read through the directory's own handle, a buffer of entries at
// a time: the directory listed is the one the walk holds.
struct EnumerationState {
    HANDLE directory;
    std::vector<LONGLONG> buffer = std::vector<LONGLONG>(8192);  // 64 KiB, aligned for the records
    std::size_t at = 0;       // the next record's offset in the buffer
    bool buffered = false;    // the buffer holds records not yet fetched
    bool restart = true;      // the next read starts from the directory's first entry
};

void EnumerationCloser::operator()(EnumerationState* state) const { delete state; }

Enumeration open_enumeration(const DirectoryState& directory, const std::string& /*pattern*/) {
    // Every entry: what the "*.*" of the messages matches.
    return Enumeration{new EnumerationState{directory.pin}};
}

Fetch next_entry(EnumerationState& enumeration, DirectoryEntry& entry) {
    static auto* const query = nt::function<QueryDirectoryFile>("NtQueryDirectoryFile");
    if (!enumeration.buffered) {
        if (query == nullptr) {
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return Fetch::failed;
        }
        IO_STATUS_BLOCK status{};
        const NTSTATUS result = query(enumeration.directory, nullptr, nullptr, nullptr, &status,
                                      enumeration.buffer.data(),
                                      static_cast<ULONG>(enumeration.buffer.size() * sizeof(LONGLONG)),
                                      file_both_directory_information, FALSE, nullptr, enumeration.restart);
        enumeration.restart = false;
        if (result == status_no_more_files || result == status_no_such_file) return Fetch::end;
        if (!nt::succeeded(result)) return Fetch::failed;
        enumeration.at = 0;
        enumeration.buffered = true;
    }
    const auto* const record = reinterpret_cast<const BothDirectoryInformation*>(
        reinterpret_cast<const char*>(enumeration.buffer.data()) + enumeration.at);
    if (record->next_entry_offset == 0) {
        enumeration.buffered = false;
    } else {
        enumeration.at += record->next_entry_offset;
    }
    // A name the code page cannot spell cannot be handled as bytes: the
    // listing would miss it, or hold another file's name.
    const std::wstring_view name(record->file_name, record->file_name_length / sizeof(WCHAR));
    if (!to_ansi(name, entry.name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return Fetch::failed;
    }
    // Nor can a name that holds a backslash, which Wine shows as a Linux
    // name has it: the system would read it as a path to another entry,
    // and a journal as a place below another folder.
    if (name.find(L'\\') != std::wstring_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return Fetch::failed;
    }
    const DWORD attributes = record->file_attributes;
    const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? record->ea_size : 0;
    entry.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.is_directory_link = is_directory_link(attributes, tag);
    return Fetch::entry;
}

}  // namespace platform
