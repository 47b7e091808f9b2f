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
#include <string>

#include "platform/directories.h"

namespace platform {

// Who a directory belongs to: its owner's and group's numbers on POSIX.
// Windows keeps owners in access lists, which undo leaves to the system
// (`known` false).
struct DirectoryOwner {
    bool known = false;
    std::uint32_t user = 0;
    std::uint32_t group = 0;
};

// Makes the directory `entry` in its open directory, with the default
// permissions (the umask's on POSIX); never through a link, and never over
// anything already there.
bool make_directory(const Entry& entry);

// What an open directory is, its permission bits (attributes) and owner,
// read in one call while the walk still holds it: what its removal, made
// later by name, checks it against, and what the journal records of it.
bool directory_identity(const DirectoryState& directory, FileIdentity& identity, std::uint32_t& mode,
                        DirectoryOwner& owner);

// Gives an open directory the permission bits (attributes) `mode`, exactly,
// whatever the umask.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode);

// Gives an open directory the owner and group `owner`. True, and no call
// made, where it has them already or `owner` is not known.
bool set_directory_owner(const DirectoryState& directory, const DirectoryOwner& owner);

// Who a directory this user makes now in a directory owned by `parent`, of
// permission bits `parent_mode`, belongs to: this user, and the parent's
// group where the parent hands its group down (the set-group-ID bit), else
// this user's own. (Windows: no owner known.)
// `mode` becomes the bits it takes from the parent.
DirectoryOwner owner_of_made_directory(const DirectoryOwner& parent, std::uint32_t parent_mode, std::uint32_t& mode);

// Whether this user may give `owner` to a directory owned by `now`: the
// preview's question. When not, `reason` says why, as the change would.
bool may_give_directory_owner(const DirectoryOwner& now, const DirectoryOwner& owner, std::string& reason);

// Removes the directory `entry`, which the walk emptied and let go, if it
// is empty. On POSIX through its parent's handle (unlinkat refuses a
// directory that holds anything, and a link), once is_still_directory has
// found it to be `identity`. On Windows the name is opened again, never
// through a link, and deleted through that handle only when it is
// `identity`; nothing can be created in it meanwhile.
bool remove_directory(const Entry& entry, const FileIdentity& identity);

}  // namespace platform
