// Changes made behind the walk's back by someone who can write inside the
// tree: a file removed, a directory swapped for a link to the outside. The
// walk holds each directory it reads, so a swap can make it fail, never
// make it read or move anything outside the tree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

using namespace std::string_literals;

// Starts the program with `args` under strace with its `nth` call of
// `call` held for a second, and returns once that call has begun: the test
// then changes the tree while the program waits. With `errors`, its
// standard error goes to that file; with `folder`, it runs there.
Spawned spawn_with_call_held(const std::string& call, int nth, const std::vector<std::string>& args,
                             const std::string& log, const std::string& errors = "", const std::string& folder = "") {
    std::vector<std::string> argv = with_program(
        under_strace({"-qq", "-o", log, "-e", "trace=" + call, "-e",
                      "inject=" + call + ":delay_enter=1000000:when=" + std::to_string(nth)}),
        args);
    if (!errors.empty()) argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" 2>\"$0\"", errors});
    if (!folder.empty()) argv.insert(argv.begin(), {"env", "-C", folder});
    Spawned spawned = spawn(argv);
    for (int tries = 0; tries < 1000; ++tries) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        int begun = 0;
        const std::string said = text.str();
        for (auto at = said.find(call + "("); at != std::string::npos; at = said.find(call + "(", at + 1)) ++begun;
        if (begun >= nth) return spawned;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the call " << nth << " of " << call << " never began";
    return spawned;
}

// The program on `root` with its first rename held.
Spawned spawn_with_first_rename_held(const std::string& root, const std::string& log,
                                     std::vector<std::string> options = {}, const std::string& errors = "") {
    options.push_back(root);
    return spawn_with_call_held("renameat2", 1, options, log, errors);
}

// Puts a link to `target` where the directory `dir` was, as an attacker
// would: the directory is renamed away (to `away`) and the link takes its name.
void swap_for_link(const fs::path& dir, const fs::path& away, const fs::path& target) {
    fs::rename(dir, away);
    fs::create_directory_symlink(target, dir);
}

bool swap_b_for_a_link_outside(const std::string& base) {
    swap_for_link(base + "r/b", base + "away", base + "outside");
    return fs::is_symlink(base + "r/b");
}

// A change made while the first rename of a run is held, and what the run
// must print and leave. Paths in the expectations are below the folder `base`.
struct BehindTheBack {
    const char* label;
    std::vector<std::string> tree;
    bool (*change)(const std::string& base);  // true once made
    std::string (*output)(const std::string& base);
    int status;
    std::vector<std::string> (*after)(const std::string& base);
};

const BehindTheBack changes[] = {
    // By the time the first rename runs, the scan of a is done.
    {"a file removed between the scan and its move",
     {"r/a/f1", "r/a/f2", "r/b/"},
     [](const std::string& base) { return fs::remove(base + "r/a/f2"); },
     [](const std::string& base) {
         return base + "r/a_f1\n" + move_failed(base + "r/a/f2", base + "r/a_f2") + banner;
     },
     1,
     [](const std::string&) { return std::vector<std::string>{"r/a/", "r/b/", "r/a_f1=r/a/f1"}; }},
    // b was listed by the root's scan; while a's file moves, b becomes a
    // link. It fails to open, and nothing outside is read.
    {"a directory swapped for a link before it is read",
     {"r/a/x", "r/b/", "outside/target"},
     swap_b_for_a_link_outside,
     [](const std::string& base) { return base + "r/a_x\nERROR scanning for " + base + "r/b/*.*\n" + banner; },
     1,
     [](const std::string& base) {
         return std::vector<std::string>{"r/a/", "r/a_x=r/a/x", "r/b@" + base + "outside", "away/", "outside/target"};
     }},
    // The rename of b's file is held; b is swapped for a link to a folder
    // outside that holds a file of the same name. The rename goes through
    // the directory the walk opened, wherever it now is.
    {"a directory swapped for a link while its file moves",
     {"r/b/target", "outside/target"},
     swap_b_for_a_link_outside,
     [](const std::string& base) { return base + "r/b_target\n"; },
     0,
     [](const std::string& base) {
         return std::vector<std::string>{"r/b_target=r/b/target", "r/b@" + base + "outside", "away/",
                                         "outside/target"};
     }},
};

TEST(BehindTheWalksBack, AChangeMadeWhileTheRunWaitsNeverTakesItOutsideTheTree) {
    for (const BehindTheBack& c : changes) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), c.tree);
        const std::string base = temp.path().string() + "/";
        const std::string log = base + "trace";
        Spawned spawned = spawn_with_first_rename_held(base + "r", log);
        ASSERT_TRUE(c.change(base));
        const RunResult result = finish(spawned, "");
        EXPECT_EQ(result.out, c.output(base));
        EXPECT_EQ(result.status, c.status);
        fs::remove(log);
        EXPECT_EQ(snapshot(temp.path()), expected_snapshot(c.after(base)));
    }
}

// While d's file moves, d is renamed away and another, empty directory is
// made under its name. With --prune the walk removes only the directory it
// opened: the one put in its place stays, with its own permissions, and so
// does the one renamed away, which was never the walk's to remove by that
// name. The journal records no removal that did not happen.
TEST(BehindTheWalksBack, PruneRemovesOnlyTheDirectoryTheWalkOpened) {
    const TempDir temp;
    make_tree(temp.path(), {"r/d/x"});
    const std::string base = temp.path().string() + "/";
    const std::string log = base + "trace";
    Spawned spawned =
        spawn_with_first_rename_held(base + "r", log, {"--prune", "--log", base + "journal"}, base + "errors");
    fs::rename(base + "r/d", base + "away");
    fs::create_directory(base + "r/d");
    fs::permissions(base + "r/d", fs::perms::owner_all);
    const RunResult result = finish(spawned, "");
    EXPECT_EQ(result.out, base + "r/d_x\n");
    EXPECT_EQ(result.status, 0);
    std::ifstream errors(base + "errors");
    std::stringstream said;
    said << errors.rdbuf();
    EXPECT_EQ(said.str(), "flatten: kept " + base + "r/d: it is no longer the directory the walk opened\n");
    fs::remove(log);
    fs::remove(base + "errors");
    EXPECT_EQ(fs::status(base + "r/d").permissions(), fs::perms::owner_all);
    std::ifstream journal(base + "journal");
    std::stringstream records;
    records << journal.rdbuf();
    EXPECT_EQ(records.str().find(std::string("\0remove\0", 8)), std::string::npos);
    fs::remove(base + "journal");
    EXPECT_EQ(snapshot(temp.path()), expected_snapshot({"r/d/", "r/d_x=r/d/x", "away/"}));
}

// Undo checks every record of its journal before it moves anything; the
// journal is a file anyone may hand it, and may be changed or cut short while
// undo works. Whatever becomes of it once the first move has begun, undo
// goes on with the bytes it checked: it puts the tree back as it was, says so,
// and creates nothing outside it.
TEST(BehindUndosBack, AJournalChangedOrCutWhileUndoRunsChangesNothingItDoes) {
    struct Change {
        const char* label;
        void (*make)(const fs::path& journal);
    };
    const Change journal_changes[] = {
        {"a source changed to lead out of the tree",
         [](const fs::path& journal) {
             std::string bytes = read_file(journal);
             const std::size_t at = bytes.find("a/x1");
             ASSERT_NE(at, std::string::npos);
             std::fstream file(journal, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(static_cast<std::streamoff>(at));
             file.write("../Z", 4);
         }},
        {"cut to nothing", [](const fs::path& journal) { fs::resize_file(journal, 0); }},
        {"cut in the middle", [](const fs::path& journal) { fs::resize_file(journal, fs::file_size(journal) / 2); }},
    };
    for (const Change& change : journal_changes) {
        SCOPED_TRACE(change.label);
        const TempDir temp;
        const TempDir aside;
        make_tree(temp.path(), {"R/a/x1", "R/a/x2", "R/a/x3"});
        const Snapshot before = snapshot(temp.path());
        const fs::path journal = aside.path() / "j";
        ASSERT_EQ(run(with_program({}, {"--log", journal.string(), (temp.path() / "R").string()})).status, 0);
        const RunResult preview = run(with_program({}, {"-n", "--undo", journal.string()}));
        ASSERT_EQ(preview.status, 0) << preview.err;

        Spawned spawned = spawn_with_first_rename_held(journal.string(), (aside.path() / "trace").string(), {"--undo"});
        change.make(journal);
        const RunResult undone = finish(spawned, "");
        EXPECT_EQ(undone.out, preview.out);
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(snapshot(temp.path()), before);
        EXPECT_FALSE(fs::exists(temp.path() / "Z"));
    }
}

// Where no copy of the journal can be made (no temporary folder, no room
// for it), undo reads the journal into memory and takes the run back all
// the same.
TEST(BehindUndosBack, WithNoRoomForItsCopyUndoReadsTheJournalItself) {
    struct Setting {
        const char* label;
        std::vector<std::string> before_the_program;
    };
    const Setting settings[] = {
        {"no temporary folder", {"env", "TMPDIR=/nonexistent-folder-of-the-test"}},
        // Undo's first write is the copy's: the lines come after the moves.
        {"a full disk", under_strace({"-o", "/dev/null", "-e", "inject=write:error=ENOSPC:when=1"})},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.label);
        const TempDir temp;
        const TempDir aside;
        make_tree(temp.path(), {"R/a/x1", "R/b/x2"});
        const Snapshot before = snapshot(temp.path());
        const std::string journal = (aside.path() / "j").string();
        ASSERT_EQ(run(with_program({}, {"--log", journal, (temp.path() / "R").string()})).status, 0);
        const RunResult preview = run(with_program({}, {"-n", "--undo", journal}));
        const RunResult undone = run(with_program(setting.before_the_program, {"--undo", journal}));
        EXPECT_EQ(undone.out, preview.out);
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(undone.status, 0);
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

// A root spelled through a link and "..": the journal names the directory
// the run opened, by the path the system keeps for it and by what it is.
// The link changed as the run begins, after the root is opened and before
// the journal names it, the journal still names the directory flattened,
// and undo takes it back there, never where the link leads now.
TEST(BehindTheWalksBack, ALinkChangedAsTheRunBeginsLeavesAJournalNamingTheDirectoryOpened) {
    const TempDir temp;
    make_tree(temp.path(), {"q/link@../other/d", "other/d/", "other/a/x", "o2/d/", "o2/a/y"});
    const std::string base = temp.path().string() + "/";
    // Run from the folder, with the journal and the root named from there:
    // the first fstatfs is the one reading the root's file system for the
    // journal, after the root is opened and before its path is read.
    Spawned spawned = spawn_with_call_held("fstatfs", 1, {"--log", "j", "q/link/.."}, base + "trace", "", base);
    fs::remove(base + "q/link");
    fs::create_directory_symlink("../o2/d", base + "q/link");
    const RunResult result = finish(spawned, "");
    EXPECT_EQ(result.out, "q/link/../a_x\n");
    EXPECT_EQ(result.status, 0);
    fs::remove(base + "trace");
    const std::string journal = read_file(base + "j");
    EXPECT_TRUE(journal.starts_with("flatten journal 7\0"s + base + "other\0"s)) << journal;
    const RunResult undone = run(with_program({}, {"--undo", base + "j"}));
    EXPECT_EQ(undone.out, base + "other/a/x\n");
    EXPECT_EQ(undone.status, 0);
    fs::remove(base + "j");
    EXPECT_EQ(snapshot(temp.path()),
              expected_snapshot({"q/link@../o2/d", "other/d/", "other/a/x", "o2/d/", "o2/a/y"}));
}

}  // namespace
