#include <windows.h>

#include <string>

#include "platform/checks.h"
#include "platform/errors.h"
#include "platform/errors_win32.h"
#include "platform/handles_win32.h"
#include "platform/wide_win32.h"
#include "platform/windows_paths.h"

namespace platform {

// Access on Windows is decided by access lists that no cheap check reads.
bool may_move_between(const DirectoryState& /*directory*/, const DirectoryState& /*root*/, std::string& /*reason*/,
                      bool& after_names) {
    after_names = false;
    return true;
}

bool move_within_limits(const Entry& source, const Entry& destination, std::string& reason) {
    // A name the move refuses to make, as the run would.
    if (read_as_another_name(destination.name)) {
        SetLastError(error_name_read_otherwise);
        reason = last_error();
        return false;
    }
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

bool system_allows_move(const Entry& source, const Entry& destination) {
    std::wstring to;
    if (!wide_path(destination, to)) return true;
    // The move's own opening of the file, closed at once: it fails where
    // another program holds the file without sharing its deletion (an
    // editor's), and where the name is not the file's own.
    const HANDLE file = open_for_move(source);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    // Looked up as the move looks it up, a short name is found too. An
    // entry found under the name itself is one the root lists, which the
    // preview weighs already (a folder it would prune frees its name).
    std::wstring name;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(to.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);
    if (to_wide(destination.name, name) &&
        CompareStringOrdinal(found.cFileName, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) {
        return true;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

// Access on Windows is decided by access lists that no cheap check reads.
bool may_remove_directory(const Entry& /*entry*/, std::string& /*reason*/) { return true; }

}  // namespace platform
