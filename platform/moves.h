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

#include <cstdint>
#include <functional>

#include "platform/directories.h"

namespace platform {

// Moves the file (or link, or other non-directory entry) `source` to
// `destination`. Fails, touching neither, when the destination exists.
// `made_name`, when given, is told of each name a move makes before the file
// is whole there (on POSIX, where a file system refuses the flag): a second
// name made by a hard link (no identity: it is the source's very file), or
// a reservation (with its identity), before the old name is removed or the
// file renamed over it. A journal records it there, so that undo of a run
// killed in between knows the name is the run's own. When it returns false,
// the name goes again and the move fails.
bool move_file_no_replace(const Entry& source, const Entry& destination,
                          const std::function<bool(const FileIdentity*)>& made_name = {});

// Whether the entry is the reservation `made`: an empty regular file, that
// very file. (Windows moves in one call and makes none.)
bool is_reservation(const Entry& entry, const FileIdentity& made);

// Whether the entry `extra` is another name of the very file that `kept`
// names (a run killed between linking a file under its new name and
// removing the old one leaves two). (Windows makes no second name.)
bool is_second_name(const Entry& extra, const Entry& kept);

// Whether the entry is an empty regular file, as a reservation is. (Windows
// makes no reservation: false.)
bool is_empty_file(const Entry& entry);

// Removes the name of a file (never a directory), as undo takes away what
// a killed run left.
bool remove_file_name(const Entry& entry);

}  // namespace platform
