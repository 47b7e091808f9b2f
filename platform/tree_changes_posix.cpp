#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/handles_posix.h"
#include "platform/tree_changes.h"

namespace platform {

bool make_directory(const Entry& entry) { return mkdirat(entry.directory.fd, entry.name.c_str(), 0777) == 0; }

// Asked first, since a file system that keeps no permissions (FAT, exFAT,
// most FUSE mounts) gives every directory the same, and may refuse to
// change them even to what they are.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode) {
    struct stat status {};
    if (fstat(directory.fd, &status) == 0 && (status.st_mode & 07777) == (mode & 07777)) return true;
    return fchmod(directory.fd, static_cast<mode_t>(mode & 07777)) == 0;
}

bool directory_identity(const DirectoryState& directory, FileIdentity& identity, std::uint32_t& mode) {
    struct stat status {};
    if (fstat(directory.fd, &status) != 0) return false;
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    mode = status.st_mode & 07777;
    return true;
}

bool remove_directory(const Entry& entry, const FileIdentity& /*identity*/) {
    return unlinkat(entry.directory.fd, entry.name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace platform
