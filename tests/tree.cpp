/*
 * Test helpers that build directory trees from short entry strings, read them back into snapshots
 * for comparison, and run the program under test as a native process, under Wine, under strace, on
 * a pseudo-terminal or as an unprivileged user. make_tree and expected_snapshot share one entry
 * grammar, so a test can compare what it built with what the program left. The entry forms are a
 * trailing slash for a directory, name@target for a symlink, name|kind for a fifo or socket, and
 * otherwise a file whose content is its own relative path. The process helpers all go through
 * start and wait_for. TempDir makes a unique folder and, when destroyed, restores owner access
 * before removing it.
 */
#include "tree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testing_tree {

namespace {

// The user that runs the program when permissions must bite: nobody.
constexpr uid_t runner_uid = 65534;
constexpr gid_t runner_gid = 65534;

bool is_root() { return geteuid() == 0; }

// Only "fifo" and "socket" are accepted; any other kind throws. A socket path must leave room in
// sun_path for the terminating zero, which the zero-initialised address supplies.
void make_special(const fs::path& path, const std::string& kind) {
    if (kind == "fifo") {
        if (mkfifo(path.c_str(), 0644) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
        return;
    }
    // A socket file stays behind when the socket bound to it is closed.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (kind != "socket" || name.size() >= sizeof address.sun_path) throw std::runtime_error("cannot make " + name);
    name.copy(address.sun_path, name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    if (bound != 0) throw std::system_error(errno, std::generic_category(), "bind " + name);
}

// Adds owner rwx to every real directory under base, ignoring all errors. Symlinks are skipped
// because fs::permissions follows them and would change the target instead.
void open_up_directories(const fs::path& base) {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(base, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

}  // namespace

// A file that cannot be opened reads as an empty string rather than throwing, because inserting an
// empty stream buffer only sets failbit on the local stream.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Truncates any existing file and throws if opening or writing failed.
void write_file(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Command prefix that launches the Wine binary named by FLATTEN_WINE with Wine's debug chatter
// switched off.
std::vector<std::string> under_wine() { return {"env", "WINEDEBUG=-all", FLATTEN_WINE}; }

std::vector<std::string> windows_program() {
    const char* program = std::getenv("FLATTEN_WINDOWS_EXE");
    if (program == nullptr) throw std::runtime_error("FLATTEN_WINDOWS_EXE must name the program to test");
    std::vector<std::string> command = under_wine();
    command.push_back(program);
    return command;
}

// Maps a Unix path onto Wine's Z: drive, for example /tmp/a/b becomes Z:\tmp\a\b.
std::string wine_path(const fs::path& path) {
    std::string windows = "Z:" + path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// Finds the last reserved record in the journal, skips the zero-terminated field after it and
// returns the next zero-terminated field. For example, "...\0reserved\0a/b\0m1\0" gives "m1". Any
// missing piece gives "".
std::string reservation_mark_in(const fs::path& journal) {
    const std::string bytes = read_file(journal);
    const std::string word = std::string("\0reserved\0", 10);
    const auto at = bytes.rfind(word);
    if (at == std::string::npos) return "";
    const auto name_end = bytes.find('\0', at + word.size());
    if (name_end == std::string::npos) return "";
    const auto mark_end = bytes.find('\0', name_end + 1);
    return mark_end == std::string::npos ? "" : bytes.substr(name_end + 1, mark_end - name_end - 1);
}

// True for a write whose immediately preceding traced line is an exclusive-create openat.
bool writes_a_mark(const TracedCall& call) {
    return call.call == "write" && call.previous.starts_with("openat(") &&
           call.previous.find("O_EXCL") != std::string::npos;
}

// Call counts cover the whole log, so nth includes calls made before the marker. Only lines
// strictly after the first line containing `from` are collected. For example, with two openat
// calls before the marker and one after it, the collected openat has nth 3. Leading process ids
// are stripped first, and lines with no call name are skipped without becoming `previous`.
std::vector<TracedCall> calls_after(const fs::path& log, const std::string& from) {
    std::istringstream all(read_file(log));
    std::vector<TracedCall> calls;
    std::map<std::string, int> seen;
    std::string previous;
    bool after = false;
    for (std::string line; std::getline(all, line);) {
        line.erase(0, line.find_first_not_of("0123456789 "));
        const auto open = line.find('(');
        if (open == std::string::npos || open == 0) continue;
        const std::string call = line.substr(0, open);
        const int nth = ++seen[call];
        if (after) calls.push_back({call, nth, line, previous});
        if (line.find(from) != std::string::npos) after = true;
        previous = line;
    }
    return calls;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // Searching resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again. For example, "aa" with "a"→"aa" gives "aaaa".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The folder is the given parent if any, else a non-empty TMPDIR, else /tmp. mkdtemp fills in the
// X's in place and creates the directory readable only by its owner.
TempDir::TempDir(const fs::path& parent) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = !parent.empty() ? parent.string() : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string pattern = folder + "/flatten-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Restore access first: a test may have locked a directory. A second pass
    // finds directories that the first could not enter.
    std::error_code ignored;
    // The root itself is reopened first, or neither walk could list it. Every step reports into an
    // error_code, so cleanup failures are silently ignored.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    open_up_directories(path_);
    open_up_directories(path_);
    fs::remove_all(path_, ignored);
}

// Each entry is checked in a fixed order: trailing slash, then '@', then '|', then a plain file.
// So "a@b|c" is a symlink whose target is "b|c". Parents are created as needed, and symlink
// targets are stored verbatim, relative or not.
void make_tree(const fs::path& base, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (entry.ends_with('/')) {
            fs::create_directories(base / entry);
            continue;
        }
        if (const auto at = entry.find('@'); at != std::string::npos) {
            const fs::path link = base / entry.substr(0, at);
            fs::create_directories(link.parent_path());
            fs::create_symlink(entry.substr(at + 1), link);
            continue;
        }
        if (const auto bar = entry.find('|'); bar != std::string::npos) {
            const fs::path special = base / entry.substr(0, bar);
            fs::create_directories(special.parent_path());
            make_special(special, entry.substr(bar + 1));
            continue;
        }
        fs::create_directories((base / entry).parent_path());
        write_file(base / entry, entry);
    }
}

Snapshot snapshot(const fs::path& base) {
    Snapshot entries;
    // Symlinks are checked first because the fifo, socket and directory tests follow links. A link
    // is therefore recorded as "@target" and never descended into. Directory keys get a trailing
    // slash with value "/", matching expected_snapshot.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(base).string();
        if (it->is_symlink()) {
            entries[relative] = "@" + fs::read_symlink(it->path()).string();
        } else if (it->is_fifo()) {
            entries[relative] = "|fifo";
        } else if (it->is_socket()) {
            entries[relative] = "|socket";
        } else if (it->is_directory()) {
            entries[relative + "/"] = "/";
        } else {
            entries[relative] = read_file(it->path());
        }
    }
    return entries;
}

// For example, wide_tree(2, 1) gives r/keep, r/d0/f0 and r/d1/f0.
std::vector<std::string> wide_tree(int directories, int files_per_directory) {
    std::vector<std::string> entries = {"r/keep"};
    for (int d = 0; d < directories; ++d) {
        for (int f = 0; f < files_per_directory; ++f) {
            entries.push_back("r/d" + std::to_string(d) + "/f" + std::to_string(f));
        }
    }
    return entries;
}

// Builds what snapshot should return for entries given to make_tree. It also accepts name=content
// for files whose content was changed. For example, "a/b=xy" yields "a/"→"/" and "a/b"→"xy", while
// "l@t" yields "l"→"@t", keeping the marker exactly as snapshot writes it.
Snapshot expected_snapshot(const std::vector<std::string>& entries) {
    Snapshot expected;
    for (const std::string& entry : entries) {
        const std::string path = entry.substr(0, entry.find_first_of("@=|"));
        // Every directory on the way is there too.
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            expected[path.substr(0, slash + 1)] = "/";
        }
        if (path.ends_with('/')) continue;
        if (path.size() == entry.size()) {
            expected[path] = path;
        } else if (entry[path.size()] != '=') {
            expected[path] = entry.substr(path.size());
        } else {
            expected[path] = entry.substr(path.size() + 1);
        }
    }
    return expected;
}

// Lists one level only. A missing folder gives an empty list instead of an error.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Does nothing unless running as root. lchown changes symlinks themselves rather than their
// targets, and the first failure throws.
void give_to_runner(const fs::path& base) {
    if (!is_root()) return;
    if (lchown(base.c_str(), runner_uid, runner_gid) != 0) throw std::system_error(errno, std::generic_category());
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        if (lchown(entry.path().c_str(), runner_uid, runner_gid) != 0) {
            throw std::system_error(errno, std::generic_category(), "lchown " + entry.path().string());
        }
    }
}

namespace {

// Read ends of the child's output pipes, owned by the caller, who must close them.
struct Started {
    pid_t pid;
    int out;
    int err;  // -1 when standard error is discarded
};

// `command` is taken by value so the char pointers in raw stay valid until exec. The pipes are
// close-on-exec, but dup2 clears that flag on the copies, so the child keeps only its stdout and
// stderr. The parent closes the write ends so its reads see end-of-file when the child exits. A
// failed exec exits with 127.
Started start(std::vector<std::string> command, bool capture_err) {
    std::vector<char*> raw;
    for (std::string& word : command) raw.push_back(word.data());
    raw.push_back(nullptr);
    int out_pipe[2];
    int err_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || (capture_err && pipe2(err_pipe, O_CLOEXEC) != 0)) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    const pid_t child = fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        const int err = capture_err ? err_pipe[1] : open("/dev/null", O_WRONLY);
        dup2(err, STDERR_FILENO);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(out_pipe[1]);
    if (capture_err) close(err_pipe[1]);
    return {child, out_pipe[0], err_pipe[0]};
}

// A child killed by a signal is reported shell-style as 128 plus the signal, for example 143 for
// SIGTERM.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// When unprivileged and running as root, setpriv drops to the nobody user with no extra groups.
// Both pipes are drained together with poll, so a child that fills one pipe cannot stall while the
// other is being read. A closed pipe's fd is set to -1, which poll ignores, and the child is
// reaped only after both pipes reach end-of-file.
RunResult run(const std::vector<std::string>& argv, bool unprivileged) {
    std::vector<std::string> command;
    if (unprivileged && is_root()) {
        command = {"setpriv", "--reuid=" + std::to_string(runner_uid), "--regid=" + std::to_string(runner_gid),
                   "--clear-groups", "--"};
    }
    command.insert(command.end(), argv.begin(), argv.end());
    const Started started = start(command, true);
    RunResult result;
    pollfd fds[2] = {{started.out, POLLIN, 0}, {started.err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    result.status = wait_for(started.pid);
    return result;
}

RunResult run_windows(const std::vector<std::string>& args) {
    std::vector<std::string> command = windows_program();
    command.insert(command.end(), args.begin(), args.end());
    return run(command);
}

// Asks Wine's cmd for %LOCALAPPDATA%, strips the trailing CR/LF, appends \flatten and converts the
// result with winepath -u. Exit statuses of both runs are not checked.
std::filesystem::path windows_journal_folder(const std::vector<std::string>& wine) {
    std::vector<std::string> echo = wine;
    echo.insert(echo.end(), {"cmd", "/c", "echo", "%LOCALAPPDATA%"});
    std::string folder = run(echo).out;
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
    std::vector<std::string> unix_path = wine;
    unix_path.insert(unix_path.end(), {"winepath", "-u", folder + "\\flatten"});
    std::string path = run(unix_path).out;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

// Each word is single-quoted into one shell string, so a word containing a quote is refused. The
// string reaches script as sh's $0, and script runs it on a pseudo-terminal quietly, returning its
// exit code. XDG_STATE_HOME defaults to a folder that lives only until run returns.
RunResult run_on_terminal(const std::vector<std::string>& argv, const std::filesystem::path& state) {
    const TempDir throwaway;
    std::string command;
    for (const std::string& word : argv) {
        if (word.find('\'') != std::string::npos) throw std::runtime_error("cannot quote " + word);
        command += (command.empty() ? "'" : " '") + word + "'";
    }
    // `script` copies its own input to the terminal: it gets none.
    return run({"env", "LANG=C.UTF-8", "XDG_STATE_HOME=" + (state.empty() ? throwaway.path() : state).string(), "sh",
                "-c", "exec script -qec \"$0\" /dev/null < /dev/null", command});
}

// Standard error goes to /dev/null. The caller must pass the result to finish to close the pipe
// and reap the child.
Spawned spawn(const std::vector<std::string>& argv) {
    const Started started = start(argv, false);
    return {started.pid, started.out};
}

// Reads until end-of-file or a non-EINTR error, then closes and reaps. err stays empty.
RunResult finish(Spawned spawned, std::string out_so_far) {
    RunResult result;
    result.out = std::move(out_so_far);
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(spawned.out, buffer, sizeof buffer);
        if (got > 0) {
            result.out.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(spawned.out);
    result.status = wait_for(spawned.pid);
    return result;
}

// The signal is sent only after at least `bytes` bytes have arrived. Output may already exceed
// that, since reads come in chunks. If output ends sooner, no signal is sent.
RunResult signal_after_output(const std::vector<std::string>& argv, int signal_number, std::size_t bytes) {
    Spawned spawned = spawn(argv);
    std::string out;
    char buffer[4096];
    while (out.size() < bytes) {
        const ssize_t got = read(spawned.out, buffer, sizeof buffer);
        if (got <= 0) return finish(spawned, std::move(out));
        out.append(buffer, static_cast<std::size_t>(got));
    }
    kill(spawned.pid, signal_number);
    return finish(spawned, std::move(out));
}

// -f follows child processes, and -E sets the variable in the traced program. The trailing "--"
// lets the traced command be appended directly.
std::vector<std::string> under_strace(const std::vector<std::string>& options) {
    // LeakSanitizer cannot work under ptrace; the sanitizer build's other
    // runs still look for leaks.
    std::vector<std::string> command = {"strace", "-f", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("--");
    return command;
}

// Drops the leading process id and spaces that strace -f adds. A line made only of digits and
// spaces becomes empty.
std::string without_process_id(const std::string& line) {
    return line.substr(std::min(line.size(), line.find_first_not_of("0123456789 ")));
}

// Counts each call name over the whole log. A log that cannot be opened gives an empty map.
std::map<std::string, int> calls_in(const std::string& log) {
    std::map<std::string, int> calls;
    std::ifstream in(log);
    for (std::string traced; std::getline(in, traced);) {
        const std::string line = without_process_id(traced);
        if (const auto paren = line.find('('); paren != std::string::npos) ++calls[line.substr(0, paren)];
    }
    return calls;
}

// Names of memory-management calls, so tests can leave allocator activity out of their counts.
bool is_memory_call(const std::string& call) {
    static const std::set<std::string> memory = {"mmap", "munmap", "brk", "mprotect", "madvise", "mremap"};
    return memory.contains(call);
}

std::string relative_output(const RunResult& result, const std::string& base) {
    std::string out = result.out;
    // Searching resumes at the same position, so an occurrence formed by joining the text around a
    // removed one is also removed.
    for (auto at = out.find(base); at != std::string::npos; at = out.find(base, at)) out.erase(at, base.size());
    return out;
}

// Builds the exact failure text the program is expected to print, blank lines included.
std::string move_failed(const std::string& source, const std::string& destination) {
    return "\n\n*** Failed to move: " + source + "\n to " + destination + "\n\n";
}

bool is_message_line(const std::string& line) {
    return line.starts_with("*** Failed to move: ") || line.starts_with(" to ") || line == "***Failed" ||
           line.starts_with("ERROR scanning for ");
}

std::vector<std::string> with_program(std::vector<std::string> command, const std::vector<std::string>& args) {
    command.push_back(program_under_test());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// The mount point is created and appended as the last argument. ok and the combined output record
// whether the mount command succeeded.
Mounted::Mounted(std::vector<std::string> command, std::filesystem::path at) : point(std::move(at)) {
    std::filesystem::create_directories(point);
    command.push_back(point.string());
    const RunResult mounted = run(command);
    ok = mounted.status == 0;
    error = mounted.out + mounted.err;
}

Mounted::~Mounted() {
    // Lazy unmount detaches the mount point even while something still uses it. It is attempted
    // only after a successful mount.
    if (ok) run({"umount", "-l", point.string()});
}

std::string program_under_test() {
    const char* program = std::getenv("FLATTEN_EXE");
    if (program == nullptr) throw std::runtime_error("FLATTEN_EXE must name the program to test");
    return program;
}

// Drops only a regular file or link named journal at the top level. A journal directory would be
// keyed "journal/" and stay in the snapshot.
Snapshot tree_of(const std::filesystem::path& base) {
    Snapshot entries = snapshot(base);
    entries.erase("journal");
    return entries;
}

RunResult undo(const std::filesystem::path& base, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {program_under_test()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--undo", (base / "journal").string()});
    return run(argv);
}

// lstat keeps symlinks to directories out of the map, and base itself is not listed. The mask
// keeps the permission bits plus setuid, setgid and sticky. Keys have no trailing slash, unlike in
// snapshot.
std::map<std::string, mode_t> directory_modes(const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    std::map<std::string, mode_t> modes;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        struct stat status {};
        if (lstat(it->path().c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            modes[it->path().lexically_relative(base).string()] = status.st_mode & 07777;
        }
    }
    return modes;
}

}  // namespace testing_tree
