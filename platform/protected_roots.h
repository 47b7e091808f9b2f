// The directories no one means to flatten whole: a home, the folder that
// holds the homes, the system's own. A slip (a variable that came out
// empty or wrong, a script run as root) must not pour one into itself, so
// the root is refused when it is one of them, however it was spelled.
//
// POSIX: $HOME, the account's home in the password database (and the
// invoking user's under sudo), their folders, /home, /Users, and the
// system's directories below "/". Windows: the user's profile, the folder of
// the profiles, the Windows folder, Program Files and ProgramData, as the
// system names them.
#pragma once

#include <string>
#include <vector>

#include "platform/directories.h"

namespace platform {

enum class ProtectedKind {
    home,   // a user's home directory
    homes,  // a directory that holds users' homes
    system  // a directory of the system's own
};

struct ProtectedRoot {
    std::string path;  // as the system or the environment names it
    ProtectedKind kind;
};

// The directories to refuse on this machine for this user, a home before
// the folder that holds it and before a system directory, so that the
// first that matches names the closest reason. Some may not exist.
std::vector<ProtectedRoot> protected_roots();

// The first of `roots` that the open root is, compared by what the
// directories are (device and inode; volume and file index), not by how
// their paths are spelled; null when it is none of them.
const ProtectedRoot* protected_root_of(const DirectoryState& root, const std::vector<ProtectedRoot>& roots);

}  // namespace platform
