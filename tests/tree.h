// Small real trees for the tests, and running the built program on them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_tree {

// A fresh directory under the system's temporary folder (or under `parent`
// when one is given), removed with everything in it (whatever its
// permissions) when the object goes away.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path& parent = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file's bytes, and a file written with the given bytes.
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content);

// The start of a command that runs a Windows program under the Wine loader
// the build names, with Wine's own messages silenced.
std::vector<std::string> under_wine();

// The start of a command that runs the Windows build under test, as the
// build names it in the environment, under Wine.
std::vector<std::string> windows_program();

// A path as Windows programs under Wine name it: on the drive that Wine maps
// to "/", with backslashes.
std::string wine_path(const std::filesystem::path& path);

// The mark the run that wrote `journal` puts into its reservations, read
// from the journal's last "reserved" record; empty when it has none.
std::string reservation_mark_in(const std::filesystem::path& journal);

// One call of a traced run, where a kill can be injected: its name, its
// ordinal among the calls of that name, and its line and the line before
// it in the trace.
struct TracedCall {
    std::string call;
    int nth = 0;
    std::string line;
    std::string previous;
};

// The calls an strace log holds (each line's process number dropped) after
// the first whose line holds `from`; none when no line does.
std::vector<TracedCall> calls_after(const std::filesystem::path& log, const std::string& from);

// Whether the call writes a reservation's mark: a write right after the
// exclusive create of the reservation.
bool writes_a_mark(const TracedCall& call);

// `text` with every `from` replaced by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// The names in the folder, sorted; none when it is not there.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Lays entries down below `base`, in order. "d/" is a directory; "l@target" a
// symbolic link; "p|fifo" a named pipe and "s|socket" a socket; anything else
// a file whose content is its own relative path, so that a moved file can be
// traced back to where it came from.
void make_tree(const std::filesystem::path& base, const std::vector<std::string>& entries);

// Everything below `base`, links not followed: relative path to content for
// files, "@target" for links, "|fifo" and "|socket" for those, "/" for
// directories (whose paths end in "/").
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& base);

// A wide tree below "r", with a file of the root's own: long enough to
// flatten that a run can be interrupted.
std::vector<std::string> wide_tree(int directories, int files_per_directory);

// The snapshot that the entries describe: a file "new=old" holds the content
// that make_tree gave "old"; other entries read as in make_tree.
// (Names in these entries hold none of "@", "=" and "|".)
Snapshot expected_snapshot(const std::vector<std::string>& entries);

// The permission bits of every directory below `base`, by its path below it.
std::map<std::string, mode_t> directory_modes(const std::filesystem::path& base);

// Hands the tree to the unprivileged user that runs the program when the
// tests run as root, so that permission faults are real faults.
void give_to_runner(const std::filesystem::path& base);

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
};

// Runs argv[0] (looked up on PATH when it has no slash) with the rest as
// arguments; with `unprivileged`, under the runner's user when we are root.
RunResult run(const std::vector<std::string>& argv, bool unprivileged = false);

// A file system mounted for as long as the object lives: `command` (mount,
// bindfs, with their options) run with the mount point (made as needed)
// added last, and unmounted, lazily, when the object goes, whatever
// happened (root only).
struct Mounted {
    std::filesystem::path point;
    bool ok = false;
    std::string error;  // what the mount said when it failed
    Mounted(std::vector<std::string> command, std::filesystem::path at);
    ~Mounted();
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
};

// The journal folder of the Windows build under test: %LOCALAPPDATA%\flatten
// of the Wine prefix, which Wine sets from its registry whatever the
// environment says. Other tests' watched runs keep journals there too, so
// a test names its own roots. `wine` starts the command that asks Wine:
// another prefix's, for a test with a Wine of its own.
std::filesystem::path windows_journal_folder(const std::vector<std::string>& wine = under_wine());

// Runs the Windows build under test, under Wine, with `args`.
RunResult run_windows(const std::vector<std::string>& args);

// Runs argv with its standard output on a terminal of its own (made by
// `script`, in a UTF-8 locale) and returns what reached the terminal, which
// ends its lines with CR LF. No word of argv may hold a single quote. A run
// keeps its journal in `state`/flatten when it is given, else in a folder
// thrown away after it.
RunResult run_on_terminal(const std::vector<std::string>& argv, const std::filesystem::path& state = {});

// A program started with its standard output on a pipe that the test reads
// at its own pace; standard error is discarded.
struct Spawned {
    int pid = -1;
    int out = -1;  // read end of the program's standard output
};
Spawned spawn(const std::vector<std::string>& argv);
// Reads the rest of the output, waits, and returns it with the status.
RunResult finish(Spawned spawned, std::string out_so_far);

// Runs argv, sends it `signal_number` once it has printed `bytes` bytes (a
// few hundred moves), and returns what it printed and how it ended. A
// program that ends first is not signalled: its status tells.
RunResult signal_after_output(const std::vector<std::string>& argv, int signal_number, std::size_t bytes = 16384);

// The program's failure messages, as the tests expect them.
inline const std::string banner = "\n\n***Failed\n";
// Said once in a run, after the first move that fails since its new name is
// taken, unless --keep-both numbers such names.
inline const std::string keep_both_hint =
    "flatten: to give such files a numbered name instead (NAME (2).EXT), run with --keep-both\n";
std::string move_failed(const std::string& source, const std::string& destination);

// True for an output line that belongs to a message, not to a moved file.
bool is_message_line(const std::string& line);

// `command`, then the program under test with `args`.
std::vector<std::string> with_program(std::vector<std::string> command, const std::vector<std::string>& args);

// The start of a command that runs a program under strace with `options`
// (fault injection, a trace), followed by "--".
std::vector<std::string> under_strace(const std::vector<std::string>& options);

// A line of a trace written by strace -f, without the process id it starts
// with.
std::string without_process_id(const std::string& line);

// Counts the calls in a trace written by strace -o, by name.
std::map<std::string, int> calls_in(const std::string& log);

// Whether a call only manages memory: how many of those a run makes follows
// the allocator (and differs from run to run in a sanitizer build), not the
// walk's own work.
bool is_memory_call(const std::string& call);

// The output with every occurrence of `base` taken out, so that runs on two
// folders compare.
std::string relative_output(const RunResult& result, const std::string& base);

// The program under test, as the build names it in the environment.
std::string program_under_test();

// The tree below `base` as it stands, without the journal that lies beside
// the root ("journal").
Snapshot tree_of(const std::filesystem::path& base);

// Undo of the journal beside the root, with `options` (--dry-run, say).
RunResult undo(const std::filesystem::path& base, const std::vector<std::string>& options = {});

}  // namespace testing_tree
