#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/checks.h"
#include "platform/handles_posix.h"

namespace platform {

bool may_move_between(const DirectoryState& directory, const DirectoryState& root, std::string& reason) {
    // Both must let this user add and remove names, and a rename never
    // crosses from one file system to another.
    struct stat from {};
    struct stat to {};
    if (faccessat(directory.fd, ".", W_OK | X_OK, AT_EACCESS) != 0 ||
        faccessat(root.fd, ".", W_OK | X_OK, AT_EACCESS) != 0 || fstat(directory.fd, &from) != 0 ||
        fstat(root.fd, &to) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (from.st_dev != to.st_dev) {
        reason = std::strerror(EXDEV);
        return false;
    }
    return true;
}

bool move_within_limits(const Entry& /*source*/, const Entry& destination, std::string& reason) {
    // Calls through handles take paths of any length; names are limited.
    if (destination.name.size() <= NAME_MAX) return true;
    reason = std::strerror(ENAMETOOLONG);
    return false;
}

bool may_remove_directory(const Entry& entry, std::string& reason) {
    if (faccessat(entry.directory.fd, ".", W_OK | X_OK, AT_EACCESS) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

}  // namespace platform
