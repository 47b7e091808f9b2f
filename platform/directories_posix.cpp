// Every directory below the root is opened through its parent's descriptor,
// links never followed, and read straight from that descriptor: no call
// depends on how long the whole path has grown.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/directories.h"
#include "platform/handles_posix.h"
#include "platform/status_posix.h"

namespace platform {

void DirectoryCloser::operator()(DirectoryState* state) const {
    close(state->fd);
    delete state;
}

namespace {

Directory held(int fd) { return fd < 0 ? Directory{} : Directory{new DirectoryState{fd}}; }

// The walk holds one descriptor per level, so depth is limited by how many
// the process may hold; take all that the hard limit allows.
void raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The lowest stack address the walk may reach; null until a root is opened.
const char* stack_floor = nullptr;

// The stack of the main thread grows on demand up to its soft limit, which
// counts when it grows, not when the program started. The system leaves at
// least 128 MiB free below the stack, so a limit raised up to 64 MiB is safe.
// Below the floor stays a margin for what the deepest level still calls.
void set_stack_floor() {
    constexpr rlim_t wanted = 64 << 20;
    constexpr rlim_t margin = 512 << 10;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        const rlim_t raised = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
        const rlimit changed{raised, limit.rlim_max};
        if (raised > limit.rlim_cur && setrlimit(RLIMIT_STACK, &changed) == 0) limit.rlim_cur = raised;
    }
    const rlim_t usable = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > wanted ? wanted : limit.rlim_cur;
    if (usable <= margin) return;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    stack_floor = here - (usable - margin);
}

}  // namespace

Directory open_root(const std::string& path) {
    raise_open_file_limit();
    set_stack_floor();
    return held(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool is_top_of_file_system(const DirectoryState& root, const std::string& /*path*/) {
    // The directory opened, not the name: "/", "//", "/..", "." in "/" and a
    // link to "/" are all the same directory.
    struct stat opened {};
    struct stat top {};
    if (fstat(root.fd, &opened) != 0 || stat("/", &top) != 0) return false;
    return opened.st_dev == top.st_dev && opened.st_ino == top.st_ino;
}

// Up from the directory, ".." by "..", to the top: the parent of each is
// what the system says it is, whatever names and links led there.
bool lies_below(const std::string& path, const DirectoryState& root) {
    struct stat top {};
    if (fstat(root.fd, &top) != 0) return false;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool first = true;
    while (fd >= 0) {
        struct stat here {};
        if (fstat(fd, &here) != 0) break;
        if (here.st_dev == top.st_dev && here.st_ino == top.st_ino) {
            close(fd);
            return !first;
        }
        const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat above {};
        // The top of the hierarchy is its own parent.
        const bool at_top = parent < 0 || fstat(parent, &above) != 0 ||
                            (above.st_dev == here.st_dev && above.st_ino == here.st_ino);
        close(fd);
        fd = at_top ? -1 : parent;
        if (at_top && parent >= 0) close(parent);
        first = false;
    }
    if (fd >= 0) close(fd);
    return false;
}

bool stack_has_room() {
    return stack_floor == nullptr || static_cast<const char*>(__builtin_frame_address(0)) > stack_floor;
}

Directory open_subdirectory(const Entry& entry) {
    return held(openat(entry.directory.fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool entry_exists(const Entry& entry) {
    struct stat status {};
    return fresh_status(entry.directory.fd, entry.name.c_str(), status);
}

bool is_file(const Entry& entry, const FileIdentity& identity) {
    struct stat status {};
    return fstatat(entry.directory.fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == identity.device &&
           static_cast<std::uint64_t>(status.st_ino) == identity.inode;
}

bool is_still_directory(const Entry& entry, const FileIdentity& identity) {
    struct stat named {};
    return fstatat(entry.directory.fd, entry.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(named.st_mode) && static_cast<std::uint64_t>(named.st_dev) == identity.device &&
           static_cast<std::uint64_t>(named.st_ino) == identity.inode;
}

// The directory's records are read straight from its descriptor: no second
// descriptor, no check of what the walk opened itself.
struct EnumerationState {
    static constexpr std::size_t buffer_size = 32 * 1024;
    int fd;
    std::unique_ptr<char[]> buffer;  // left uninitialised: the kernel fills what is read
    std::size_t next = 0;            // the next record in the buffer
    std::size_t end = 0;             // the end of the records read
};

void EnumerationCloser::operator()(EnumerationState* state) const { delete state; }

Enumeration open_enumeration(const DirectoryState& directory, const std::string& /*pattern*/) {
    return Enumeration{
        new EnumerationState{directory.fd, std::make_unique_for_overwrite<char[]>(EnumerationState::buffer_size)}};
}

Fetch next_entry(EnumerationState& enumeration, DirectoryEntry& entry) {
    if (enumeration.next == enumeration.end) {
        const ssize_t got = getdents64(enumeration.fd, enumeration.buffer.get(), EnumerationState::buffer_size);
        if (got < 0) return Fetch::failed;
        if (got == 0) return Fetch::end;
        enumeration.next = 0;
        enumeration.end = static_cast<std::size_t>(got);
    }
    // The kernel's record: inode, offset, record length, type, name.
    const char* record = enumeration.buffer.get() + enumeration.next;
    unsigned short length = 0;
    unsigned char type = DT_UNKNOWN;
    std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
    std::memcpy(&entry.inode, record + offsetof(dirent64, d_ino), sizeof entry.inode);
    std::memcpy(&type, record + offsetof(dirent64, d_type), sizeof type);
    const char* name = record + offsetof(dirent64, d_name);
    enumeration.next += length;
    entry.name.assign(name, strnlen(name, length - offsetof(dirent64, d_name)));
    if (type != DT_UNKNOWN) {
        entry.is_directory = type == DT_DIR;
        return Fetch::entry;
    }
    // Some file systems do not report the type while listing.
    struct stat status {};
    if (fstatat(enumeration.fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return Fetch::failed;
    entry.is_directory = S_ISDIR(status.st_mode);
    return Fetch::entry;
}

}  // namespace platform
