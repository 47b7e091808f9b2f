#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors_win32.h"
#include "platform/files.h"
#include "platform/wide_win32.h"
#include "platform/windows_paths.h"

namespace platform {

struct FileState {
    HANDLE handle;
};

void FileCloser::operator()(FileState* state) const {
    CloseHandle(state->handle);
    delete state;
}

// A journal must be a file on a disk: what goes to a device, a pipe or a
// console is lost, and the moves with it. A device name is refused before
// anything is opened (opening COM1 may act on a port); CREATE_NEW opens a
// device, or a pipe, that is there without making anything, so what was
// opened is looked at too, and let go untouched.
File create_new_file(const std::string& path) {
    if (names_a_device(path)) {
        SetLastError(error_not_a_disk_file);
        return File{};
    }
    std::wstring extended;
    if (!extended_path(path, extended)) return File{};
    const HANDLE handle =
        CreateFileW(extended.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return File{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        SetLastError(error_not_a_disk_file);
        return File{};
    }
    return File{new FileState{handle}};
}

bool write_all(FileState& file, std::string_view data) {
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
        if (!WriteFile(file.handle, data.data(), chunk, &written, nullptr) || written == 0) return false;
        data.remove_prefix(written);
    }
    return true;
}

bool sync_file(FileState& file) { return FlushFileBuffers(file.handle) != 0; }

// Listings give no file index on Windows, so the walk never compares one:
// the journal's folder is checked before the run instead.
bool file_identity(const FileState& /*file*/, FileIdentity& /*identity*/) { return false; }

bool hold_file(FileState& /*file*/) { return true; }

bool truncate_file(FileState& file, std::uint64_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    return SetFilePointerEx(file.handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(file.handle);
}

// A file on a disk is mapped; anything else (a pipe) is read into memory,
// since it cannot be.
struct MappedFileState {
    HANDLE file = INVALID_HANDLE_VALUE;  // held open while mapped
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    std::size_t size = 0;
    std::string copy;
};

void MappedFileCloser::operator()(MappedFileState* state) const {
    if (state->view != nullptr) UnmapViewOfFile(state->view);
    if (state->mapping != nullptr) CloseHandle(state->mapping);
    if (state->file != INVALID_HANDLE_VALUE) CloseHandle(state->file);
    delete state;
}

namespace {

bool read_all(HANDLE handle, std::string& content) {
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) content.append(buffer, got);
    return ok || GetLastError() == ERROR_BROKEN_PIPE;
}

bool map_whole(HANDLE handle, MappedFileState& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) return false;
    if (size.QuadPart == 0) return true;
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    file.size = static_cast<std::size_t>(size.QuadPart);
    file.mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (file.mapping == nullptr) return false;
    file.view = MapViewOfFile(file.mapping, FILE_MAP_READ, 0, 0, 0);
    return file.view != nullptr;
}

}  // namespace

// The handle stays open as long as the mapping: it shares reading alone,
// so no one may open the file to write it meanwhile (and one who could
// write it already made the opening fail). A mapped file cannot be cut
// short.
MappedFile snapshot_file(const std::string& path) {
    std::wstring extended;
    if (!extended_path(path, extended)) return MappedFile{};
    const HANDLE handle = CreateFileW(extended.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return MappedFile{};
    MappedFile file{new MappedFileState{}};
    const bool ok = GetFileType(handle) == FILE_TYPE_DISK ? map_whole(handle, *file) : read_all(handle, file->copy);
    const DWORD error = GetLastError();
    if (ok) {
        file->file = handle;
    } else {
        CloseHandle(handle);
    }
    SetLastError(error);
    return ok ? std::move(file) : MappedFile{};
}

MappedFile snapshot_own_file(const std::string& path, bool& not_own) {
    not_own = false;
    std::wstring extended;
    if (!extended_path(path, extended)) return MappedFile{};
    const DWORD attributes = GetFileAttributesW(extended.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return MappedFile{};
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        not_own = true;
        return MappedFile{};
    }
    MappedFile file = snapshot_file(path);
    // What opened as no file on a disk (a pipe) is not a journal of the folder.
    if (file && file->view == nullptr && file->file != INVALID_HANDLE_VALUE &&
        GetFileType(file->file) != FILE_TYPE_DISK) {
        not_own = true;
        return MappedFile{};
    }
    return file;
}

std::string_view mapped_bytes(const MappedFileState& file) {
    if (file.view == nullptr) return file.copy;
    return {static_cast<const char*>(file.view), file.size};
}

// Unlocking pages that are not locked takes them out of the working set.
void release_mapped(const MappedFileState& file, std::uint64_t from, std::uint64_t to) {
    if (file.view == nullptr) return;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::uint64_t page = system.dwPageSize;
    from = (from + page - 1) / page * page;
    to = std::min<std::uint64_t>(to, file.size) / page * page;
    if (from < to) {
        VirtualUnlock(const_cast<char*>(static_cast<const char*>(file.view)) + from, static_cast<SIZE_T>(to - from));
    }
}

}  // namespace platform
