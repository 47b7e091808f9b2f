// A move takes the very file it checked: the file is opened (never through
// a link), the name the system gives it is checked to be the one asked for,
// and it is renamed through that handle into the destination's directory,
// named by its held handle, never replacing anything.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <string>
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

// Whether the directory lists the entry at `path` by the long name `name`
// as a link. Wine opens what a link leads to even when told not to, so the
// name its handle gives is the target's: such an entry is moved by its path,
// which renames the link itself there.
bool listed_as_link(const std::wstring& path, const std::wstring& name) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && same_name(found.cFileName, name);
}

// Whether the opened `file` is the entry `name` of `directory` itself, not
// another file that the name reached as its short name.
bool is_entry(HANDLE file, const DirectoryState& directory, const std::wstring& name) {
    std::wstring found;
    if (!final_path(file, found)) return false;
    if (!directory.final_path.empty()) return same_name(found, joined(directory.final_path, name));
    const std::size_t last = found.find_last_of(L'\\');
    return same_name(std::wstring_view(found).substr(last == std::wstring::npos ? 0 : last + 1), name);
}

}  // namespace

bool move_file_no_replace(const Entry& source, const Entry& destination,
                          const std::function<bool()>& /*before_reserving*/) {
    // The printed path must name the moved file for every Windows program:
    // a name they would read as another is not made at all.
    if (read_as_another_name(destination.name)) {
        SetLastError(error_name_read_otherwise);
        return false;
    }
    std::wstring from;
    std::wstring name;
    std::wstring new_name;
    if (!wide_path(source, from) || !to_wide(source.name, name) || !to_wide(destination.name, new_name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    // Opened for the rename, shared as a rename opens it; never a directory.
    const HANDLE file = CreateFileW(from.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE || !is_entry(file, source.directory, name)) {
        const DWORD error = GetLastError();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (listed_as_link(from, name)) {
            const std::wstring to = joined(destination.directory.path, new_name);
            return MoveFileW(from.c_str(), to.c_str()) != 0;
        }
        SetLastError(file == INVALID_HANDLE_VALUE ? error : error_found_by_another_name);
        return false;
    }
    const bool moved = rename_into(file, destination.directory.pin, new_name);
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return moved;
}

// The move is one call: no reservation is ever made, and no second name.
bool remove_reservation(const Entry& /*entry*/) { return false; }

bool remove_second_name(const Entry& /*extra*/, const Entry& /*kept*/) { return false; }

}  // namespace platform
