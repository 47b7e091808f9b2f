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

// What an open directory is, and its permission bits (attributes), read in
// one call while the walk still holds it: what its removal, made later by
// name, checks it against, and what the journal records of it.
bool directory_identity(const DirectoryState& directory, FileIdentity& identity, std::uint32_t& mode);

// Gives an open directory the permission bits (attributes) `mode`, exactly,
// whatever the umask.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode);

// Removes the directory `entry`, which the walk emptied and let go, if it
// is empty. On POSIX through its parent's handle (unlinkat refuses a
// directory that holds anything, and a link), once is_still_directory has
// found it to be `identity`. On Windows the name is opened again, never
// through a link, and deleted through that handle only when it is
// `identity`; nothing can be created in it meanwhile.
bool remove_directory(const Entry& entry, const FileIdentity& identity);

}  // namespace platform
