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

namespace platform {

namespace {

bool leads_to(const std::string& path, const struct stat& opened) {
    struct stat there {};
    return !path.empty() && path.starts_with('/') && stat(path.c_str(), &there) == 0 &&
           there.st_dev == opened.st_dev && there.st_ino == opened.st_ino;
}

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
    struct stat status {};
    if (fstat(directory.fd, &status) != 0) return false;
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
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
    resolved = kernel_path(root.fd);
    if (leads_to(resolved, opened)) return true;
    const std::string full = full_root_path(path);
    resolved = resolved_path(full);
    if (leads_to(resolved, opened)) return true;
    resolved = full;
    if (leads_to(resolved, opened)) return true;
    changed = true;
    return false;
}

}  // namespace platform
