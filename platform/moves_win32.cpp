// A move takes the very file it checked: the file is opened (never through
// a link), checked to be the entry asked for (held by that folder, by file
// ID, under that very name), and it is renamed through that handle into the destination's directory,
// named by its held handle, never replacing anything.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors_win32.h"
#include "platform/handles_win32.h"
#include "platform/moves.h"
#include "platform/nt_win32.h"
#include "platform/wide_win32.h"
#include "platform/windows_paths.h"

namespace platform {

namespace {

// FILE_RENAME_INFORMATION, which winternl.h lacks; the name follows it.
struct RenameInformation {
    BOOLEAN replace_if_exists;
    HANDLE root_directory;
    ULONG file_name_length;
    WCHAR file_name[1];
};
constexpr auto file_rename_information = static_cast<FILE_INFORMATION_CLASS>(10);

// Renames what `file` holds to `name` in the directory that `directory`
// holds; fails, touching nothing, when the name is taken (a short name
// included).
bool rename_into(HANDLE file, HANDLE directory, const std::wstring& name) {
    static auto* const set_information = nt::function<decltype(NtSetInformationFile)>("NtSetInformationFile");
    if (set_information == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    const std::size_t name_bytes = name.size() * sizeof(WCHAR);
    std::vector<unsigned char> buffer(sizeof(RenameInformation) + name_bytes);
    auto* const rename = reinterpret_cast<RenameInformation*>(buffer.data());
    rename->replace_if_exists = FALSE;
    rename->root_directory = directory;
    rename->file_name_length = static_cast<ULONG>(name_bytes);
    std::memcpy(rename->file_name, name.data(), name_bytes);
    IO_STATUS_BLOCK status{};
    return nt::succeeded(
        set_information(file, &status, rename, static_cast<ULONG>(buffer.size()), file_rename_information));
}

}  // namespace

HANDLE open_for_move(const Entry& entry) {
    std::wstring name;
    if (!to_wide(entry.name, name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (name_unreadable(name)) return INVALID_HANDLE_VALUE;
    // Through the handle of the directory the walk holds, by the name alone.
    const HANDLE file = nt::open_relative(entry.directory.pin, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT |
                                              FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (file == nullptr) return INVALID_HANDLE_VALUE;
    const Found found = what_was_found(file, entry.directory, name);
    if (found == Found::the_entry && GetFileType(file) == FILE_TYPE_DISK) return file;
    CloseHandle(file);
    SetLastError(found == Found::the_entry  ? error_not_a_disk_file
                 : found == Found::elsewhere ? error_link_followed
                                             : error_found_by_another_name);
    return INVALID_HANDLE_VALUE;
}

bool move_file_no_replace(const Entry& source, const Entry& destination,
                          const MakingName& /*making_name*/) {
    // The printed path must name the moved file for every Windows program:
    // a name they would read as another is not made at all.
    if (read_as_another_name(destination.name)) {
        SetLastError(error_name_read_otherwise);
        return false;
    }
    std::wstring new_name;
    if (!to_wide(destination.name, new_name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    const HANDLE file = open_for_move(source);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Wine would replace a link whose target is missing.
    if (holds_dangling_link(destination.directory, new_name)) {
        CloseHandle(file);
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    const bool moved = rename_into(file, destination.directory.pin, new_name);
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return moved;
}

bool refuses_new_name(const std::string& name) {
    if (read_as_another_name(name)) {
        SetLastError(error_name_read_otherwise);
        return true;
    }
    if (is_device_name(name)) {
        SetLastError(error_name_is_device);
        return true;
    }
    return false;
}

// The move is one call: no reservation is ever made, and no second name.
bool is_reservation(const Entry& /*entry*/, const FileIdentity& /*made*/) { return false; }

const std::string& reservation_mark() {
    static const std::string none;
    return none;
}

bool holds_mark(const Entry& /*entry*/, std::string_view /*mark*/) { return false; }

bool may_reserve_names(const DirectoryState& /*directory*/) { return false; }

bool is_second_name(const Entry& /*extra*/, const Entry& /*kept*/, std::uint64_t /*names_before*/) { return false; }

bool is_empty_file(const Entry& /*entry*/) { return false; }

bool remove_file_name(const Entry& entry) {
    std::wstring path;
    return wide_path(entry, path) && DeleteFileW(path.c_str()) != 0;
}

}  // namespace platform
