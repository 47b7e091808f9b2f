#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/handles_posix.h"
#include "platform/status_posix.h"
#include "platform/tree_changes.h"

namespace platform {

bool make_directory(const Entry& entry) { return mkdirat(entry.directory.fd, entry.name.c_str(), 0777) == 0; }

// Asked first, since a file system that keeps no permissions (FAT, exFAT,
// most FUSE mounts) gives every directory the same, and may refuse to
// change them even to what they are.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode) {
    struct stat status {};
    if (fresh_status(directory.fd, "", status) && (status.st_mode & 07777) == (mode & 07777)) return true;
    return fchmod(directory.fd, static_cast<mode_t>(mode & 07777)) == 0;
}

bool directory_identity(const DirectoryState& directory, FileIdentity& identity, std::uint32_t& mode,
                        DirectoryOwner& owner) {
    struct stat status {};
    if (fstat(directory.fd, &status) != 0) return false;
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    mode = status.st_mode & 07777;
    owner = {true, static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint32_t>(status.st_gid)};
    return true;
}

// Before the mode is given back: a change of owner may clear the set-id bits.
bool set_directory_owner(const DirectoryState& directory, const DirectoryOwner& owner) {
    struct stat status {};
    if (!owner.known) return true;
    if (fresh_status(directory.fd, "", status) && status.st_uid == owner.user && status.st_gid == owner.group) {
        return true;
    }
    return fchown(directory.fd, owner.user, owner.group) == 0;
}

namespace {

bool in_my_groups(gid_t group) {
    if (group == getegid()) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    }
    return false;
}

// Whether this process may give any owner: it holds the capability to, as
// root mostly does (not always: a container, a bounding set without it).
bool may_give_any_owner() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> data{};
    if (syscall(SYS_capget, &header, data.data()) != 0) return geteuid() == 0;
    return (data[0].effective & (1u << CAP_CHOWN)) != 0;
}

}  // namespace

DirectoryOwner owner_of_made_directory(const DirectoryOwner& parent, std::uint32_t parent_mode, std::uint32_t& mode) {
    const bool inherits = parent.known && (parent_mode & S_ISGID) != 0;
    mode = parent_mode & S_ISGID;
    return {true, static_cast<std::uint32_t>(geteuid()),
            inherits ? parent.group : static_cast<std::uint32_t>(getegid())};
}

// As the kernel decides a chown: one with the capability gives any owner;
// anyone else only their own directory, to a group of theirs.
bool may_give_directory_owner(const DirectoryOwner& now, const DirectoryOwner& owner, std::string& reason) {
    if (!owner.known || !now.known) return true;
    if ((now.user == owner.user && now.group == owner.group) || may_give_any_owner()) return true;
    if (now.user == geteuid() && owner.user == now.user && in_my_groups(owner.group)) return true;
    reason = std::strerror(EPERM);
    return false;
}

bool remove_directory(const Entry& entry, const FileIdentity& /*identity*/) {
    return unlinkat(entry.directory.fd, entry.name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace platform
