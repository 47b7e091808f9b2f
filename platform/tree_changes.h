// Changes to the tree's directories: making one, removing one the walk left
// empty, and reading and giving back its permissions, as --prune and undo
// need them.
//
// POSIX: through the parent's descriptor, never through a link; modes are
// the permission bits. Windows: made and removed through the parent's
// handle, never through a link; "modes" are the attributes a user sets
// (read-only, hidden, ...), given back by the path the held handles keep
// naming.
#pragma once

#include <cstdint>

#include "platform/directories.h"

namespace platform {

// Makes the directory `entry` in its open directory, with the default
// permissions (the umask's on POSIX); never through a link, and never over
// anything already there.
bool make_directory(const Entry& entry);

// The permission bits of an open directory (on Windows, its attributes), as
// a journal records them before the directory is removed.
bool directory_mode(const DirectoryState& directory, std::uint32_t& mode);

// Gives an open directory the permission bits (attributes) `mode`, exactly,
// whatever the umask.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode);

// Removes the directory `entry`, which the walk has open as `opened`, if it
// is empty and is still the directory the walk opened. On POSIX through its
// parent's handle (unlinkat refuses a directory that holds anything, and a
// link). On Windows `opened` is closed, since a listing cannot be read beside
// a handle that may delete, and the name opened again, never through a link:
// it is deleted through that handle only when it is the same directory, and
// nothing can be created in it meanwhile.
bool remove_directory(const Entry& entry, Directory& opened);

}  // namespace platform
