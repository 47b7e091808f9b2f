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
#include <string>

#include "platform/directories.h"

namespace platform {

// A name a move makes before the file is whole there.
enum class MadeName {
    second_name,  // a hard link to the file, its old name removed next
    reservation,  // a new file holding reservation_mark(), renamed over next
};

// Told of a name before it is made: its kind and, for a second name, how
// many names the file has before it (for a reservation, 0).
using MakingName = std::function<bool(MadeName kind, std::uint64_t names_before)>;

// Moves the file (or link, or other non-directory entry) `source` to
// `destination`. Fails, touching neither, when the destination exists.
// `making_name`, when given, is told of each name a move is about to make
// before the file is whole there (on POSIX, where a file system refuses the
// flag), before it is made: a journal records it there, so that undo of a
// run killed at any moment knows whether the name is the run's own. When it
// returns false, the name is not made and the move fails. A reservation
// made so holds reservation_mark(); one made without being told is empty.
bool move_file_no_replace(const Entry& source, const Entry& destination, const MakingName& making_name = {});

// What this process writes into a reservation it was told to record: 32
// lowercase hexadecimal digits, drawn at random once per process. It
// survives what an inode number may not (a FUSE file system mounted again).
const std::string& reservation_mark();

// Whether the entry is a regular file holding exactly `mark`. (Windows
// makes no reservation: false.)
bool holds_mark(const Entry& entry, std::string_view mark);

// Whether a run refuses to make the new name `name`, one that the system's
// programs would not read as the moved file: on Windows a name ending in a
// dot or a space, read without it ("a_x." as "a_x"), and a device's name,
// read as the device ("nul.d_x.txt" as NUL). The last error then says why.
// Never on POSIX. Undo gives back the names the tree had, and asks not.
bool refuses_new_name(const std::string& name);

// Whether the entry is the reservation `made`: an empty regular file, that
// very file. (Windows moves in one call and makes none.)
bool is_reservation(const Entry& entry, const FileIdentity& made);

// Whether a move into `directory` may reserve names: its file system may
// refuse both the no-replace flag and hard links. Only there can a stopped
// move leave an empty file under a name. (Windows: false.)
bool may_reserve_names(const DirectoryState& directory);

// These looks at what a name holds (is_second_name, is_reservation,
// holds_mark, is_empty_file) ask the file system itself, never the kernel's
// cache of it, which on a FUSE mount may be stale: undo decides on them.

// Whether the entry `extra` is another name of the very file that `kept`
// names (a run killed between linking a file under its new name and
// removing the old one leaves two), and, when `names_before` is not 0, the
// file has one name more than the `names_before` it had before the link:
// a name of the user's own of that file, which the link found taken, is
// not the run's. (Windows makes no second name.)
bool is_second_name(const Entry& extra, const Entry& kept, std::uint64_t names_before);

// Whether the entry is an empty regular file, as a reservation is. (Windows
// makes no reservation: false.)
bool is_empty_file(const Entry& entry);

// Removes the name of a file (never a directory), as undo takes away what
// a killed run left.
bool remove_file_name(const Entry& entry);

}  // namespace platform
