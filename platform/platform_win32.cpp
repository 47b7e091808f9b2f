// The layer on Windows, over the ANSI file calls: names are bytes in the
// system's code page, as the rest of the tool handles them.
#include <windows.h>

#include <csignal>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/windows_paths.h"

namespace platform {

const PathStyle& native_style() { return windows_style; }

// Windows' file calls take paths, as the design names them: an open
// directory holds nothing, and each call is made with the entry's path.
struct DirectoryState {};

void DirectoryCloser::operator()(DirectoryState* state) const { delete state; }

Directory open_root(const std::string& /*path*/) { return Directory{new DirectoryState{}}; }

Directory open_subdirectory(const Entry& /*entry*/) { return Directory{new DirectoryState{}}; }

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
    WIN32_FIND_DATAA found{};
    bool first_pending = true;  // FindFirstFileA has already delivered an entry
};

void EnumerationCloser::operator()(EnumerationState* state) const {
    FindClose(state->handle);
    delete state;
}

Enumeration open_enumeration(const DirectoryState& /*directory*/, const std::string& pattern) {
    auto state = std::make_unique<EnumerationState>();
    state->handle = FindFirstFileA(pattern.c_str(), &state->found);
    if (state->handle == INVALID_HANDLE_VALUE) return Enumeration{};
    return Enumeration{state.release()};
}

Fetch next_entry(EnumerationState& enumeration, DirectoryEntry& entry) {
    if (!enumeration.first_pending && !FindNextFileA(enumeration.handle, &enumeration.found)) {
        return GetLastError() == ERROR_NO_MORE_FILES ? Fetch::end : Fetch::failed;
    }
    enumeration.first_pending = false;
    entry.name.assign(enumeration.found.cFileName);
    entry.is_directory = (enumeration.found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return Fetch::entry;
}

bool move_file_no_replace(const Entry& source, const Entry& destination) {
    // Without flags MoveFileA fails when the destination exists.
    return MoveFileA(source.path.c_str(), destination.path.c_str()) != 0;
}

bool entry_exists(const Entry& entry) { return GetFileAttributesA(entry.path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Access on Windows is decided by access lists that no cheap check reads.
bool may_move_between(const DirectoryState& /*directory*/, const DirectoryState& /*root*/) { return true; }

bool move_within_limits(const Entry& source, const Entry& destination) {
    // The ANSI calls take paths shorter than MAX_PATH; a name is at most 255.
    return source.path.size() < MAX_PATH && destination.path.size() < MAX_PATH && destination.name.size() <= 255;
}

std::string full_path(const std::string& path) {
    const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return "";
    std::string full(needed, '\0');
    const DWORD length = GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return "";
    full.resize(length);
    return full;
}

struct FileState {
    HANDLE handle;
};

void FileCloser::operator()(FileState* state) const {
    CloseHandle(state->handle);
    delete state;
}

File create_new_file(const std::string& path) {
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool read_whole_file(const std::string& path, std::string& content) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    content.clear();
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) content.append(buffer, got);
    CloseHandle(handle);
    return ok;
}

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
