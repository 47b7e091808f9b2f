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

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// Starts the program on `root` under strace with its first rename held for a
// second, and returns once that rename has begun: the test then changes the
// tree while the program waits.
Spawned spawn_with_first_rename_held(const std::string& root, const std::string& log) {
    Spawned spawned = spawn(with_program(
        under_strace({"-qq", "-o", log, "-e", "trace=renameat2", "-e", "inject=renameat2:delay_enter=1000000:when=1"}),
        {root}));
    for (int tries = 0; tries < 1000; ++tries) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("renameat2(") != std::string::npos) return spawned;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the first rename never began";
    return spawned;
}

// Puts a link to `target` where the directory `dir` was, as an attacker
// would: the directory is renamed away (to `away`) and the link takes its name.
void swap_for_link(const fs::path& dir, const fs::path& away, const fs::path& target) {
    fs::rename(dir, away);
    fs::create_directory_symlink(target, dir);
}

TEST(BehindTheWalksBack, AFileGoneBetweenTheScanAndItsMoveFailsCleanly) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/f1", "r/a/f2", "r/b/"});
    const std::string base = temp.path().string() + "/";
    const std::string log = base + "trace";
    // By the time the first rename runs, the scan of a is done.
    Spawned spawned = spawn_with_first_rename_held(base + "r", log);
    ASSERT_TRUE(fs::remove(base + "r/a/f2"));
    const RunResult result = finish(spawned, "");
    EXPECT_EQ(result.out, base + "r/a_f1\n" + move_failed(base + "r/a/f2", base + "r/a_f2") + banner);
    EXPECT_EQ(result.status, 1);
    fs::remove(log);
    EXPECT_EQ(snapshot(temp.path()), expected_snapshot({"r/a/", "r/b/", "r/a_f1=r/a/f1"}));
}

TEST(BehindTheWalksBack, ADirectorySwappedForALinkBeforeItIsReadFailsItsScan) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x", "r/b/", "outside/target"});
    const std::string base = temp.path().string() + "/";
    const std::string log = base + "trace";
    // b was listed by the root's scan; while a's file moves, b becomes a link.
    Spawned spawned = spawn_with_first_rename_held(base + "r", log);
    swap_for_link(base + "r/b", base + "away", base + "outside");
    const RunResult result = finish(spawned, "");
    EXPECT_EQ(result.out, base + "r/a_x\nERROR scanning for " + base + "r/b/*.*\n" + banner);
    EXPECT_EQ(result.status, 1);
    fs::remove(log);
    EXPECT_EQ(snapshot(temp.path()),
              expected_snapshot({"r/a/", "r/a_x=r/a/x", "r/b@" + base + "outside", "away/", "outside/target"}));
}

TEST(BehindTheWalksBack, ADirectorySwappedForALinkWhileItsFileMovesStillGivesUpItsOwnFile) {
    const TempDir temp;
    make_tree(temp.path(), {"r/b/target", "outside/target"});
    const std::string base = temp.path().string() + "/";
    const std::string log = base + "trace";
    // The rename of b's file is held; b is swapped for a link to a folder
    // outside that holds a file of the same name. The rename goes through the
    // directory the walk opened, wherever it now is.
    Spawned spawned = spawn_with_first_rename_held(base + "r", log);
    swap_for_link(base + "r/b", base + "away", base + "outside");
    const RunResult result = finish(spawned, "");
    EXPECT_EQ(result.out, base + "r/b_target\n");
    EXPECT_EQ(result.status, 0);
    fs::remove(log);
    EXPECT_EQ(snapshot(temp.path()),
              expected_snapshot({"r/b_target=r/b/target", "r/b@" + base + "outside", "away/", "outside/target"}));
}

}  // namespace
