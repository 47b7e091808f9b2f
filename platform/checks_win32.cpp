#include <windows.h>

#include <string>

#include "platform/checks.h"
#include "platform/errors.h"
#include "platform/errors_win32.h"
#include "platform/handles_win32.h"
#include "platform/moves.h"
#include "platform/wide_win32.h"
#include "platform/windows_paths.h"

namespace platform {

// Access on Windows is decided by access lists that no cheap check reads.
bool may_move_between(const DirectoryState& /*directory*/, const DirectoryState& /*root*/, std::string& /*reason*/,
                      bool& after_names, TakeOutChecks& each) {
    after_names = false;
    each = {};
    return true;
}

// Windows decides who may change what by access lists, which no cheap check
// reads.
bool may_set_directory_mode(const DirectoryState& /*directory*/, std::uint32_t /*mode*/, std::string& /*reason*/) {
    return true;
}

bool may_take_out(const Entry& /*entry*/, const TakeOutChecks& /*checks*/, std::string& /*reason*/) { return true; }

// A name the run refuses to make is the walk's to refuse, in a run and a
// preview alike; undo gives back the names the tree had, devices' too.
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

bool system_lets_take(const Entry& source) {
    // The move's own opening of the file, closed at once: it fails where
    // another program holds the file without sharing its deletion (an
    // editor's), and where the name is not the file's own.
    const HANDLE file = open_for_move(source);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool system_finds_name_free(const Entry& destination) {
    std::wstring to;
    std::wstring name;
    if (!wide_path(destination, to) || !to_wide(destination.name, name)) return true;
    // A link whose target is missing, which Wine neither lists nor keeps
    // the move from replacing: the move finds the name taken.
    if (holds_dangling_link(destination.directory, name)) {
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    // Looked up as the move looks it up, a short name is found too. An
    // entry found under the name itself is one the directory lists, which
    // the preview weighs already (a folder it would prune frees its name).
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(to.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);
    if (CompareStringOrdinal(found.cFileName, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

bool system_allows_move(const Entry& source, const Entry& destination) {
    return system_lets_take(source) && system_finds_name_free(destination);
}

// Access on Windows is decided by access lists that no cheap check reads.
bool may_remove_directory(const Entry& /*entry*/, std::string& /*reason*/) { return true; }

}  // namespace platform
