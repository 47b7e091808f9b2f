#include <windows.h>

#include <string>

#include "platform/handles_win32.h"
#include "platform/moves.h"

namespace platform {

bool move_file_no_replace(const Entry& source, const Entry& destination,
                          const std::function<bool(const FileIdentity&)>& /*reserved*/) {
    // Without flags MoveFileW fails when the destination exists.
    std::wstring from;
    std::wstring to;
    return wide_path(source, from) && wide_path(destination, to) && MoveFileW(from.c_str(), to.c_str()) != 0;
}

// MoveFileW moves in one call: no reservation is ever made, and no second
// name.
bool is_reservation(const Entry& /*entry*/, const FileIdentity& /*made*/) { return false; }

bool is_second_name(const Entry& /*extra*/, const Entry& /*kept*/) { return false; }

bool is_empty_file(const Entry& /*entry*/) { return false; }

bool remove_file_name(const Entry& entry) {
    std::wstring path;
    return wide_path(entry, path) && DeleteFileW(path.c_str()) != 0;
}

}  // namespace platform
