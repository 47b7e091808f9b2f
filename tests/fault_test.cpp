// Real faults made while the built program runs: failed system calls injected
// with strace, signals, unwritable output. Whatever happens, every file is
// where it was or at the path printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// Twelve files in eight directories, the root's own file among them.
const std::vector<std::string> small_tree = {
    "r/keep", "r/a/a1", "r/a/a2", "r/a/b/b1", "r/a/b/c/c1", "r/a/b/c/c2",
    "r/a/d/d1", "r/e/e1", "r/e/e2", "r/e/f/f1", "r/g/g1", "r/g/g2",
};

// One call of a clean run that the walk makes on the tree, in the order made:
// a directory opened, a directory read, or a file renamed.
enum class Call { open, read, rename };

struct Event {
    Call call;
    int nth;                  // the how-manieth call of its kind in the run, start-up included
    std::string dir;          // the directory opened or read, or the one the file left (relative)
    std::string source;       // relative, renames only
    std::string destination;  // relative, renames only
};

const char* syscall_of(Call call) {
    switch (call) {
        case Call::open: return "openat";
        case Call::read: return "getdents64";
        case Call::rename: return "renameat2";
    }
    return "";
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool is_proper_ancestor(const std::string& ancestor, const std::string& dir) {
    return dir.size() > ancestor.size() && dir.starts_with(ancestor) && dir[ancestor.size()] == '/';
}

// The opens, reads and renames of a clean run on a fresh copy of the small
// tree, as strace saw them. Every call is made through a directory's
// descriptor, which strace names by its path.
std::vector<Event> traced_clean_run() {
    const TempDir temp;
    make_tree(temp.path(), small_tree);
    const std::string log = (temp.path() / "trace").string();
    const RunResult result =
        run(with_program(under_strace({"-qq", "-y", "-o", log, "-e", "trace=openat,getdents64,renameat2"}),
                         {(temp.path() / "r").string()}));
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string base = temp.path().string() + "/";
    const std::regex open_call("^openat\\(.*O_DIRECTORY.*\\) = \\d+<" + base + "([^>]*)>");
    const std::regex read_call("^getdents64\\(\\d+<" + base + "([^>]*)>");
    const std::regex rename_call("^renameat2\\(\\d+<" + base + "([^>]*)>, \"([^\"]*)\", \\d+<" + base +
                                 "([^>]*)>, \"([^\"]*)\"");
    std::vector<Event> events;
    int opens = 0;
    int reads = 0;
    int renames = 0;
    std::ifstream in(log);
    for (std::string traced; std::getline(in, traced);) {
        const std::string line = without_process_id(traced);
        std::smatch match;
        if (line.starts_with("openat(")) {
            ++opens;
            if (std::regex_search(line, match, open_call)) events.push_back({Call::open, opens, match[1], "", ""});
        } else if (line.starts_with("getdents64(")) {
            ++reads;
            if (std::regex_search(line, match, read_call)) events.push_back({Call::read, reads, match[1], "", ""});
        } else if (line.starts_with("renameat2(")) {
            ++renames;
            if (std::regex_search(line, match, rename_call)) {
                events.push_back({Call::rename, renames, match[1], std::string(match[1]) + "/" + std::string(match[2]),
                                  std::string(match[3]) + "/" + std::string(match[4])});
            }
        }
    }
    return events;
}

// What a run must print and leave when event `failing` fails: the moves
// before it, its message, then only the moves of the failed directory's
// ancestors (no further subdirectory is visited), then the banner. A
// directory that cannot be opened fails its scan like one that cannot be read.
struct Expected {
    std::string output;
    std::vector<std::string> after;
};

Expected expected_after_failure(const std::vector<Event>& events, std::size_t failing, const std::string& base) {
    const Event& failed = events[failing];
    Expected expected;
    std::set<std::string> moved;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& event = events[i];
        if (i == failing) {
            expected.output += event.call == Call::rename
                                   ? move_failed(base + event.source, base + event.destination)
                                   : "ERROR scanning for " + base + event.dir + "/*.*\n";
            continue;
        }
        if (event.call != Call::rename) continue;
        if (i < failing || is_proper_ancestor(event.dir, failed.dir)) {
            expected.output += base + event.destination + "\n";
            moved.insert(event.source);
            expected.after.push_back(event.destination + "=" + event.source);
        }
    }
    expected.output += banner;
    for (const std::string& file : small_tree) {
        expected.after.push_back(moved.contains(file) ? parent_of(file) + "/" : file);
    }
    return expected;
}

class InjectedFault : public ::testing::Test {
protected:
    void SetUp() override {
        events_ = traced_clean_run();
        ASSERT_FALSE(events_.empty()) << "the clean run could not be traced";
    }

    // Fails each call of the kind in turn with `error` and checks the run
    // against the clean run's events; returns how many cases ran.
    int check_every_call(Call call, const std::string& error) {
        int cases = 0;
        for (std::size_t i = 0; i < events_.size(); ++i) {
            if (events_[i].call != call) continue;
            ++cases;
            const std::string injection =
                "inject=" + std::string(syscall_of(call)) + ":error=" + error + ":when=" + std::to_string(events_[i].nth);
            const TempDir temp;
            make_tree(temp.path(), small_tree);
            const std::string base = temp.path().string() + "/";
            const RunResult result = run(with_program(under_strace({"-o", "/dev/null", "-e", injection}), {base + "r"}));
            const Expected expected = expected_after_failure(events_, i, base);
            SCOPED_TRACE(injection + " (" + events_[i].dir + ")");
            EXPECT_EQ(result.out, expected.output);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(snapshot(temp.path()), expected_snapshot(expected.after));
        }
        return cases;
    }

    std::vector<Event> events_;
};

TEST_F(InjectedFault, TheCleanRunOpensAndReadsEachDirectoryAndRenamesElevenFiles) {
    std::map<Call, int> counts;
    for (const Event& event : events_) ++counts[event.call];
    EXPECT_EQ(counts[Call::open], 8);
    EXPECT_EQ(counts[Call::read], 16);
    EXPECT_EQ(counts[Call::rename], 11);
}

TEST_F(InjectedFault, EveryFailedRenameStopsCleanly) { EXPECT_EQ(check_every_call(Call::rename, "EACCES"), 11); }

TEST_F(InjectedFault, EveryFailedDirectoryReadStopsCleanly) { EXPECT_EQ(check_every_call(Call::read, "EIO"), 16); }

// Out of descriptors, or a directory swapped for a link (refused, never
// followed): either way the directory's scan fails.
TEST_F(InjectedFault, EveryFailedDirectoryOpenStopsCleanly) {
    EXPECT_EQ(check_every_call(Call::open, "EMFILE"), 8);
    EXPECT_EQ(check_every_call(Call::open, "ELOOP"), 8);
}

// A folder mounted over another for as long as the object lives: through
// FUSE by bindfs, which like many network file systems refuses the
// no-replace flag; or by the kernel (as root), the same file system with the
// same device number, another mount.
enum class Binding { fuse, kernel };

class BindMount {
public:
    BindMount(const fs::path& source, const fs::path& mount_point, Binding binding = Binding::fuse)
        : mount_point_(mount_point), binding_(binding) {
        fs::create_directories(mount_point);
        const RunResult mounted = binding == Binding::fuse
                                      ? run({"bindfs", "--no-allow-other", source.string(), mount_point.string()})
                                      : run({"mount", "--bind", source.string(), mount_point.string()});
        mounted_ = mounted.status == 0;
        error_ = mounted.out + mounted.err;
    }
    ~BindMount() {
        if (!mounted_) return;
        if (binding_ == Binding::kernel || run({"fusermount3", "-u", mount_point_.string()}).status != 0) {
            run({"umount", "-l", mount_point_.string()});
        }
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    fs::path mount_point_;
    Binding binding_;
    bool mounted_ = false;
    std::string error_;
};

// Where the no-replace flag is refused, the first refusal is the last: every
// later file takes a hard link and an unlink, two calls instead of three.
TEST(LinkFallback, GivesTheCleanRunsResultWhereTheNoReplaceFlagIsRefused) {
    const TempDir clean;
    make_tree(clean.path(), small_tree);
    const RunResult expected = run({program_under_test(), (clean.path() / "r").string()});
    ASSERT_EQ(expected.status, 0);
    constexpr int files = 11;

    for (const bool on_bindfs : {false, true}) {
        SCOPED_TRACE(on_bindfs ? "a bindfs mount" : "the flag refused by injection");
        const TempDir temp;
        const fs::path tree = temp.path() / "tree";
        make_tree(tree, small_tree);
        const std::string log = (temp.path() / "trace").string();
        std::vector<std::string> options = {"-qq", "-o", log, "-e", "trace=renameat2,linkat,unlinkat"};
        fs::path base = tree;
        std::unique_ptr<BindMount> mount;
        if (on_bindfs) {
            base = temp.path() / "mount";
            mount = std::make_unique<BindMount>(tree, base);
            ASSERT_TRUE(mount->mounted()) << "bindfs could not mount: " << mount->error();
        } else {
            options.insert(options.end(), {"-e", "inject=renameat2:error=EINVAL"});
        }
        const RunResult result = run(with_program(under_strace(options), {(base / "r").string()}));
        mount.reset();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(relative_output(result, base.string()), relative_output(expected, clean.path().string()));
        EXPECT_EQ(snapshot(tree), snapshot(clean.path()));
        const std::map<std::string, int> calls = calls_in(log);
        EXPECT_EQ(calls, (std::map<std::string, int>{{"renameat2", 1}, {"linkat", files}, {"unlinkat", files}}));
    }
}

// The new name is made, but the old one cannot go: the new one goes again,
// and the file is under one name only, where it was.
TEST(LinkFallback, AnUnlinkThatFailsLeavesTheFileUnderOneName) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x", "r/b/y"});
    const std::string base = temp.path().string() + "/";
    const RunResult result =
        run(with_program(under_strace({"-o", "/dev/null", "-e", "inject=renameat2:error=EINVAL", "-e",
                                       "inject=unlinkat:error=EPERM:when=1"}),
                         {base + "r"}));
    EXPECT_EQ(result.out, move_failed(base + "r/a/x", base + "r/a_x") + banner);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(snapshot(temp.path()), expected_snapshot({"r/a/x", "r/b/y"}));
}

// A directory below the root that is another mount: no file can be renamed
// out of it, and the preview foresees that, whether the mount is another
// file system (bindfs, through FUSE) or a bind mount of the same one, which
// shares its device number (the kernel's, as root).
TEST(MountPoint, BelowTheRootThePreviewForeseesTheRun) {
    for (const bool kernel : {false, true}) {
        SCOPED_TRACE(kernel ? "mount --bind" : "bindfs");
        const TempDir temp;
        make_tree(temp.path(), {"r/a/x", "r/b/", "other/y", "other/z"});
        if (kernel) {
            ASSERT_EQ(geteuid(), 0u) << "a kernel bind mount needs root";
        }
        const BindMount mount(temp.path() / "other", temp.path() / "r/b", kernel ? Binding::kernel : Binding::fuse);
        ASSERT_TRUE(mount.mounted()) << "could not mount: " << mount.error();
        if (kernel) {
            struct stat inside {};
            struct stat outside {};
            ASSERT_EQ(stat((temp.path() / "r/b").c_str(), &inside), 0);
            ASSERT_EQ(stat((temp.path() / "r").c_str(), &outside), 0);
            ASSERT_EQ(inside.st_dev, outside.st_dev) << "a bind mount shares the device number";
        }
        const std::string root = (temp.path() / "r").string();
        const RunResult preview = run({program_under_test(), "--dry-run", root});
        const RunResult result = run({program_under_test(), root});
        EXPECT_EQ(result.out, root + "/a_x\n" + move_failed(root + "/b/y", root + "/b_y") + banner);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.status, result.status);
    }
}

// Checks the promise on a run's output: each printed path holds the file
// that was moved there, and every file that left its place was printed.
// Returns how many files moved.
std::size_t check_record(const fs::path& base, const std::string& printed, const std::vector<std::string>& tree) {
    std::set<std::string> moved;
    std::istringstream lines(printed);
    const std::string root = (base / "r").string() + "/";
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line == "***Failed") continue;
        EXPECT_TRUE(line.starts_with(root)) << line;
        std::ifstream file(line);
        std::string content;
        EXPECT_TRUE(std::getline(file, content)) << "printed but missing: " << line;
        moved.insert(content);
    }
    for (const std::string& entry : tree) {
        if (moved.contains(entry)) continue;
        // Not printed, so still in its place.
        EXPECT_TRUE(fs::exists(base / entry)) << "lost: " << entry;
    }
    EXPECT_FALSE(moved.contains("r/keep"));
    return moved.size();
}

TEST(Interrupt, FinishesTheMoveUnderWayRecordsEveryMoveAndStops) {
    const struct {
        int signal_number;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    const std::vector<std::string> tree = wide_tree(40, 750);
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal_number));
        const TempDir temp;
        make_tree(temp.path(), tree);
        // A few hundred moves happen first.
        const RunResult result =
            signal_after_output({program_under_test(), (temp.path() / "r").string()}, c.signal_number);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.out.ends_with(banner));
        const std::size_t moved = check_record(temp.path(), result.out, tree);
        EXPECT_GT(moved, 0u);
        EXPECT_LT(moved, tree.size() - 1) << "the signal came too late to show anything";
    }
}

TEST(UnwritableOutput, AFullDiskStopsTheRunWithinOneBuffer) {
    const std::vector<std::string> tree = wide_tree(10, 300);
    const TempDir temp;
    make_tree(temp.path(), tree);
    const std::string root = (temp.path() / "r").string();
    const RunResult result = run({"sh", "-c", "exec \"$0\" \"$1\" > /dev/full", program_under_test(), root});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "flatten: cannot write the output: No space left on device\n");
    std::size_t moved = 0;
    for (const auto& entry : fs::directory_iterator(root)) moved += entry.is_regular_file() ? 1 : 0;
    moved -= 1;  // the root's own file
    // Lines are longer than the root and a separator; the buffer is 4 KiB.
    const std::size_t per_buffer = 4096 / (root.size() + 2) + 1;
    EXPECT_GE(moved, 1u);
    EXPECT_LE(moved, per_buffer);
}

// A directory's lines are handed to the system once its moves are made:
// when they cannot be written, its files moved but no one was told where,
// the status says so, and no other directory is touched.
TEST(UnwritableOutput, AFailedWriteOfADirectorysLinesStopsTheRunThere) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x", "r/a/w", "r/b/y"});
    const std::string root = (temp.path() / "r").string();
    const RunResult result = run({"sh", "-c", "exec \"$0\" \"$1\" > /dev/full", program_under_test(), root});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "flatten: cannot write the output: No space left on device\n");
    EXPECT_EQ(snapshot(temp.path()), expected_snapshot({"r/a/", "r/a_w=r/a/w", "r/a_x=r/a/x", "r/b/y"}));
}

TEST(UnwritableOutput, AClosedPipeStopsTheRun) {
    const struct {
        const char* name;
        const char* sigpipe;
        int status;
        const char* errors;  // a process killed by the signal says nothing
    } cases[] = {{"ignored", "trap '' PIPE; ", 1, "flatten: cannot write the output: Broken pipe\n"},
                 {"default", "", 128 + SIGPIPE, ""}};
    const std::vector<std::string> tree = wide_tree(10, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("SIGPIPE ") + c.name);
        const TempDir temp;
        make_tree(temp.path(), tree);
        const std::string script = std::string(c.sigpipe) + "\"$0\" \"$1\" | true; exit ${PIPESTATUS[0]}";
        const RunResult result = run({"bash", "-c", script, program_under_test(), (temp.path() / "r").string()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.errors);
        std::size_t left = 0;
        for (const std::string& entry : tree) left += fs::exists(temp.path() / entry) ? 1 : 0;
        EXPECT_GT(left, 1u) << "kept moving files after its output was gone";
    }
}

}  // namespace
