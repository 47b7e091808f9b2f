// An entry's status as the file system gives it now, for what undo decides
// on: whether a name is the run's second name of a file, its reservation, a
// file there at all, a folder's owner and permissions, and what a named
// root is. A FUSE mount's
// kernel keeps what its daemon last said of each name for a while (the
// attribute timeout); bindfs gives each name a node of its own, so a link
// made under one name leaves the other's cached link count as it was.
// statx with AT_STATX_FORCE_SYNC asks the daemon again; where the kernel
// has no statx (ENOSYS), fstatat, all that there is.
//
// A plain run's walk reads nothing this way, and makes the calls it made;
// besides undo, only a failed move's clean-up of its reservation, a
// preview's look at a name no listing answers, and the check of a journal's
// folder (one call in place of one) do.
#pragma once

#include <sys/stat.h>

namespace platform {

// The status of `name` in the directory `fd` (a link as itself), or, for
// an empty name, of what `fd` is. False, with errno set, when the file
// system cannot say.
bool fresh_status(int fd, const char* name, struct stat& status);

// The same for a path, a link at its end followed (the root a user names).
bool fresh_status_of_path(const char* path, struct stat& status);

}  // namespace platform
