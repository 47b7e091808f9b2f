// Each directory is asked for once, by a stat of its path: a link to one
// (a home reached through /home -> /data/home, /bin -> usr/bin) is the
// directory it leads to, and a path that does not exist here matches
// nothing. A machine may list thousands of accounts: each costs one look-up
// of its home's name and no more, and the folders above the homes, which
// most homes share, are asked for once each.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/handles_posix.h"
#include "platform/protected_roots.h"

namespace platform {

namespace {

// The open root, to which each directory found by path is compared.
class Root {
public:
    explicit Root(const struct stat& opened) : opened_(opened) {}
    bool is(const struct stat& found) const {
        return S_ISDIR(found.st_mode) && found.st_dev == opened_.st_dev && found.st_ino == opened_.st_ino;
    }
    // Whether the directory at `path`, a link there followed, is the root.
    bool is_at(const std::string& path) const {
        struct stat found {};
        return stat(path.c_str(), &found) == 0 && is(found);
    }

private:
    struct stat opened_;
};

// The folder that holds `path`, as its path names it: "/home" for
// "/home/alice/", and nothing for "/alice", whose folder is the top, refused
// on its own.
std::string folder_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t last = path.find_last_of('/');
    if (last == std::string_view::npos || last == 0) return "";
    std::string_view folder = path.substr(0, last);
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return folder == "/" ? "" : std::string(folder);
}

// Whether no name of `path` is "." or "..": then the folder its path names
// is the one that holds it, or a link to that one.
bool is_plain(std::string_view path) {
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (name == "." || name == "..") return false;
        start = end + 1;
    }
    return true;
}

// `path` with every link followed and every "." and ".." read; empty when
// it leads nowhere.
std::string real_path(const std::string& path) {
    char* const real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string text(real);
    std::free(real);
    return text;
}

// The homes met so far, each asked for once, and the folders that hold
// them. Most homes share a folder (/home): from its second home on, the
// folder is opened once and each home in it asked for by its name there,
// so that the system looks up one name per account, not the whole path.
class Homes {
public:
    explicit Homes(const Root& root) : root_(root) {}
    ~Homes() {
        for (const auto& [path, folder] : folders_) {
            if (folder.fd >= 0) close(folder.fd);
        }
    }
    Homes(const Homes&) = delete;
    Homes& operator=(const Homes&) = delete;

    // Whether `home` is the root. A home that is no directory here
    // (/nonexistent, /dev/null) is none; a relative or empty one names
    // nothing anyone could mean: "." would make the working folder a home.
    bool are_root(const char* home) {
        if (home == nullptr || home[0] != '/') return false;
        std::string_view path = home;
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path == "/" || !seen_.emplace(path).second) return false;
        if (!is_plain(path)) {
            // Spelled with ".." ("/tmp/.." is "/"): it lies where its real
            // path says.
            struct stat found {};
            const std::string whole(path);
            if (stat(whole.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) return false;
            add_folder(folder_of(real_path(whole)));
            return root_.is(found);
        }
        const std::size_t last = path.find_last_of('/');
        // "" for "/": the top holds no home that counts, but is where one
        // is looked up.
        Folder& folder = folders_[std::string(path.substr(0, last))];
        const std::string name(path.substr(last + 1));
        struct stat found {};
        if (!look_up(folder, path, name, found, AT_SYMLINK_NOFOLLOW)) return false;
        if (S_ISLNK(found.st_mode)) {
            // A link (/home/alice -> /data/alice): the folder it leads to
            // holds the home, and so does the link's own.
            if (!look_up(folder, path, name, found, 0) || !S_ISDIR(found.st_mode)) return false;
            add_folder(folder_of(real_path(std::string(path))));
        } else if (!S_ISDIR(found.st_mode)) {
            return false;
        }
        folder.holds_a_home = true;
        return root_.is(found);
    }

    // A folder of homes, which may hold none yet.
    void add_folder(std::string folder) {
        if (!folder.empty()) other_folders_.insert(std::move(folder));
    }

    // Whether the root is a folder above one of the homes met, at any
    // depth, below the top. A link among them (/home -> /data/home) is read
    // as where it leads, so that /data holds the homes too.
    bool hold_root() const {
        std::unordered_set<std::string> asked;
        const auto asks = [&](const std::string& folder) {
            for (std::string above = real_path(folder); !above.empty(); above = folder_of(above)) {
                // Asked before, and every folder above it with it.
                if (!asked.insert(above).second) break;
                if (root_.is_at(above)) return true;
            }
            return false;
        };
        for (const auto& [path, folder] : folders_) {
            if (folder.holds_a_home && !path.empty() && asks(path)) return true;
        }
        for (const std::string& path : other_folders_) {
            if (asks(path)) return true;
        }
        return false;
    }

private:
    struct Folder {
        int homes_asked = 0;
        int fd = -1;  // opened at its second home
        bool holds_a_home = false;
    };

    // The home `path`, which is `name` in `folder`, asked for with `flags`
    // (AT_SYMLINK_NOFOLLOW or not): by its whole path for a folder's first
    // home, by its name in the opened folder from the second on. Few
    // folders stay open, whatever the accounts.
    bool look_up(Folder& folder, std::string_view path, const std::string& name, struct stat& found, int flags) {
        if (folder.fd < 0 && folder.homes_asked > 0 && opened_ < most_open) {
            const std::string folder_path(path.substr(0, path.size() - name.size()));
            folder.fd = open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder.fd >= 0) ++opened_;
        }
        ++folder.homes_asked;
        if (folder.fd >= 0) return fstatat(folder.fd, name.c_str(), &found, flags) == 0;
        return fstatat(AT_FDCWD, std::string(path).c_str(), &found, flags) == 0;
    }

    static constexpr int most_open = 64;
    const Root& root_;
    std::unordered_set<std::string> seen_;
    std::unordered_map<std::string, Folder> folders_;
    std::unordered_set<std::string> other_folders_;
    int opened_ = 0;
};

// The home of the account `entry` names, if any.
std::string home_of(const passwd* entry) { return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : ""; }

// The homes of whoever runs the program: $HOME and the account's own, and
// under sudo (or doas, or pkexec), where both are root's, the home of
// whoever typed the command.
std::vector<std::string> own_homes() {
    std::vector<std::string> homes;
    if (const char* home = std::getenv("HOME")) homes.emplace_back(home);
    homes.push_back(home_of(getpwuid(geteuid())));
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
    return homes;
}

// Whether the root is the home of an account in the password database,
// read once, whole.
bool an_account_home_is_root(Homes& homes) {
    bool found = false;
    setpwent();
    while (const passwd* entry = getpwent()) {
        if (homes.are_root(entry->pw_dir)) {
            found = true;
            break;
        }
    }
    endpwent();
    return found;
}

// The system's own directories. The libraries' folders are named, not found
// by listing "/", which would refuse a folder of anyone's that happens to
// start with "lib" (/library) and cost a read of "/" on every run.
constexpr const char* system_directories[] = {"/bin",  "/boot", "/dev",  "/etc",   "/opt",  "/proc",  "/root",
                                              "/run",  "/sbin", "/srv",  "/sys",   "/usr",  "/var",   "/lib",
                                              "/lib32", "/lib64", "/libx32", "/libexec"};

// The path of the running program's file, as the system names it; empty
// when it cannot be read or names another file now (the program replaced
// or removed since it started, or out of reach of this process's "/").
std::string program_path() {
    const char* const self = "/proc/self/exe";
    struct stat running {};
    if (stat(self, &running) != 0) return "";
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink(self, path.data(), path.size());
        if (length < 0) return "";
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    struct stat named {};
    if (stat(path.c_str(), &named) != 0 || named.st_dev != running.st_dev || named.st_ino != running.st_ino) return "";
    return path;
}

// Whether the program lies below the root, at any depth: flattened, it
// would be moved out of the folder it was installed in, and whatever
// starts it there (a file manager's action, undo) would find it no more.
bool holds_program(const Root& root) {
    for (std::string above = folder_of(program_path()); !above.empty(); above = folder_of(above)) {
        if (root.is_at(above)) return true;
    }
    return false;
}

}  // namespace

std::optional<ProtectedKind> protected_kind_of(const DirectoryState& root) {
    struct stat opened {};
    if (fstat(root.fd, &opened) != 0) return std::nullopt;
    const Root is_root(opened);
    Homes homes(is_root);
    for (const std::string& home : own_homes()) {
        if (homes.are_root(home.c_str())) return ProtectedKind::home;
    }
    for (const char* directory : system_directories) {
        if (is_root.is_at(directory)) return ProtectedKind::system;
    }
    if (an_account_home_is_root(homes)) return ProtectedKind::home;
    homes.add_folder("/home");
    homes.add_folder("/Users");
    if (homes.hold_root()) return ProtectedKind::homes;
    if (holds_program(is_root)) return ProtectedKind::program;
    return std::nullopt;
}

}  // namespace platform
