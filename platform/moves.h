// The move that never replaces a file.
//
// POSIX: a rename with the no-replace flag; where the file system refuses
// it, a hard link to the new name and then removal of the old one; where it
// refuses hard links too, the new name reserved (created exclusively) and the
// file renamed over its own reservation. Each fails, touching nothing, when
// the new name is taken. Windows: the file opened through its directory's
// handle, checked to be the name asked for (not another file's short name),
// and renamed through that handle into the root's, never replacing.
#pragma once

#include <functional>

#include "platform/directories.h"

namespace platform {

// Moves the file (or link, or other non-directory entry) `source` to
// `destination`. Fails, touching neither, when the destination exists.
// `before_reserving`, when given, is called once in the process, before the
// first new name is reserved (on POSIX, where a file system takes neither
// the flag nor hard links): a journal learns there that an empty file under
// a new name may be the run's own. When it returns false, the move fails and
// nothing is reserved.
bool move_file_no_replace(const Entry& source, const Entry& destination,
                          const std::function<bool()>& before_reserving = {});

// Removes the entry if it is an empty regular file, as a move's reservation
// is: where a run was killed between reserving a new name and renaming the
// file over it, undo takes the reservation away. Never a link, never a file
// that holds anything. (Windows moves in one call and leaves none.)
bool remove_reservation(const Entry& entry);

// Removes the entry `extra` if it is another name of the very file `kept`
// is (the same file on the same device): where a run was killed between
// linking a file under its new name and removing the old one, undo takes
// the new name away, and the file has one name again. (Windows moves in one
// call and makes no second name.)
bool remove_second_name(const Entry& extra, const Entry& kept);

}  // namespace platform
