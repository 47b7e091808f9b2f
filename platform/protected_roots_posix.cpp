// Each directory is asked for once, by a stat of its path: a link to one
// (a home reached through /home -> /data/home, /bin -> usr/bin) is the
// directory it leads to, and a path that does not exist here matches
// nothing.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles_posix.h"
#include "platform/protected_roots.h"

namespace platform {

namespace {

// A relative or empty $HOME names nothing anyone could mean: "." would
// make the working folder a home.
void add(std::vector<ProtectedRoot>& roots, const std::string& path, ProtectedKind kind) {
    if (!path.starts_with('/')) return;
    const bool known = std::any_of(roots.begin(), roots.end(), [&](const ProtectedRoot& root) { return root.path == path; });
    if (!known) roots.push_back({path, kind});
}

// The home of the account `entry` names, if any.
std::string home_of(const passwd* entry) { return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : ""; }

// The folder that holds `home`, as its path names it: "/home" for
// "/home/alice/", and nothing for "/alice", whose folder is the top, refused
// on its own.
std::string folder_of_home(std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    const std::size_t last = home.find_last_of('/');
    if (last == std::string_view::npos || last == 0) return "";
    std::string_view folder = home.substr(0, last);
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return folder == "/" ? "" : std::string(folder);
}

// The libraries' folders systems have: named, not found by listing "/",
// which would refuse a folder of anyone's that happens to start with "lib"
// (/library) and cost a read of "/" on every run.
constexpr const char* library_directories[] = {"/lib", "/lib32", "/lib64", "/libx32", "/libexec"};

}  // namespace

std::vector<ProtectedRoot> protected_roots() {
    std::vector<std::string> homes;
    if (const char* home = std::getenv("HOME")) homes.emplace_back(home);
    homes.push_back(home_of(getpwuid(geteuid())));
    // Under sudo (or doas), $HOME and the account are root's: the home at
    // risk is also the one of whoever typed the command.
    for (const char* variable : {"SUDO_USER", "DOAS_USER"}) {
        if (const char* user = std::getenv(variable); user != nullptr && *user != '\0') {
            homes.push_back(home_of(getpwnam(user)));
        }
    }
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
        const char* uid = std::getenv(variable);
        if (uid == nullptr || *uid == '\0') continue;
        char* end = nullptr;
        errno = 0;
        const unsigned long number = std::strtoul(uid, &end, 10);
        if (errno == 0 && *end == '\0' && number == static_cast<uid_t>(number)) {
            homes.push_back(home_of(getpwuid(static_cast<uid_t>(number))));
        }
    }

    std::vector<ProtectedRoot> roots;
    for (const std::string& home : homes) add(roots, home, ProtectedKind::home);
    for (const std::string& home : homes) add(roots, folder_of_home(home), ProtectedKind::homes);
    for (const char* folder : {"/home", "/Users"}) add(roots, folder, ProtectedKind::homes);
    for (const char* system : {"/bin", "/boot", "/dev", "/etc", "/opt", "/proc", "/root", "/run", "/sbin", "/srv",
                               "/sys", "/usr", "/var"}) {
        add(roots, system, ProtectedKind::system);
    }
    for (const char* library : library_directories) add(roots, library, ProtectedKind::system);
    return roots;
}

const ProtectedRoot* protected_root_of(const DirectoryState& root, const std::vector<ProtectedRoot>& roots) {
    struct stat opened {};
    if (fstat(root.fd, &opened) != 0) return nullptr;
    for (const ProtectedRoot& candidate : roots) {
        struct stat named {};
        if (stat(candidate.path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace platform
