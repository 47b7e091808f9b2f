#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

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
    std::uint32_t mode = 0;  // the directory's own
    // Its own marks (chattr), read in the same call, and whether its file
    // system marks files at all.
    bool marked = false;      // immutable or append-only
    bool append_only = false;
    bool marks_known = false;
};

constexpr std::uint64_t marks = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

bool mount_of(int fd, const char* name, MountIdentity& mount) {
    struct statx status {};
    const int flags = name[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (statx(fd, name, flags, STATX_MNT_ID | STATX_MODE, &status) != 0) return false;
    mount.mode = status.stx_mode;
    mount.marked = (status.stx_attributes & marks) != 0;
    mount.append_only = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    mount.marks_known = (status.stx_attributes_mask & marks) != 0;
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

// Whether this process may act on any file as its owner, as root mostly
// does (not always: a container, a bounding set without the capability).
bool may_act_as_any_owner() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> data{};
    if (syscall(SYS_capget, &header, data.data()) != 0) return geteuid() == 0;
    return (data[0].effective & (1u << CAP_FOWNER)) != 0;
}

}  // namespace

bool may_set_directory_mode(const DirectoryState& directory, std::uint32_t mode, std::string& reason) {
    struct stat status {};
    struct statfs file_system {};
    // What cannot be read here, the change meets and says.
    if (fstat(directory.fd, &status) != 0 || (status.st_mode & 07777) == (mode & 07777)) return true;
    if (fstatfs(directory.fd, &file_system) == 0 && (file_system.f_flags & ST_RDONLY) != 0) {
        reason = std::strerror(EROFS);
        return false;
    }
    if (status.st_uid == geteuid() || may_act_as_any_owner()) return true;
    reason = std::strerror(EPERM);
    return false;
}

bool may_take_out(const Entry& entry, const TakeOutChecks& checks, std::string& reason) {
    // The system refuses to take out what is marked immutable or
    // append-only, whoever asks, and then what a directory that lets owners
    // alone take entries out holds of another user's. What cannot be read
    // here, the move meets and says.
    if (!checks.marks && !checks.owners_alone) return true;
    struct statx taken {};
    if (statx(entry.directory.fd, entry.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_UID, &taken) != 0) return true;
    if ((taken.stx_attributes & marks) != 0) {
        reason = std::strerror(EPERM);
        return false;
    }
    if (!checks.owners_alone) return true;
    const uid_t me = geteuid();
    struct stat directory {};
    if (taken.stx_uid == me || fstat(entry.directory.fd, &directory) != 0 || directory.st_uid == me ||
        may_act_as_any_owner()) {
        return true;
    }
    reason = std::strerror(EPERM);
    return false;
}

bool may_move_between(const DirectoryState& directory, const DirectoryState& root, std::string& reason,
                      bool& after_names, TakeOutChecks& each) {
    // A rename never crosses from one mount to another, and both
    // directories must let this user add and remove names. The kernel
    // checks the mounts first (a read-only bind mount of a folder is
    // another mount: EXDEV, before it is found read-only), then whether the
    // mount is read-only, both before it looks up the new name, and this
    // user's permission after, then a source directory marked append-only:
    // a taken name fails as taken first.
    after_names = false;
    MountIdentity from;
    MountIdentity to;
    if (!mount_of(directory.fd, "", from) || !mount_of(root.fd, "", to)) {
        reason = std::strerror(errno);
        return false;
    }
    if (!same_mount(from, to)) {
        reason = std::strerror(EXDEV);
        return false;
    }
    if (faccessat(directory.fd, ".", W_OK | X_OK, AT_EACCESS) != 0 ||
        faccessat(root.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        const int refused = errno;
        // A directory this user may not search fails the lookup of the
        // names themselves, before a taken name is found taken; asked only
        // once one of the two is refused.
        const bool searchable =
            faccessat(directory.fd, ".", X_OK, AT_EACCESS) == 0 && faccessat(root.fd, ".", X_OK, AT_EACCESS) == 0;
        after_names = (refused == EACCES || refused == EPERM) && searchable;
        reason = std::strerror(searchable ? refused : errno);
        return false;
    }
    if (from.append_only) {
        after_names = true;
        reason = std::strerror(EPERM);
        return false;
    }
    each = {from.marks_known, (from.mode & S_ISVTX) != 0};
    return true;
}

namespace {

// The file system type a mount's line of /proc/self/mountinfo gives, after
// its " - " ("fuseblk", "fuse.rclone"); empty when not found.
std::string mount_type(std::uint64_t mount_id) {
    std::ifstream lines("/proc/self/mountinfo");
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::uint64_t id = 0;
        if (!(fields >> id) || id != mount_id) continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) return "";
        std::istringstream rest(line.substr(dash + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return "";
}

// Whether the file system keeps names as UTF-16, 255 units at most, however
// it is mounted: FAT, exFAT and NTFS, by the kernel or through FUSE, where
// only the mount's type tells (exFAT and NTFS are "fuseblk").
bool counts_utf16(int fd, const struct statfs& status) {
    constexpr unsigned long exfat_magic = 0x2011BAB0;
    constexpr unsigned long ntfs_magic = 0x5346544E;
    constexpr unsigned long ntfs3_magic = 0x7366746E;
    constexpr unsigned long fuse_magic = 0x65735546;
    const auto type = static_cast<unsigned long>(status.f_type);
    if (type == MSDOS_SUPER_MAGIC || type == exfat_magic || type == ntfs_magic || type == ntfs3_magic) return true;
    if (type != fuse_magic) return false;
    MountIdentity mount;
    if (!mount_of(fd, "", mount) || !mount.by_mount_id) return false;
    const std::string name = mount_type(mount.id);
    return name == "fuseblk" || name == "fuse.exfat" || name == "fuse.fusefat" || name == "fuse.ntfs-3g" ||
           name == "fuse.ntfs" || name == "fuse.lowntfs-3g";
}

// A name's length in UTF-16 units: two for a character beyond the Basic
// Multilingual Plane, one for any other, and one for each byte that spells
// no character.
std::size_t utf16_units(std::string_view name) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        bool whole = at + length <= name.size();
        for (std::size_t i = 1; whole && i < length; ++i) {
            whole = (static_cast<unsigned char>(name[at + i]) & 0xC0) == 0x80;
        }
        if (!whole) {
            ++units;
            ++at;
            continue;
        }
        units += length == 4 ? 2 : 1;
        at += length;
    }
    return units;
}

}  // namespace

bool move_within_limits(const Entry& /*source*/, const Entry& destination, std::string& reason) {
    // Calls through handles take paths of any length; names are limited, as
    // the target's file system counts them: UTF-16 units on FAT, exFAT and
    // NTFS, bytes elsewhere.
    struct statfs status {};
    if (fstatfs(destination.directory.fd, &status) != 0) status.f_namelen = NAME_MAX;
    const std::size_t bytes_allowed = status.f_namelen > 0 ? static_cast<std::size_t>(status.f_namelen) : NAME_MAX;
    if (destination.name.size() <= bytes_allowed && destination.name.size() <= NAME_MAX) return true;
    // Names past 255 bytes fit only where the file system counts otherwise.
    const bool fits = counts_utf16(destination.directory.fd, status) ? utf16_units(destination.name) <= 255
                                                                       : destination.name.size() <= bytes_allowed;
    if (fits) return true;
    reason = std::strerror(ENAMETOOLONG);
    return false;
}

bool may_remove_directory(const Entry& entry, std::string& reason) {
    if (faccessat(entry.directory.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    MountIdentity parent;
    MountIdentity here;
    const bool known = mount_of(entry.directory.fd, "", parent);
    if (known && (parent.mode & S_ISVTX) != 0 && !may_take_out(entry, {false, true}, reason)) return false;
    const bool looked = known && mount_of(entry.directory.fd, entry.name.c_str(), here);
    // A parent marked append-only keeps its entries; one marked itself
    // (immutable or append-only) is not removed.
    if ((known && parent.append_only) || (looked && here.marked)) {
        reason = std::strerror(EPERM);
        return false;
    }
    // Something mounted there is not removed while it is mounted; a btrfs
    // subvolume, which has a device of its own but is no mount, is.
    if (looked && (here.by_mount_id ? here.id != parent.id : here.device != parent.device)) {
        reason = std::strerror(EBUSY);
        return false;
    }
    return true;
}

bool system_allows_move(const Entry& /*source*/, const Entry& /*destination*/) { return true; }

bool system_lets_take(const Entry& /*source*/) { return true; }

bool system_finds_name_free(const Entry& /*destination*/) { return true; }

}  // namespace platform
