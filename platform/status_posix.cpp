/*
 * Both public calls go through fresh, which tries statx first and copies its answer into a struct
 * stat, so callers compare one shape whichever call answered.
 */
#include "platform/status_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace platform {

namespace {

// statx's answer in the shape of stat's, for the callers that compare.
void as_stat(const struct statx& fresh, struct stat& status) {
    // Zeroed first, so the fields not copied here, such as the times, read as 0.
    status = {};
    status.st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
    status.st_ino = fresh.stx_ino;
    status.st_mode = fresh.stx_mode;
    status.st_nlink = fresh.stx_nlink;
    status.st_uid = fresh.stx_uid;
    status.st_gid = fresh.stx_gid;
    status.st_size = static_cast<off_t>(fresh.stx_size);
}

bool fresh(int fd, const char* name, int flags, struct stat& status) {
    struct statx answer {};
    if (statx(fd, name, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &answer) == 0) {
        as_stat(answer, status);
        return true;
    }
    // Any other failure, ENOENT for one, is the answer; only a kernel without statx falls back.
    if (errno != ENOSYS) return false;
    return fstatat(fd, name, &status, flags) == 0;
}

}  // namespace

bool fresh_status(int fd, const char* name, struct stat& status) {
    return fresh(fd, name, name[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW, status);
}

bool fresh_status_of_path(const char* path, struct stat& status) { return fresh(AT_FDCWD, path, 0, status); }

}  // namespace platform
