#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/handles_posix.h"
#include "platform/paths.h"
#include "platform/root_record.h"
#include "platform/tree_changes.h"

namespace platform {

namespace {

// The path the kernel keeps for an open descriptor: the directory itself,
// whatever was named to open it.
std::string kernel_path(int fd) {
    std::string path(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
    path.resize(static_cast<std::size_t>(length));
    return path;
}

std::string resolved_path(const std::string& path) {
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string{};
}

}  // namespace

std::string resolved_directory(const std::string& path) { return resolved_path(full_path(path)); }

bool identity_of(const DirectoryState& directory, FileIdentity& identity) {
    std::uint32_t mode = 0;
    DirectoryOwner owner;
    return directory_identity(directory, identity, mode, owner);
}

bool is_file_system_top(const DirectoryState& directory) {
    struct stat own {};
    struct stat parent {};
    if (fstat(directory.fd, &own) != 0 || fstatat(directory.fd, "..", &parent, 0) != 0) return false;
    return own.st_dev != parent.st_dev || own.st_ino == parent.st_ino;
}

std::string file_system_kind(const DirectoryState& directory) {
    struct statfs status {};
    if (fstatfs(directory.fd, &status) != 0) return "unknown";
    const auto type = static_cast<unsigned long>(status.f_type) & 0xffffffffUL;
    const struct {
        unsigned long magic;
        const char* name;
    } named[] = {
        {0xef53, "ext4"},       {0x9123683e, "btrfs"},   {0x58465342, "xfs"},   {0x01021994, "tmpfs"},
        {0x65735546, "fuse"},   {0x4d44, "vfat"},        {0x2011bab0, "exfat"}, {0x5346544e, "ntfs"},
        {0x6969, "nfs"},        {0xff534d42, "cifs"},    {0xfe534d42, "smb2"},  {0x517b, "smb"},
        {0x794c7630, "overlay"}, {0x2fc12fc1, "zfs"},    {0xf2f52010, "f2fs"},  {0x9660, "iso9660"},
    };
    for (const auto& [magic, name] : named) {
        if (magic == type) return name;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%lx", type);
    return hex;
}

bool read_root_record(const DirectoryState& root, const std::string& path, std::string& resolved,
                      FileIdentity& identity, std::string& kind, bool& changed) {
    changed = false;
    struct stat opened {};
    if (fstat(root.fd, &opened) != 0) return false;
    identity = {static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino)};
    kind = file_system_kind(root);
    // The kernel's own path of the directory opened, else the one the
    // system resolves from the name: either, no link in it; else the full
    // path as named (too long to resolve, or /proc not mounted). Whichever
    // is written must lead to the directory opened.
    // A path that cannot be looked at (a folder above it this user may not
    // search, a path longer than the system takes) leads nowhere else: the
    // identity recorded with it keeps undo from any other directory.
    bool led_elsewhere = false;
    const auto leads_there = [&](const std::string& candidate) {
        struct stat there {};
        if (candidate.empty() || !candidate.starts_with('/') || stat(candidate.c_str(), &there) != 0) return false;
        if (there.st_dev == opened.st_dev && there.st_ino == opened.st_ino) return true;
        led_elsewhere = true;
        return false;
    };
    const std::string kernel = kernel_path(root.fd);
    if (leads_there(kernel)) {
        resolved = kernel;
        return true;
    }
    const std::string full = full_root_path(path);
    for (const std::string& candidate : {resolved_path(full), full}) {
        if (leads_there(candidate)) {
            resolved = candidate;
            return true;
        }
    }
    if (!led_elsewhere && !(kernel.empty() && full.empty())) {
        resolved = kernel.starts_with('/') ? kernel : full;
        return true;
    }
    changed = led_elsewhere;
    return false;
}

}  // namespace platform
