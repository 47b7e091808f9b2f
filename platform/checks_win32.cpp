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
bool may_move_between(const DirectoryState& /*directory*/, const DirectoryState& /*root*/, std::string& /*reason*/) {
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

// Access on Windows is decided by access lists that no cheap check reads.
bool may_remove_directory(const Entry& /*entry*/, std::string& /*reason*/) { return true; }

}  // namespace platform
