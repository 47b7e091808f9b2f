// The directories no one means to flatten: a home, a folder that holds
// homes, the system's own, and a folder that holds this very program. A
// slip (a variable that came out empty or wrong, a script run as root, a
// folder of downloads picked whole) must not pour one into itself, so the
// root is refused when it is one of them, however it was spelled.
//
// POSIX: the homes of the user ($HOME, the account's own, and under sudo
// the invoking user's), the system's directories below "/", the home of
// every account in the password database, every folder above a home, and
// every folder above the program. Windows: the user's profile, the Windows
// folder, Program Files and ProgramData as the system names them, every
// profile the system lists, the folder of the profiles and every folder
// above a profile, and every folder above the program.
#pragma once

#include <optional>

#include "platform/directories.h"

namespace platform {

enum class ProtectedKind {
    home,    // a user's home directory
    homes,   // a directory that holds users' homes, at any depth
    system,  // a directory of the system's own
    program  // a directory that holds this program, at any depth
};

// What the open root is, of the directories to refuse on this machine for
// this user; nothing when it is none of them. Compared by what the
// directories are (device and inode; volume and file index), not by how
// their paths are spelled; each is asked for once, and one that does not
// exist matches nothing. (On POSIX, the homes of a folder that holds many
// are told first by what one listing of it says of each: see there.) When the root is several, the closest reason: the
// user's own home, then a system directory, another account's home, a
// folder of homes, and last the folder of the program.
std::optional<ProtectedKind> protected_kind_of(const DirectoryState& root);

}  // namespace platform
