#include <windows.h>

#include <string>

#include "platform/errors_win32.h"
#include "platform/handles_win32.h"
#include "platform/moves.h"
#include "platform/windows_paths.h"

namespace platform {

bool move_file_no_replace(const Entry& source, const Entry& destination,
                          const std::function<bool()>& /*before_reserving*/) {
    // The printed path must name the moved file for every Windows program:
    // a name they would read as another is not made at all.
    if (read_as_another_name(destination.name)) {
        SetLastError(error_name_read_otherwise);
        return false;
    }
    // Without flags MoveFileW fails when the destination exists.
    std::wstring from;
    std::wstring to;
    return wide_path(source, from) && wide_path(destination, to) && MoveFileW(from.c_str(), to.c_str()) != 0;
}

// MoveFileW moves in one call: no reservation is ever made, and no second
// name.
bool remove_reservation(const Entry& /*entry*/) { return false; }

bool remove_second_name(const Entry& /*extra*/, const Entry& /*kept*/) { return false; }

}  // namespace platform
