// The layer on Linux and other POSIX systems. Every directory below the root
// is opened through its parent's descriptor and every file moved through its
// directory's descriptor, links never followed: whoever can write inside the
// tree cannot steer the walk outside it by swapping a directory for a link,
// and no call depends on how long the whole path has grown.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <wctype.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace platform {

const PathStyle& native_style() { return posix_style; }

struct DirectoryState {
    int fd;
};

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

bool stack_has_room() {
    return stack_floor == nullptr || static_cast<const char*>(__builtin_frame_address(0)) > stack_floor;
}

Directory open_subdirectory(const Entry& entry) {
    return held(openat(entry.directory.fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

namespace {

// How this run moves a file without replacing another. Every move of a run
// lands in the same root, on one file system (a rename never crosses one),
// so the way is found on the first move and kept for the rest of the run.
enum class MoveWay {
    flag,         // renameat2 with RENAME_NOREPLACE: atomic, the system's own
    link,         // a hard link to the new name, then the old name removed
    reservation,  // the new name created empty, then the file renamed over it
};
MoveWay move_way = MoveWay::flag;

bool refuses_flag(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The link failed because this file system has no hard links (FAT and exFAT
// through FUSE say EPERM, rclone EIO) or forbids this one (too many links,
// a protected file): not because of the move itself.
bool refuses_link(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EIO || error == EMLINK;
}

// After a hard link to the new name, which is created atomically and fails
// when the destination exists (so nothing can be replaced), the old name
// goes. If it cannot, the new name goes again, so the file is never left
// under two names.
bool unlink_source(const Entry& source, const Entry& destination) {
    if (unlinkat(source.directory.fd, source.name.c_str(), 0) == 0) return true;
    const int error = errno;
    unlinkat(destination.directory.fd, destination.name.c_str(), 0);
    errno = error;
    return false;
}

// Where neither the flag nor a link exists: the new name is reserved by
// creating it exclusively (which fails when the name is taken, also when a
// file system that ignores case holds it in another case), and the file is
// then renamed over its own reservation.
//
// No accident can replace a file: the name was free when the reservation took
// it, and only the empty reservation is ever renamed over. Between the two
// steps, someone who may delete files in the root could remove the
// reservation and put a file of their own there, which the rename would then
// replace: only a file they could have deleted anyway. A run killed between
// the two steps leaves the empty reservation under the new name, the file
// still where it was.
//
// The reservation is closed before the rename: libfuse hides a file that is
// renamed over while open (a ".fuse_hidden" rename, and its removal at the
// close), which costs FAT through FUSE five times the move. So its identity
// is read before the close, for the failure's clean-up: a reservation is
// removed only while it is still the one this run made.
bool reserve_then_rename(const Entry& source, const Entry& destination) {
    const int reservation = openat(destination.directory.fd, destination.name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (reservation < 0) return false;
    struct stat made {};
    const bool known = fstat(reservation, &made) == 0;
    close(reservation);
    if (known && renameat(source.directory.fd, source.name.c_str(), destination.directory.fd,
                          destination.name.c_str()) == 0) {
        return true;
    }
    const int error = errno;
    struct stat there {};
    if (known && fstatat(destination.directory.fd, destination.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == made.st_dev && there.st_ino == made.st_ino && S_ISREG(there.st_mode) && there.st_size == 0) {
        unlinkat(destination.directory.fd, destination.name.c_str(), 0);
    }
    errno = error;
    return false;
}

}  // namespace

bool move_file_no_replace(const Entry& source, const Entry& destination) {
    if (move_way == MoveWay::flag) {
        if (renameat2(source.directory.fd, source.name.c_str(), destination.directory.fd, destination.name.c_str(),
                      RENAME_NOREPLACE) == 0) {
            return true;
        }
        // Never a plain rename and never a check before one: both could
        // replace a file that appears at the destination.
        if (!refuses_flag(errno)) return false;
        move_way = MoveWay::link;
    }
    if (move_way == MoveWay::link) {
        if (linkat(source.directory.fd, source.name.c_str(), destination.directory.fd, destination.name.c_str(),
                   0) == 0) {
            return unlink_source(source, destination);
        }
        if (!refuses_link(errno)) return false;
        move_way = MoveWay::reservation;
    }
    return reserve_then_rename(source, destination);
}

bool remove_reservation(const Entry& entry) {
    struct stat status {};
    return fstatat(entry.directory.fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && status.st_size == 0 && unlinkat(entry.directory.fd, entry.name.c_str(), 0) == 0;
}

namespace {

// File systems that fold case by their nature. exFAT's magic number is not
// in every kernel's headers.
constexpr unsigned long exfat_magic = 0x2011BAB0;

bool folds_by_type(int fd) {
    struct statfs status {};
    if (fstatfs(fd, &status) != 0) return false;
    const auto type = static_cast<unsigned long>(status.f_type);
    return type == MSDOS_SUPER_MAGIC || type == exfat_magic;
}

// ext4 and f2fs mark a folder whose names fold case.
bool has_casefold_flag(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

}  // namespace

bool names_fold_case(const DirectoryState& root, const std::string& probe) {
    if (folds_by_type(root.fd) || has_casefold_flag(root.fd)) return true;
    // FUSE file systems say nothing of themselves: a spelling that the root
    // does not list, found all the same, is another case of a listed name.
    // (FUSE may give it another inode number: its mere presence tells.)
    struct stat status {};
    return !probe.empty() && fstatat(root.fd, probe.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Decodes the UTF-8 character at the front of `text` into `c` and returns
// its length; 0 when the bytes there spell no character.
std::size_t decode_utf8(std::string_view text, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

void encode_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The C library's case tables for all of Unicode, whatever the user's locale.
locale_t unicode_locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::string folded_name(std::string_view name) {
    const locale_t locale = unicode_locale();
    std::string folded;
    folded.reserve(name.size());
    while (!name.empty()) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(name, c);
        if (length == 0) {
            folded += name.front();
            name.remove_prefix(1);
            continue;
        }
        // Upper case then lower: simple case folding, which also joins the
        // forms that have one upper case (final and medial sigma, the Kelvin
        // sign and "k").
        if (locale != static_cast<locale_t>(0)) {
            c = static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), locale), locale));
        } else if (c >= 'A' && c <= 'Z') {
            c = c - 'A' + 'a';
        }
        encode_utf8(c, folded);
        name.remove_prefix(length);
    }
    return folded;
}

bool make_directory(const Entry& entry) { return mkdirat(entry.directory.fd, entry.name.c_str(), 0777) == 0; }

bool directory_mode(const DirectoryState& directory, std::uint32_t& mode) {
    struct stat status {};
    if (fstat(directory.fd, &status) != 0) return false;
    mode = status.st_mode & 07777;
    return true;
}

// Asked first, since a file system that keeps no permissions (FAT, exFAT,
// most FUSE mounts) gives every directory the same, and may refuse to
// change them even to what they are.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode) {
    struct stat status {};
    if (fstat(directory.fd, &status) == 0 && (status.st_mode & 07777) == (mode & 07777)) return true;
    return fchmod(directory.fd, static_cast<mode_t>(mode & 07777)) == 0;
}

bool may_remove_directory(const Entry& entry, std::string& reason) {
    if (faccessat(entry.directory.fd, ".", W_OK | X_OK, AT_EACCESS) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

bool remove_directory(const Entry& entry, Directory& /*opened*/) {
    return unlinkat(entry.directory.fd, entry.name.c_str(), AT_REMOVEDIR) == 0;
}

bool last_error_is_missing() { return errno == ENOENT; }

bool entry_exists(const Entry& entry) {
    struct stat status {};
    return fstatat(entry.directory.fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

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

std::string full_path(const std::string& path) {
    if (path.starts_with('/')) return path;
    // Not resolved any further: a link named by the user stays as named.
    std::string directory(4096, '\0');
    while (getcwd(directory.data(), directory.size()) == nullptr) {
        if (errno != ERANGE) return "";
        directory.resize(directory.size() * 2);
    }
    directory.resize(std::strlen(directory.c_str()));
    if (!directory.ends_with('/')) directory += '/';
    return directory + path;
}

struct FileState {
    int fd;
};

void FileCloser::operator()(FileState* state) const {
    close(state->fd);
    delete state;
}

File create_new_file(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd < 0 ? File{} : File{new FileState{fd}};
}

bool write_all(FileState& file, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(file.fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A regular file is mapped; anything else (a pipe, as `<(...)` gives) is
// read into memory, since it cannot be.
struct MappedFileState {
    void* map = MAP_FAILED;
    std::size_t size = 0;
    std::string copy;
};

void MappedFileCloser::operator()(MappedFileState* state) const {
    if (state->map != MAP_FAILED) munmap(state->map, state->size);
    delete state;
}

namespace {

bool read_all(int fd, std::string& content) {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace

MappedFile map_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MappedFile{};
    MappedFile file{new MappedFileState{}};
    struct stat status {};
    bool ok = fstat(fd, &status) == 0;
    if (ok && S_ISREG(status.st_mode) && status.st_size > 0) {
        file->size = static_cast<std::size_t>(status.st_size);
        file->map = mmap(nullptr, file->size, PROT_READ, MAP_PRIVATE, fd, 0);
        ok = file->map != MAP_FAILED;
    } else if (ok) {
        ok = read_all(fd, file->copy);
    }
    const int error = errno;
    close(fd);
    errno = error;
    return ok ? std::move(file) : MappedFile{};
}

void release_mapped(const MappedFileState& file, std::uint64_t from, std::uint64_t to) {
    if (file.map == MAP_FAILED) return;
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    from = (from + page - 1) / page * page;
    to = std::min<std::uint64_t>(to, file.size) / page * page;
    if (from < to) madvise(static_cast<char*>(file.map) + from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
}

std::string_view mapped_bytes(const MappedFileState& file) {
    if (file.map == MAP_FAILED) return file.copy;
    return {static_cast<const char*>(file.map), file.size};
}

bool sync_file(FileState& file) { return fdatasync(file.fd) == 0; }

bool is_directory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string last_error() { return std::strerror(errno); }

namespace {

std::string lost_output_reason;

}  // namespace

void write_output(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && lost_output_reason.empty()) {
        lost_output_reason = std::strerror(errno);
    }
}

bool output_is_terminal() {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

bool output_lost() { return std::ferror(stdout) != 0; }

std::string output_error() {
    if (lost_output_reason.empty() && std::ferror(stdout) != 0) lost_output_reason = std::strerror(errno);
    return lost_output_reason;
}

void write_error(std::string_view text) {
    // Unbuffered: a reason shows where it belongs among the output's lines.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

bool error_is_terminal() {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    return terminal;
}

std::size_t error_terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

bool last_error_is_name_taken() { return errno == EEXIST || errno == ENOTEMPTY; }

std::string signal_name(int signal_number) {
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation == nullptr ? "signal " + std::to_string(signal_number) : std::string("SIG") + abbreviation;
}

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void record_stop_signal(int signal_number) {
    if (stop_signal == 0) stop_signal = signal_number;
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = record_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted calls: a rename or a write under way completes.
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int caught_stop_signal() { return stop_signal; }

}  // namespace platform
