#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/checks.h"
#include "platform/handles_posix.h"

namespace platform {

namespace {

// Which mount and file system a directory is on. A rename never crosses
// from one mount to another, not even between two bind mounts of the same
// file system, which share a device number: the mount's own id tells them
// apart where the kernel gives it (statx, from Linux 5.8).
struct MountIdentity {
    bool by_mount_id = false;
    std::uint64_t id = 0;
    dev_t device = 0;
};

bool mount_of(int fd, const char* name, MountIdentity& mount) {
    struct statx status {};
    const int flags = name[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (statx(fd, name, flags, STATX_MNT_ID, &status) != 0) return false;
    mount.by_mount_id = (status.stx_mask & STATX_MNT_ID) != 0;
    mount.id = mount.by_mount_id ? status.stx_mnt_id : 0;
    mount.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    return true;
}

// A rename crosses neither a mount nor a file system: btrfs subvolumes are
// one mount with a device number each.
bool same_mount(const MountIdentity& a, const MountIdentity& b) {
    return a.by_mount_id == b.by_mount_id && a.id == b.id && a.device == b.device;
}

}  // namespace

bool may_move_between(const DirectoryState& directory, const DirectoryState& root, std::string& reason,
                      bool& after_names) {
    // Both must let this user add and remove names, and a rename never
    // crosses from one mount to another. The kernel checks the mount and
    // whether it is read-only before it looks up the new name, and this
    // user's permission after: a taken name fails as taken first.
    after_names = false;
    MountIdentity from;
    MountIdentity to;
    if (faccessat(directory.fd, ".", W_OK | X_OK, AT_EACCESS) != 0 ||
        faccessat(root.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        after_names = errno == EACCES || errno == EPERM;
        reason = std::strerror(errno);
        return false;
    }
    if (!mount_of(directory.fd, "", from) || !mount_of(root.fd, "", to)) {
        reason = std::strerror(errno);
        return false;
    }
    if (!same_mount(from, to)) {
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
    if (faccessat(entry.directory.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // Something mounted there is not removed while it is mounted; a btrfs
    // subvolume, which has a device of its own but is no mount, is.
    MountIdentity parent;
    MountIdentity here;
    if (mount_of(entry.directory.fd, "", parent) && mount_of(entry.directory.fd, entry.name.c_str(), here) &&
        (here.by_mount_id ? here.id != parent.id : here.device != parent.device)) {
        reason = std::strerror(EBUSY);
        return false;
    }
    return true;
}

bool system_allows_move(const Entry& /*source*/, const Entry& /*destination*/) { return true; }

}  // namespace platform
