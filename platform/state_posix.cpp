#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

std::string user_state_folder(std::string& reason) {
    // A relative value is to be ignored, as the base directory rules say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && is_plain_absolute(state) && is_own(state)) {
        return state;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && is_plain_absolute(home) && is_own(home)) {
        return below_home(home);
    }
    const passwd* account = getpwuid(geteuid());
    if (account == nullptr || account->pw_dir == nullptr || !is_plain_absolute(account->pw_dir)) {
        reason = "neither XDG_STATE_HOME nor HOME names a folder of this user's";
        return {};
    }
    return below_home(account->pw_dir);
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
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
