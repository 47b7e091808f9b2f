#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root_record.h"
#include "platform/state.h"
#include "platform/status_posix.h"

namespace platform {

namespace {

// Whether `path` is absolute and has no "." or ".." part: a folder made
// along it is made where it says, not somewhere a ".." leads once an
// earlier part is made.
bool is_plain_absolute(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Whether this user owns the nearest folder of `path` that is there: under
// sudo -E, HOME and XDG_STATE_HOME are another user's, and folders root
// made there would be root's, locking their owner out of them.
bool is_own(std::string path) {
    for (;;) {
        struct stat status {};
        if (stat(path.c_str(), &status) == 0) return status.st_uid == geteuid();
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/") return false;
        path.resize(slash == 0 ? 1 : slash);
    }
}

std::string below_home(std::string home) {
    if (home.back() != '/') home += '/';
    return home + ".local/state";
}

}  // namespace

std::string user_state_folder(std::string& reason, std::string& checked_from) {
    // A relative value is to be ignored, as the base directory rules say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && is_plain_absolute(state) && is_own(state)) {
        checked_from = state;
        return state;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && is_plain_absolute(home) && is_own(home)) {
        checked_from = home;
        return below_home(home);
    }
    const passwd* account = getpwuid(geteuid());
    if (account == nullptr || account->pw_dir == nullptr || !is_plain_absolute(account->pw_dir)) {
        reason = "neither XDG_STATE_HOME nor HOME names a folder of this user's";
        return {};
    }
    checked_from = account->pw_dir;
    return below_home(account->pw_dir);
}

namespace {

std::string mode_of(const struct stat& status) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return mode;
}

bool is_trusted_owner(uid_t owner) { return owner == geteuid() || owner == 0; }

// The nearest folder of `path` that is there, `path` itself if it is.
std::string nearest_there(std::string path) {
    struct stat status {};
    while (stat(path.c_str(), &status) != 0 && path != "/") {
        const std::size_t slash = path.find_last_of('/');
        path.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
    }
    return path;
}

// Why someone else could change what the folder `folder` holds, by name:
// it is another user's than this one's or root's, or others may write in
// it (a shared folder with the sticky bit lets no one take out or replace
// what is not theirs: only `next`, its entry on the way, must be this
// user's or root's then). Empty when no one else can.
std::string unsafe_above(const std::string& folder, const std::string& next) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) return {};
    if (!is_trusted_owner(status.st_uid)) {
        return folder + " belongs to another user (uid " + std::to_string(status.st_uid) +
               "): the journal folder must be this user's alone";
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
    struct stat entry {};
    if ((status.st_mode & S_ISVTX) != 0 && !next.empty() && lstat(next.c_str(), &entry) == 0 &&
        is_trusted_owner(entry.st_uid)) {
        return {};
    }
    return "other users may write in " + folder + " (mode " + mode_of(status) + ")";
}

// The folders of `path` from the top down: "/", "/a", "/a/b"...
std::vector<std::string> folders_down_to(const std::string& path) {
    std::vector<std::string> folders = {"/"};
    for (std::size_t slash = path.find('/', 1); path.size() > 1; slash = path.find('/', slash + 1)) {
        folders.push_back(path.substr(0, slash));
        if (slash == std::string::npos) break;
    }
    return folders;
}

std::string resolved(const std::string& path) { return resolved_directory(path); }

}  // namespace

std::string untrusted_folders(const std::string& from, const std::string& path) {
    // Every folder on the way, as the system finds it (links resolved),
    // from the top: no one else may change what any of them leads to.
    const std::string real = resolved(nearest_there(path));
    if (!real.empty()) {
        const std::vector<std::string> chain = folders_down_to(real);
        for (std::size_t at = 0; at < chain.size(); ++at) {
            const std::string next = at + 1 < chain.size() ? chain[at + 1] : "";
            if (std::string why = unsafe_above(chain[at], next); !why.empty()) return why;
        }
    }
    // A link on the way, as the path spells it, is read where it is: it
    // must be this user's or root's, in a folder no one else may write in.
    for (const std::string& prefix : folders_down_to(path)) {
        struct stat status {};
        if (lstat(prefix.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) continue;
        if (!is_trusted_owner(status.st_uid)) {
            return prefix + " is a link of another user's (uid " + std::to_string(status.st_uid) +
                   "): the journal folder must be this user's alone";
        }
        const std::size_t slash = prefix.find_last_of('/');
        const std::string above = resolved(prefix.substr(0, slash == 0 ? 1 : slash));
        if (std::string why = unsafe_above(above.empty() ? "/" : above, prefix); !why.empty()) return why;
    }
    // From `from` down, each the user's own, and writable by no one else;
    // the journal folder open to no one else. (Where `from` is not there
    // yet, the folder it is to be made in was weighed above, as every
    // folder on the way is.)
    std::vector<std::string> folders = {from};
    if (path.size() > from.size() && path.starts_with(from)) {
        for (std::size_t slash = path.find('/', from.size() + 1);; slash = path.find('/', slash + 1)) {
            folders.push_back(path.substr(0, slash));
            if (slash == std::string::npos) break;
        }
    }
    for (const std::string& folder : folders) {
        struct stat status {};
        if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (status.st_uid != geteuid()) {
            return folder + " belongs to another user (uid " + std::to_string(status.st_uid) +
                   "): the journal folder must be this user's alone";
        }
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return "other users may write in " + folder + " (mode " + mode_of(status) + ")";
        }
        if (folder == path && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            return "other users may open it (mode " + mode_of(status) + "); chmod 700 " + folder +
                   " makes it this user's alone";
        }
    }
    return {};
}

const char* journal_folder_described() { return "$XDG_STATE_HOME/flatten, else ~/.local/state/flatten"; }

bool make_private_folders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!folder.empty() && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool could_make_private_folders(const std::string& path) {
    // Where the first missing folder would be made, or the file.
    std::string above = path.starts_with('/') ? "/" : ".";
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat status {};
        if (stat(folder.c_str(), &status) != 0) {
            if (errno != ENOENT) return false;
            // A link to nothing holds the name: the making finds nothing
            // there once it is told the name is taken.
            if (lstat(folder.c_str(), &status) == 0) {
                errno = ENOENT;
                return false;
            }
            break;
        }
        if (!S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        above = folder;
        if (slash == std::string::npos) break;
    }
    // As the system would judge a mkdir or a new file there, read-only
    // file systems included.
    return faccessat(AT_FDCWD, above.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool list_folder(const std::string& path, std::vector<std::string>& names) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return false;
    errno = 0;
    while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
    const bool ok = errno == 0;
    closedir(folder);
    return ok;
}

bool remove_unless_held(const std::string& path) {
    // Never waiting: a FIFO put there opens at once.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Held while it is removed: a run cannot start writing it meanwhile.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = free && unlink(path.c_str()) == 0;
    const int error = errno;
    close(fd);
    errno = free ? error : EBUSY;
    return removed;
}

bool is_held(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second name, which is never made
    // over a file, then the first removed.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    return unlink(from.c_str()) == 0;
}

bool directory_identity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (!fresh_status_of_path(path.c_str(), status)) return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
}

}  // namespace platform
