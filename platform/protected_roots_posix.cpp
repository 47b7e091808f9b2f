// Each directory is compared with the open root by what it is (device and
// inode), never by how its path is spelled: a link to one (a home reached
// through /home -> /data/home, /bin -> usr/bin) is the directory it leads
// to, and a path that does not exist here matches nothing.
//
// A machine may list thousands of accounts, and the check comes before
// every run: a system call for each home would cost more than the rest of
// the start. Most homes share a folder (/home), so such a folder is listed
// once, and each home in it is asked for only when its entry says it may be
// the root: see Homes::list. The folders above the homes, few whatever the
// accounts, are each asked for by identity.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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

// The last name of the path the kernel keeps for the open directory `fd`,
// once that path is seen to lead to it; empty without /proc, or for a
// directory removed or out of reach of this process's "/".
std::string kernel_name(int fd, const struct stat& opened) {
    std::string path(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') return "";
    path.resize(static_cast<std::size_t>(length));
    struct stat there {};
    if (stat(path.c_str(), &there) != 0 || there.st_dev != opened.st_dev || there.st_ino != opened.st_ino) return "";
    return path.substr(path.find_last_of('/') + 1);
}

// The open root, to which each directory found by path is compared.
class Root {
public:
    Root(int fd, const struct stat& opened) : fd_(fd), opened_(opened) {}
    bool is(const struct stat& found) const {
        return S_ISDIR(found.st_mode) && found.st_dev == opened_.st_dev && found.st_ino == opened_.st_ino;
    }
    // Whether the directory at `path`, a link there followed, is the root.
    bool is_at(const std::string& path) const {
        struct stat found {};
        return stat(path.c_str(), &found) == 0 && is(found);
    }
    // Whether a directory whose entry in its folder gives `inode` may be the
    // root: the number an entry gives is its directory's own, except for a
    // mount point (the number of the directory it covers).
    bool may_be(ino_t inode) const { return inode == opened_.st_ino; }
    // The root's own name, the last of its path with no link in it; empty
    // where it cannot be told. Read when first needed: a machine with few
    // accounts never needs it.
    const std::string& name() const {
        if (!name_) name_ = kernel_name(fd_, opened_);
        return *name_;
    }

private:
    int fd_;
    struct stat opened_;
    mutable std::optional<std::string> name_;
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

// `path`, an absolute one, with no slash doubled or at its end, so that
// homes spelled apart ("/home//alice/") fall in one folder under one name;
// written into `tidied` only when it changes. `dotted` tells whether a name
// is "." or "..": such a path is read whole, its folder being whatever
// its real path says.
std::string_view tidy(std::string_view path, std::string& tidied, bool& dotted) {
    dotted = false;
    // Most homes are written plainly: two quick searches tell.
    if (path.size() > 1 && path.back() != '/' && path.find("//") == std::string_view::npos &&
        path.find("/.") == std::string_view::npos) {
        return path;
    }
    bool changes = false;
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (name.empty()) changes = true;
        if (name == "." || name == "..") dotted = true;
        start = end + 1;
    }
    if (!changes) return path;
    tidied.clear();
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            tidied.push_back('/');
            tidied.append(path.data() + start, end - start);
        }
        start = end + 1;
    }
    if (tidied.empty()) tidied.push_back('/');
    return tidied;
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

// A descriptor closed when it goes.
struct Descriptor {
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// The names of the homes kept in one folder. Thousands may be kept, and a
// set would cost more to fill than the rest of the check: they are written
// end to end, and asked for by a search through them, until one folder is
// asked for so often (many of its homes links) that a set pays.
class HomeNames {
public:
    void add(std::string_view name) {
        text_.append(name);
        text_.push_back('\0');
        ++count_;
    }
    std::size_t size() const { return count_; }

    bool contains(std::string_view name) {
        if (set_.empty() && searches_ < most_searches) {
            ++searches_;
            std::string bracketed(1, '\0');
            bracketed.append(name).push_back('\0');
            return text_.find(bracketed) != std::string::npos;
        }
        return distinct().contains(name);
    }

    // Each name once.
    const std::unordered_set<std::string_view>& distinct() {
        if (set_.empty()) {
            for (std::size_t start = 1; start < text_.size();) {
                const std::size_t end = text_.find('\0', start);
                set_.emplace(std::string_view(text_).substr(start, end - start));
                start = end + 1;
            }
        }
        return set_;
    }

private:
    static constexpr int most_searches = 8;
    std::string text_ = std::string(1, '\0');  // "\0alice\0bob\0": each name between two
    std::size_t count_ = 0;
    int searches_ = 0;
    std::unordered_set<std::string_view> set_;  // of text_, which no longer changes once it is made
};

// The homes, and the folders that hold them. A home is asked for by its
// path at once (the few of whoever runs the program), or kept with the
// others of its folder (the password database's) and asked for with them.
class Homes {
public:
    explicit Homes(const Root& root) : root_(root) {}
    Homes(const Homes&) = delete;
    Homes& operator=(const Homes&) = delete;

    // Whether `home` is the root. A home that is no directory here
    // (/nonexistent, /dev/null) is none; a relative or empty one names
    // nothing anyone could mean: "." would make the working folder a home.
    bool is_root(const char* home) {
        std::string tidied;
        bool dotted = false;
        if (home == nullptr || home[0] != '/') return false;
        const std::string path(tidy(home, tidied, dotted));
        if (path == "/") return false;
        if (dotted) return is_root_read_whole(path);
        return ask(AT_FDCWD, path, path, folders_[folder_of(path)]);
    }

    // Keeps `home` to be asked for by are_root, with the others of its
    // folder. Only the names of the homes are kept, once each.
    void keep(const char* home) {
        if (home == nullptr || home[0] != '/') return;
        bool dotted = false;
        const std::string_view path = tidy(home, tidied_, dotted);
        if (path == "/") return;
        if (dotted) {
            dotted_.emplace_back(path);
            return;
        }
        const std::size_t last = path.find_last_of('/');
        // Consecutive accounts mostly share a folder: it is found again
        // without a look-up.
        const std::string_view folder = path.substr(0, last);
        if (last_ == nullptr || last_->first != folder) last_ = &*folders_.try_emplace(std::string(folder)).first;
        last_->second.homes.add(path.substr(last + 1));
    }

    // Whether one of the homes kept is the root.
    bool are_root() {
        for (const std::string& path : dotted_) {
            if (is_root_read_whole(path)) return true;
        }
        for (auto& [path, folder] : folders_) {
            if (folder.homes.size() > 0 && in_folder_are_root(path, folder)) return true;
        }
        return false;
    }

    // A folder of homes, which may hold none yet.
    void add_folder(std::string folder) {
        if (!folder.empty()) other_folders_.insert(std::move(folder));
    }

    // Whether the root is a folder above one of the homes met, at any
    // depth, below the top. A link among them (/home -> /data/home) is read
    // as where it leads, so that /data holds the homes too. Asked for by
    // identity: the same folder reached by another path (a bind mount of
    // /home) is refused too.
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
    // A folder of homes, by its path as the homes name it ("" for "/").
    struct Folder {
        HomeNames homes;  // the names of its homes kept
        bool holds_a_home = false;
    };

    // Fewer homes than this in a folder are asked for one by one: listing
    // it would cost as many calls, and the folder may be large (/, /var).
    static constexpr std::size_t fewest_listed = 8;

    // Whether the home `path`, which is `name` in the folder `at` (or its
    // whole path, with AT_FDCWD), is the root. A link (/home/alice ->
    // /data/alice) is asked for where it leads, and the folder it leads to
    // holds the home too, as does the link's own.
    bool ask(int at, const std::string& name, const std::string& path, Folder& folder) {
        struct stat found {};
        if (fstatat(at, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISLNK(found.st_mode)) {
            if (fstatat(at, name.c_str(), &found, 0) != 0 || !S_ISDIR(found.st_mode)) return false;
            add_folder(folder_of(real_path(path)));
        } else if (!S_ISDIR(found.st_mode)) {
            return false;
        }
        folder.holds_a_home = true;
        return root_.is(found);
    }

    // Whether the home `path`, spelled with "." or ".." ("/tmp/.." is "/"),
    // is the root: it lies where its real path says.
    bool is_root_read_whole(const std::string& path) {
        struct stat found {};
        if (stat(path.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) return false;
        add_folder(folder_of(real_path(path)));
        return root_.is(found);
    }

    // Whether one of the homes kept in the folder at `path` is the root.
    bool in_folder_are_root(const std::string& path, Folder& folder) {
        const std::string prefix = path + "/";
        if (folder.homes.size() >= fewest_listed && !root_.name().empty()) {
            const Descriptor listed(open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            // No folder there, no home in it.
            if (listed.fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
            // Read to the end, or unreadable (a folder of homes only its
            // owner may list): then asked for one by one.
            bool whole = false;
            if (listed.fd >= 0 && list(listed.fd, prefix, folder, whole)) return true;
            if (whole) return false;
        }
        for (const std::string_view name : folder.homes.distinct()) {
            const std::string home = prefix + std::string(name);
            if (ask(AT_FDCWD, home, home, folder)) return true;
        }
        return false;
    }

    // Whether one of the homes kept in the open folder `fd`, whose path is
    // `prefix` less its slash, is the root, told from one listing of it,
    // which `whole` says was read to its end. A home is asked for only
    // where the listing leaves it open:
    // - whose entry gives the root's inode number: the root, or a directory
    //   on another device with the same number, told apart by a look;
    // - a link, or a home of a type the file system does not say while
    //   listing, asked for as any home is;
    // - named as the root is: it may be a mount point (a home of its own
    //   file system, or bound from elsewhere), whose entry gives the
    //   number of the directory it covers, not its own.
    // Every other home is a directory that is not the root, or no
    // directory, or not there; the folder holds a home when one is a
    // directory. What is left unseen: a home that is a mount point, reached
    // as the root by another path with another last name (the same file
    // system mounted twice, a bind mount of it elsewhere); and on a file
    // system whose listings give other numbers than its files (some
    // overlay and FUSE ones), a home reached as the root by another path
    // with another last name. Either needs the root named otherwise than
    // by the home it is; a folder of homes is asked for by identity
    // whatever its path (hold_root).
    bool list(int fd, const std::string& prefix, Folder& folder, bool& whole) {
        const std::string& root_name = root_.name();
        if (folder.homes.contains(root_name) && ask(fd, root_name, prefix + root_name, folder)) return true;
        constexpr std::size_t buffer_size = 64 * 1024;
        const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
        for (;;) {
            const ssize_t got = getdents64(fd, buffer.get(), buffer_size);
            if (got < 0) return false;
            if (got == 0) break;
            for (std::size_t next = 0; next < static_cast<std::size_t>(got);) {
                // The kernel's record: inode, offset, record length, type, name.
                const char* record = buffer.get() + next;
                unsigned short length = 0;
                ino64_t inode = 0;
                unsigned char type = DT_UNKNOWN;
                std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
                std::memcpy(&inode, record + offsetof(dirent64, d_ino), sizeof inode);
                std::memcpy(&type, record + offsetof(dirent64, d_type), sizeof type);
                const char* text = record + offsetof(dirent64, d_name);
                const std::string_view name(text, strnlen(text, length - offsetof(dirent64, d_name)));
                next += length;
                if (name == "." || name == "..") continue;
                if (type == DT_DIR) {
                    // Once the folder holds a home, only the root's number
                    // sends a directory to the names.
                    const bool may_be_root = root_.may_be(static_cast<ino_t>(inode));
                    if ((!may_be_root && folder.holds_a_home) || !folder.homes.contains(name)) continue;
                    folder.holds_a_home = true;
                    if (may_be_root && ask(fd, std::string(name), prefix + std::string(name), folder)) return true;
                } else if ((type == DT_LNK || type == DT_UNKNOWN) && folder.homes.contains(name)) {
                    if (ask(fd, std::string(name), prefix + std::string(name), folder)) return true;
                }
            }
        }
        whole = true;
        return false;
    }

    const Root& root_;
    std::unordered_map<std::string, Folder> folders_;
    std::pair<const std::string, Folder>* last_ = nullptr;  // the folder of the home kept last
    std::vector<std::string> dotted_;
    std::unordered_set<std::string> other_folders_;
    std::string tidied_;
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
// read once, whole, before any home is asked for: the homes of a folder are
// asked for together.
bool an_account_home_is_root(Homes& homes) {
    setpwent();
    while (const passwd* entry = getpwent()) homes.keep(entry->pw_dir);
    endpwent();
    return homes.are_root();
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
    const Root is_root(root.fd, opened);
    Homes homes(is_root);
    for (const std::string& home : own_homes()) {
        if (homes.is_root(home.c_str())) return ProtectedKind::home;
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
