// The layer on Windows. The tool handles names as bytes in the system's ANSI
// code page, which the program's manifest makes UTF-8 (from Windows 10
// version 1903 on). Every call to the system is made with the wide (UTF-16)
// form of a full path behind the "\\?\" prefix, so that every name Windows
// can hold and paths of any length work. A name crosses between the two forms
// only when it comes back to the same bytes: a "best fit" could name another
// file.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/windows_entries.h"
#include "platform/windows_paths.h"

namespace platform {

const PathStyle& native_style() { return windows_style; }

namespace {

// The longest path the wide calls take, in UTF-16 units, and the longest name.
constexpr std::size_t longest_path = 32767;
constexpr std::size_t longest_name = 255;

// `text`, bytes in the ANSI code page, as UTF-16; false when they are not
// valid there.
bool to_wide(std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    if (text.size() > longest_path * 4) return false;
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (needed <= 0) return false;
    wide.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed) == needed;
}

// `wide` in the ANSI code page; false unless it converts back exactly. A
// code page that cannot spell a character gives a look-alike ("a" for "ā")
// or "?", which would name another file, or none.
bool to_ansi(std::wstring_view wide, std::string& text) {
    text.clear();
    if (wide.empty()) return true;
    const int size = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return false;
    text.resize(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(CP_ACP, 0, wide.data(), size, text.data(), needed, nullptr, nullptr) != needed) {
        return false;
    }
    std::wstring back;
    return to_wide(text, back) && back == wide;
}

std::wstring joined(std::wstring_view directory, std::wstring_view name) {
    std::wstring path(directory);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += name;
    return path;
}

bool full_wide_path(const std::wstring& path, std::wstring& full) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    full.assign(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return false;
    full.resize(length);
    return true;
}

// A path named by the user as the system's calls take it: full, and behind
// the prefix that lifts the limit of MAX_PATH and turns off the rewriting of
// names. Only the user's own path is made full (".." and "/" read as the
// user meant them); the names below it are appended as they were listed.
bool extended_path(const std::string& path, std::wstring& extended) {
    std::wstring wide;
    if (path.empty() || !to_wide(path, wide)) return false;
    if (wide.starts_with(L"\\\\?\\")) {
        extended = std::move(wide);
        return true;
    }
    std::wstring full;
    if (!full_wide_path(wide, full)) return false;
    if (full.starts_with(L"\\\\.\\")) {
        extended = L"\\\\?\\" + full.substr(4);
    } else if (full.starts_with(L"\\\\")) {
        extended = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        extended = L"\\\\?\\" + full;
    }
    return true;
}

}  // namespace

struct DirectoryState {
    std::wstring path;  // full, behind "\\?\"
    HANDLE pin = INVALID_HANDLE_VALUE;

    DirectoryState() = default;
    DirectoryState(const DirectoryState&) = delete;
    DirectoryState& operator=(const DirectoryState&) = delete;
    ~DirectoryState() {
        if (pin != INVALID_HANDLE_VALUE) CloseHandle(pin);
    }
};

void DirectoryCloser::operator()(DirectoryState* state) const { delete state; }

namespace {

bool wide_path(const Entry& entry, std::wstring& path) {
    std::wstring name;
    if (!to_wide(entry.name, name)) return false;
    path = joined(entry.directory.path, name);
    return true;
}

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

// Whether the directory that holds `path` lists it as a directory that is
// not a link. Its listing tells a link from a directory everywhere; a
// handle does not under Wine, where it shows the link's target.
bool listed_as_directory(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           !is_directory_link(found.dwFileAttributes, found.dwReserved0);
}

}  // namespace

Directory open_root(const std::string& path) {
    auto state = std::make_unique<DirectoryState>();
    if (!extended_path(path, state->path)) return Directory{};
    state->pin = pin_directory(state->path, true);
    if (state->pin == INVALID_HANDLE_VALUE) return Directory{};
    return Directory{state.release()};
}

Directory open_subdirectory(const Entry& entry) {
    auto state = std::make_unique<DirectoryState>();
    if (!wide_path(entry, state->path)) return Directory{};
    // Held first, then checked: once held, the name can no longer be given
    // to another directory or a link.
    state->pin = pin_directory(state->path, false);
    if (state->pin == INVALID_HANDLE_VALUE || !listed_as_directory(state->path)) return Directory{};
    return Directory{state.release()};
}

bool is_top_of_file_system(const DirectoryState& /*root*/, const std::string& path) {
    // With the separator the tool would add: "C:" alone names the current
    // folder of drive C, but the walk would list "C:\*.*".
    const std::string full = full_path(path + "\\");
    return !full.empty() && is_volume_root(full);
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

bool move_file_no_replace(const Entry& source, const Entry& destination) {
    // Without flags MoveFileW fails when the destination exists.
    std::wstring from;
    std::wstring to;
    return wide_path(source, from) && wide_path(destination, to) && MoveFileW(from.c_str(), to.c_str()) != 0;
}

// MoveFileW moves in one call: no reservation is ever made.
bool remove_reservation(const Entry& /*entry*/) { return false; }

namespace {

// Asked of a folder since Windows 10 version 1803; older headers lack it.
constexpr auto file_case_sensitive_info = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
struct CaseSensitiveInfo {
    ULONG flags;
};
constexpr ULONG case_sensitive_dir = 0x1;

}  // namespace

bool names_fold_case(const DirectoryState& root, const std::string& /*probe*/) {
    // A folder folds case unless it was made case-sensitive; a system that
    // cannot say (older Windows, Wine) folds it.
    CaseSensitiveInfo info{};
    if (!GetFileInformationByHandleEx(root.pin, file_case_sensitive_info, &info, sizeof info)) return true;
    return (info.flags & case_sensitive_dir) == 0;
}

std::string folded_name(std::string_view name) {
    // The system's own upper-casing, not a language's: the one that names
    // are compared with.
    std::wstring wide;
    if (!to_wide(name, wide) || wide.empty()) return std::string(name);
    const int size = static_cast<int>(wide.size());
    std::wstring upper(wide.size(), L'\0');
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, upper.data(), size) != size) {
        return std::string(name);
    }
    std::string folded;
    return to_ansi(upper, folded) ? folded : std::string(name);
}

bool make_directory(const Entry& entry) {
    std::wstring path;
    return wide_path(entry, path) && CreateDirectoryW(path.c_str(), nullptr) != 0;
}

namespace {

// The attributes a directory's journal record keeps: those a user sets.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

bool directory_mode(const DirectoryState& directory, std::uint32_t& mode) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(directory.pin, FileBasicInfo, &info, sizeof info)) return false;
    mode = info.FileAttributes & kept_attributes;
    return true;
}

// By its path, which the handle held on the directory keeps naming it.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode) {
    const DWORD attributes = mode & kept_attributes;
    if (std::uint32_t now = 0; directory_mode(directory, now) && now == attributes) return true;
    return SetFileAttributesW(directory.path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes) != 0;
}

// Access on Windows is decided by access lists that no cheap check reads.
bool may_remove_directory(const Entry& /*entry*/, std::string& /*reason*/) { return true; }

namespace {

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

// The walk's handle does not let the directory be deleted, and a listing
// cannot be read beside a handle that may delete it (Wine refuses it as a
// sharing violation). So the walk's handle is let go, the name opened again
// for deletion, never through a link, and deleted only when it is still the
// directory the walk held (the same file on the same volume); it goes once
// that handle is closed, and refuses to go while it holds anything.
bool remove_directory(const Entry& /*entry*/, Directory& opened) {
    BY_HANDLE_FILE_INFORMATION held{};
    if (!GetFileInformationByHandle(opened->pin, &held)) return false;
    const std::wstring path = opened->path;
    opened.reset();
    const HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION found{};
    FILE_DISPOSITION_INFO disposition{TRUE};
    bool ok = GetFileInformationByHandle(handle, &found) != 0;
    if (ok && (!same_file(held, found) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
               !listed_as_directory(path))) {
        SetLastError(ERROR_FILE_INVALID);
        ok = false;
    }
    ok = ok && SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return ok;
}

bool last_error_is_missing() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool entry_exists(const Entry& entry) {
    std::wstring path;
    return wide_path(entry, path) && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Access on Windows is decided by access lists that no cheap check reads.
bool may_move_between(const DirectoryState& /*directory*/, const DirectoryState& /*root*/, std::string& /*reason*/) {
    return true;
}

bool move_within_limits(const Entry& source, const Entry& destination, std::string& reason) {
    std::wstring from;
    std::wstring to;
    std::wstring name;
    if (wide_path(source, from) && wide_path(destination, to) && to_wide(destination.name, name) &&
        from.size() < longest_path && to.size() < longest_path && name.size() <= longest_name) {
        return true;
    }
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    reason = last_error();
    return false;
}

std::string full_path(const std::string& path) {
    std::wstring wide;
    std::wstring full;
    std::string text;
    if (!to_wide(path, wide) || !full_wide_path(wide, full) || !to_ansi(full, text)) return "";
    return text;
}

struct FileState {
    HANDLE handle;
};

void FileCloser::operator()(FileState* state) const {
    CloseHandle(state->handle);
    delete state;
}

File create_new_file(const std::string& path) {
    std::wstring extended;
    if (!extended_path(path, extended)) return File{};
    const HANDLE handle =
        CreateFileW(extended.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? File{} : File{new FileState{handle}};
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

// A file on a disk is mapped; anything else (a pipe) is read into memory,
// since it cannot be.
struct MappedFileState {
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    std::size_t size = 0;
    std::string copy;
};

void MappedFileCloser::operator()(MappedFileState* state) const {
    if (state->view != nullptr) UnmapViewOfFile(state->view);
    if (state->mapping != nullptr) CloseHandle(state->mapping);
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

MappedFile map_file(const std::string& path) {
    std::wstring extended;
    if (!extended_path(path, extended)) return MappedFile{};
    const HANDLE handle = CreateFileW(extended.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return MappedFile{};
    MappedFile file{new MappedFileState{}};
    const bool ok = GetFileType(handle) == FILE_TYPE_DISK ? map_whole(handle, *file) : read_all(handle, file->copy);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return ok ? std::move(file) : MappedFile{};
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

std::string_view mapped_bytes(const MappedFileState& file) {
    if (file.view == nullptr) return file.copy;
    return {static_cast<const char*>(file.view), file.size};
}

bool sync_file(FileState& file) { return FlushFileBuffers(file.handle) != 0; }

bool is_directory(const std::string& path) {
    std::wstring extended;
    if (!extended_path(path, extended)) return false;
    const DWORD attributes = GetFileAttributesW(extended.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string last_error() {
    const DWORD error = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length == 0 ? "error " + std::to_string(error) : std::string(text, length);
    if (text != nullptr) LocalFree(text);
    // The system's text ends its sentence and its line.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

namespace {

bool console_write_failed = false;
std::string lost_output_reason;

// The standard handle when it is a console; INVALID_HANDLE_VALUE when it is
// a file or a pipe.
HANDLE console_of(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Asked once each.
HANDLE console_output() {
    static const HANDLE console = console_of(STD_OUTPUT_HANDLE);
    return console;
}

HANDLE console_error() {
    static const HANDLE console = console_of(STD_ERROR_HANDLE);
    return console;
}

// A console shows bytes in its own code page (437, 850, ...), not in the one
// the names are in: it is given characters. Only for the eye, so a byte that
// is not valid shows as a replacement mark. False when the console refused.
bool write_console(HANDLE console, std::string_view text) {
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), 0x10000000));
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (needed <= 0) return true;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), needed);
    std::wstring_view left = wide;
    while (!left.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left.size(), 8192));
        // Never split a character written as two units.
        if (chunk < left.size() && IS_HIGH_SURROGATE(left[chunk - 1])) --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(console, left.data(), chunk, &written, nullptr) || written == 0) return false;
        left.remove_prefix(written);
    }
    return true;
}

}  // namespace

void write_output(std::string_view text) {
    const HANDLE console = console_output();
    if (console == INVALID_HANDLE_VALUE) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && lost_output_reason.empty()) {
            lost_output_reason = std::strerror(errno);
        }
        return;
    }
    if (!write_console(console, text)) {
        console_write_failed = true;
        if (lost_output_reason.empty()) lost_output_reason = last_error();
    }
}

std::string output_error() {
    if (lost_output_reason.empty() && output_lost()) lost_output_reason = std::strerror(errno);
    return lost_output_reason;
}

void write_error(std::string_view text) {
    const HANDLE console = console_error();
    if (console == INVALID_HANDLE_VALUE || !write_console(console, text)) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

bool error_is_terminal() { return console_error() != INVALID_HANDLE_VALUE; }

std::size_t error_terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console_error(), &info)) return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

bool last_error_is_name_taken() {
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

std::string signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGBREAK: return "SIGBREAK";
        default: return "signal " + std::to_string(signal_number);
    }
}

bool output_lost() { return console_write_failed || std::ferror(stdout) != 0; }

bool output_is_terminal() { return console_output() != INVALID_HANDLE_VALUE; }

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void record_stop_signal(int signal_number) {
    if (stop_signal == 0) stop_signal = signal_number;
    // The C runtime resets the handler after each signal.
    std::signal(signal_number, record_stop_signal);
}

}  // namespace

void catch_stop_signals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal_number, record_stop_signal);
}

int caught_stop_signal() { return stop_signal; }

}  // namespace platform
