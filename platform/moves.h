// The move that never replaces a file.
//
// POSIX: a rename with the no-replace flag; where the file system refuses
// it, a hard link to the new name and then removal of the old one; where it
// refuses hard links too, the new name reserved (created exclusively) and the
// file renamed over its own reservation. Each fails, touching nothing, when
// the new name is taken. Windows: MoveFileW, which never replaces.
#pragma once

#include "platform/directories.h"

namespace platform {

// Moves the file (or link, or other non-directory entry) `source` to
// `destination`. Fails, touching neither, when the destination exists.
bool move_file_no_replace(const Entry& source, const Entry& destination);

// Removes the entry if it is an empty regular file, as a move's reservation
// is: where a run was killed between reserving a new name and renaming the
// file over it, undo takes the reservation away. Never a link, never a file
// that holds anything. (Windows moves in one call and leaves none.)
bool remove_reservation(const Entry& entry);

}  // namespace platform
