#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/handles_win32.h"
#include "platform/nt_win32.h"
#include "platform/tree_changes.h"
#include "platform/wide_win32.h"

namespace platform {

// Through the parent's handle, by name: never through a link, never over
// anything already there.
bool make_directory(const Entry& entry) {
    std::wstring name;
    if (!to_wide(entry.name, name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    const HANDLE made = nt::open_relative(entry.directory.pin, name, FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                          FILE_CREATE);
    if (made == nullptr) return false;
    CloseHandle(made);
    return true;
}

namespace {

// The attributes a directory's journal record keeps: those a user sets.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool same_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

bool directory_mode(const DirectoryState& directory, std::uint32_t& mode) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(directory.pin, FileBasicInfo, &info, sizeof info)) return false;
    mode = info.FileAttributes & kept_attributes;
    return true;
}

}  // namespace

bool directory_identity(const DirectoryState& directory, FileIdentity& identity, std::uint32_t& mode,
                        DirectoryOwner& owner) {
    owner = {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(directory.pin, &info)) return false;
    identity = identity_of(info);
    mode = info.dwFileAttributes & kept_attributes;
    return true;
}

// By its path, which the handle held on the directory keeps naming it.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode) {
    const DWORD attributes = mode & kept_attributes;
    if (std::uint32_t now = 0; directory_mode(directory, now) && now == attributes) return true;
    return SetFileAttributesW(directory.path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes) != 0;
}

// A directory made again takes the access list its parent gives, as any
// new folder does; the journal records no owner to give back.
bool set_directory_owner(const DirectoryState& /*directory*/, const DirectoryOwner& /*owner*/) { return true; }

DirectoryOwner owner_of_made_directory(const DirectoryOwner& /*parent*/, std::uint32_t /*parent_mode*/,
                                       std::uint32_t& mode) {
    mode = 0;
    return {};
}

bool may_give_directory_owner(const DirectoryOwner& /*now*/, const DirectoryOwner& /*owner*/,
                              std::string& /*reason*/) {
    return true;
}

// The walk's handle, which did not let the directory be deleted, is let go
// already: the name is opened again for deletion through the parent's
// handle, never through a link, and deleted only when it is still the
// directory the walk held (the same file on the same volume, the parent's
// entry by that name); it goes once that handle is closed, and refuses to
// go while it holds anything.
bool remove_directory(const Entry& entry, const FileIdentity& identity) {
    std::wstring name;
    if (!to_wide(entry.name, name)) return false;
    const HANDLE handle = nt::open_relative(entry.directory.pin, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT |
                                                FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (handle == nullptr) return false;
    BY_HANDLE_FILE_INFORMATION found{};
    FILE_DISPOSITION_INFO disposition{TRUE};
    bool ok = GetFileInformationByHandle(handle, &found) != 0;
    if (ok && (!same_file(identity_of(found), identity) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
               what_was_found(handle, entry.directory, name) != Found::the_entry)) {
        SetLastError(ERROR_FILE_INVALID);
        ok = false;
    }
    ok = ok && SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return ok;
}

}  // namespace platform
