// The move for file systems that have neither the no-replace flag nor hard
// links (FAT and exFAT through FUSE, rclone): the new name is reserved, then
// the file renamed over it. Both refusals are injected here with strace, on
// any file system; the mount tests meet them for real.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

const std::vector<std::string> tree = {"r/keep", "r/a/a1", "r/a/a2", "r/a/b/b1", "r/a/b/b2", "r/c/c1", "r/c/d/d1"};
constexpr int files = 6;

// The flag refused as FAT through FUSE refuses it, and then the link.
std::vector<std::string> refusals() {
    return {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:error=EPERM"};
}

RunResult run_refused(const std::vector<std::string>& strace_options, const std::vector<std::string>& args) {
    std::vector<std::string> options = {"-qq", "-o", "/dev/null"};
    options.insert(options.end(), strace_options.begin(), strace_options.end());
    const std::vector<std::string> more = refusals();
    options.insert(options.end(), more.begin(), more.end());
    return run(with_program(under_strace(options), args));
}

// The way is found on the first move; every later file costs an exclusive
// create, the reservation's identity (kept for a clean-up), its close and
// the rename: four calls, against the flag's one.
TEST(Reservation, GivesTheCleanRunsResultAtFourCallsAFile) {
    const TempDir logs;
    const std::string clean_log = (logs.path() / "clean").string();
    const std::string log = (logs.path() / "refused").string();
    const TempDir clean;
    make_tree(clean.path(), tree);
    const RunResult expected =
        run(with_program(under_strace({"-qq", "-o", clean_log}), {(clean.path() / "r").string()}));
    ASSERT_EQ(expected.status, 0) << expected.out;

    const TempDir temp;
    make_tree(temp.path(), tree);
    std::vector<std::string> options = {"-qq", "-o", log};
    const std::vector<std::string> more = refusals();
    options.insert(options.end(), more.begin(), more.end());
    const RunResult result = run(with_program(under_strace(options), {(temp.path() / "r").string()}));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(relative_output(result, temp.path().string()), relative_output(expected, clean.path().string()));
    EXPECT_EQ(snapshot(temp.path()), snapshot(clean.path()));

    std::map<std::string, int> difference = calls_in(log);
    for (const auto& [call, count] : calls_in(clean_log)) difference[call] -= count;
    std::erase_if(difference, [](const auto& call) { return call.second == 0 || is_memory_call(call.first); });
    EXPECT_EQ(difference, (std::map<std::string, int>{{"renameat2", 1 - files},
                                                       {"linkat", 1},
                                                       {"openat", files},
                                                       {"newfstatat", files},
                                                       {"close", files},
                                                       {"renameat", files}}));
}

// A name taken in the root stops the move before anything is made, and a
// rename that fails takes its reservation away: the tree is as it was. A
// name taken only in another case is another name here.
TEST(Reservation, NeverReplacesAndLeavesNothingBehind) {
    const std::string failed = move_failed("{B}/r/a/x", "{B}/r/a_x") + banner;
    const struct {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> strace_options;
        std::string output;  // {B} is the folder that holds the tree
        int status;
        std::vector<std::string> after;
    } cases[] = {
        {"a name taken in the root", {"r/a_x", "r/a/x", "r/b/y"}, {}, failed, 1, {"r/a_x", "r/a/x", "r/b/y"}},
        {"a name taken in another case", {"r/a_X", "r/a/x", "r/b/y"}, {}, "{B}/r/a_x\n{B}/r/b_y\n", 0,
         {"r/a_X", "r/a/", "r/b/", "r/a_x=r/a/x", "r/b_y=r/b/y"}},
        {"the rename refused", {"r/a/x", "r/b/y"}, {"-e", "inject=renameat:error=EACCES"}, failed, 1,
         {"r/a/x", "r/b/y"}},
        {"the source gone", {"r/a/x", "r/b/y"}, {"-e", "inject=renameat:error=ENOENT"}, failed, 1, {"r/a/x", "r/b/y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        make_tree(temp.path(), c.before);
        const RunResult result = run_refused(c.strace_options, {temp.path().string() + "/r"});
        EXPECT_EQ(result.out, replace_all(c.output, "{B}", temp.path().string()));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(snapshot(temp.path()), expected_snapshot(c.after));
    }
}

// Killed between the reservation and the rename, a run leaves the
// reservation under the new name, holding the mark its journal recorded, and
// the file where it was. Undo of its
// journal takes the reservation away with the moves; a run without undo
// meets it as a taken name and replaces nothing.
TEST(Reservation, AKillBetweenReservingAndRenamingIsUndoneOrMetAsATakenName) {
    const std::vector<std::string> before = {"r/keep", "r/a/x", "r/a/y", "r/b/z"};
    for (const bool undo_first : {true, false}) {
        SCOPED_TRACE(undo_first ? "undo, then a new run" : "a new run straight away");
        const TempDir temp;
        make_tree(temp.path(), before);
        const std::string base = temp.path().string() + "/";
        const std::string journal = base + "journal";
        const RunResult killed =
            run_refused({"-e", "inject=renameat:signal=SIGKILL:when=2"}, {"--log", journal, base + "r"});
        // What it printed was still in its buffer.
        EXPECT_EQ(killed.status, 128 + 9);
        const std::string mark = reservation_mark_in(journal);
        EXPECT_EQ(mark.size(), 32u);
        Snapshot left = snapshot(temp.path());
        left.erase("journal");
        EXPECT_EQ(left, expected_snapshot({"r/keep", "r/a/y", "r/b/z", "r/a_x=r/a/x", "r/a_y=" + mark}));

        if (undo_first) {
            const RunResult undone = run_refused({}, {"--undo", journal});
            EXPECT_EQ(undone.status, 0) << undone.out;
            EXPECT_EQ(undone.out, base + "r/a/x\n");
            Snapshot restored = snapshot(temp.path());
            restored.erase("journal");
            EXPECT_EQ(restored, expected_snapshot(before));
            const RunResult again = run_refused({}, {base + "r"});
            EXPECT_EQ(again.status, 0) << again.out;
            EXPECT_EQ(again.out, base + "r/a_x\n" + base + "r/a_y\n" + base + "r/b_z\n");
        } else {
            const RunResult again = run_refused({}, {base + "r"});
            EXPECT_EQ(again.status, 1);
            EXPECT_EQ(again.out, move_failed(base + "r/a/y", base + "r/a_y") + banner);
            Snapshot after = snapshot(temp.path());
            after.erase("journal");
            EXPECT_EQ(after, expected_snapshot({"r/keep", "r/a/y", "r/b/z", "r/a_x=r/a/x", "r/a_y=" + mark}));
        }
    }
}

}  // namespace
