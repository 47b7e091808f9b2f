// The three ways to move a file without replacing another, and the choice
// between them. Each goes through the directories' descriptors, never by a
// path that could be resolved again.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/handles_posix.h"
#include "platform/moves.h"
#include "platform/status_posix.h"

namespace platform {

namespace {

// What one way made of one move: `refused` says that this file system does
// not offer the way at all, so the next way is to be tried; nothing moved.
enum class Outcome { moved, failed, refused };

Outcome outcome_of(bool done, bool refused) {
    if (done) return Outcome::moved;
    return refused ? Outcome::refused : Outcome::failed;
}

// renameat2 with RENAME_NOREPLACE: atomic, the system's own. Never a plain
// rename and never a check before one instead: both could replace a file
// that appears at the destination.
Outcome move_by_flag(const Entry& source, const Entry& destination) {
    const bool done = renameat2(source.directory.fd, source.name.c_str(), destination.directory.fd,
                                destination.name.c_str(), RENAME_NOREPLACE) == 0;
    return outcome_of(done, !done && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP));
}

// A hard link to the new name, which is created atomically and fails when
// the destination exists (so nothing can be replaced), then the old name
// removed. If it cannot be, the new name goes again, so a failed move never
// leaves the file under two names; a run killed between the two steps does,
// and undo then takes the new name away (is_second_name): the caller is told
// before the link is made, so no kill can leave a second name it does not
// know of.
//
// The link is refused, rather than failed, when this file system has no hard
// links (FAT and exFAT through FUSE say EPERM, rclone EIO) or forbids this
// one (too many links, a protected file): not because of the move itself.
Outcome move_by_link(const Entry& source, const Entry& destination,
                     const MakingName& making_name) {
    // How many names the file has before the link: undo takes a name away
    // only from a file with one more, so never the user's own link that
    // the link found in the way.
    struct stat status {};
    if (making_name && (fstatat(source.directory.fd, source.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                        !making_name(MadeName::second_name, static_cast<std::uint64_t>(status.st_nlink)))) {
        return Outcome::failed;
    }
    if (linkat(source.directory.fd, source.name.c_str(), destination.directory.fd, destination.name.c_str(), 0) !=
        0) {
        return outcome_of(false, errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EIO ||
                                     errno == EMLINK);
    }
    if (unlinkat(source.directory.fd, source.name.c_str(), 0) == 0) return Outcome::moved;
    const int error = errno;
    unlinkat(destination.directory.fd, destination.name.c_str(), 0);
    errno = error;
    return Outcome::failed;
}

// The new name reserved by creating it exclusively (which fails when the
// name is taken, also when a file system that ignores case holds it in
// another case), and the file then renamed over its own reservation.
//
// No accident can replace a file: the name was free when the reservation took
// it, and only the empty reservation is ever renamed over. Between the two
// steps, someone who may delete files in the root could remove the
// reservation and put a file of their own there, which the rename would then
// replace: only a file they could have deleted anyway. A run killed between
// the two steps leaves the reservation under the new name, the file still
// where it was. The caller is told before each reservation is made (a
// journal records its name and mark), and the reservation then holds the
// mark, so that undo can tell it from a file of the user's, even once the
// file system, mounted again, gives it another inode number.
//
// The reservation is closed before the rename: libfuse hides a file that is
// renamed over while open (a ".fuse_hidden" rename, and its removal at the
// close), which costs FAT through FUSE five times the move. So its identity
// is read before the close, for the failure's clean-up: a reservation is
// removed only while it is still the one this run made.
//
// Without its identity, or its mark, the reservation is never renamed over:
// the move fails, and the name goes again if it holds a regular file of this
// user's with one name and no more than the mark, which no other user can
// have made meanwhile.
Outcome move_by_reservation(const Entry& source, const Entry& destination,
                            const MakingName& making_name) {
    if (making_name && !making_name(MadeName::reservation, 0)) return Outcome::failed;
    const int reservation = openat(destination.directory.fd, destination.name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (reservation < 0) return Outcome::failed;
    const std::string_view mark = making_name ? std::string_view(reservation_mark()) : std::string_view();
    const auto size = static_cast<off_t>(mark.size());
    // A card too full for the mark's few bytes still takes an empty
    // reservation, which needs no room: undo of a run killed right there
    // cannot tell it from a file of the user's, and says so.
    bool ready = mark.empty() || write(reservation, mark.data(), mark.size()) == static_cast<ssize_t>(size) ||
                 ftruncate(reservation, 0) == 0;
    int error = errno;
    struct stat made {};
    const bool known = fstat(reservation, &made) == 0;
    if (ready && !known) error = errno;
    ready = ready && known;
    close(reservation);
    if (ready && renameat(source.directory.fd, source.name.c_str(), destination.directory.fd,
                          destination.name.c_str()) == 0) {
        return Outcome::moved;
    }
    if (ready) error = errno;
    struct stat there {};
    if (fresh_status(destination.directory.fd, destination.name.c_str(), there) &&
        S_ISREG(there.st_mode) && there.st_size <= size &&
        (known ? there.st_dev == made.st_dev && there.st_ino == made.st_ino
               : there.st_uid == geteuid() && there.st_nlink == 1)) {
        unlinkat(destination.directory.fd, destination.name.c_str(), 0);
    }
    errno = error;
    return Outcome::failed;
}

enum class MoveWay { flag, link, reservation };

// The way of this run: the first that the file system does not refuse.
// Every move of a run lands in the same root, on one file system (a rename
// never crosses one), so the way is found on the first move and kept:
//
//   file system                                       way
//   ext4, xfs, btrfs, tmpfs; FAT, exFAT (kernel)      the flag
//   NFS, sshfs, bindfs, NTFS through ntfs-3g          the link (no flag)
//   FAT, exFAT through FUSE, rclone, s3fs             the reservation (no flag, no hard links)
MoveWay way = MoveWay::flag;

MoveWay next_way(MoveWay refused) { return refused == MoveWay::flag ? MoveWay::link : MoveWay::reservation; }

Outcome move_by(MoveWay chosen, const Entry& source, const Entry& destination,
                const MakingName& making_name) {
    switch (chosen) {
        case MoveWay::flag: return move_by_flag(source, destination);
        case MoveWay::link: return move_by_link(source, destination, making_name);
        case MoveWay::reservation: break;
    }
    return move_by_reservation(source, destination, making_name);
}

std::string new_mark() {
    std::array<unsigned char, 16> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // No randomness to be had: the clock and the process, which still
        // tell this run's reservations from another's.
        const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        const auto pid = static_cast<std::uint64_t>(getpid());
        for (std::size_t i = 0; i < 8; ++i) {
            random[i] = static_cast<unsigned char>(now >> (8 * i));
            random[8 + i] = static_cast<unsigned char>(pid >> (8 * i));
        }
    }
    std::string mark;
    for (const unsigned char byte : random) {
        mark += "0123456789abcdef"[byte >> 4];
        mark += "0123456789abcdef"[byte & 15];
    }
    return mark;
}

}  // namespace

bool move_file_no_replace(const Entry& source, const Entry& destination,
                          const MakingName& making_name) {
    Outcome outcome = move_by(way, source, destination, making_name);
    // The reservation, the last way, is never refused.
    while (outcome == Outcome::refused) {
        way = next_way(way);
        outcome = move_by(way, source, destination, making_name);
    }
    return outcome == Outcome::moved;
}

const std::string& reservation_mark() {
    static const std::string mark = new_mark();
    return mark;
}

bool holds_mark(const Entry& entry, std::string_view mark) {
    const int fd = openat(entry.directory.fd, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    std::array<char, 64> read_back{};
    const bool holds = fresh_status(fd, "", status) && S_ISREG(status.st_mode) &&
                       status.st_size == static_cast<off_t>(mark.size()) && mark.size() <= read_back.size() &&
                       pread(fd, read_back.data(), mark.size(), 0) == static_cast<ssize_t>(mark.size()) &&
                       std::string_view(read_back.data(), mark.size()) == mark;
    close(fd);
    return holds;
}

// File systems known to rename with the no-replace flag: a stopped move
// leaves no reservation there. Any other may: FUSE above all, and network
// shares (NFS, SMB), which refuse the flag and may refuse hard links too,
// as the file system they share does (a FAT drive).
bool may_reserve_names(const DirectoryState& directory) {
    struct statfs status {};
    if (fstatfs(directory.fd, &status) != 0) return true;
    constexpr unsigned long exfat_magic = 0x2011BAB0;
    constexpr unsigned long f2fs_magic = 0xF2F52010;
    constexpr unsigned long xfs_magic = 0x58465342;
    switch (static_cast<unsigned long>(status.f_type)) {
        case EXT4_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case MSDOS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case exfat_magic:
        case f2fs_magic:
        case xfs_magic: return false;
        default: return true;
    }
}

bool refuses_new_name(const std::string& /*name*/) { return false; }

bool is_reservation(const Entry& entry, const FileIdentity& made) {
    struct stat status {};
    return fresh_status(entry.directory.fd, entry.name.c_str(), status) &&
           S_ISREG(status.st_mode) && status.st_size == 0 && static_cast<std::uint64_t>(status.st_dev) == made.device &&
           static_cast<std::uint64_t>(status.st_ino) == made.inode;
}

bool is_second_name(const Entry& extra, const Entry& kept, std::uint64_t names_before) {
    struct stat extra_status {};
    struct stat kept_status {};
    return fresh_status(extra.directory.fd, extra.name.c_str(), extra_status) &&
           fresh_status(kept.directory.fd, kept.name.c_str(), kept_status) &&
           extra_status.st_dev == kept_status.st_dev && extra_status.st_ino == kept_status.st_ino &&
           !S_ISDIR(extra_status.st_mode) &&
           (names_before == 0 || static_cast<std::uint64_t>(kept_status.st_nlink) == names_before + 1);
}

bool is_empty_file(const Entry& entry) {
    struct stat status {};
    return fresh_status(entry.directory.fd, entry.name.c_str(), status) &&
           S_ISREG(status.st_mode) && status.st_size == 0;
}

bool remove_file_name(const Entry& entry) { return unlinkat(entry.directory.fd, entry.name.c_str(), 0) == 0; }

}  // namespace platform
