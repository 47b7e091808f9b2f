// The built program on the file systems people carry and mount: a FAT32 and
// an exFAT image through their FUSE drivers, and a folder through rclone.
// None takes the no-replace flag or hard links, FAT and exFAT fold case.
// The test script mounts them and names them to the build in FLATTEN_MOUNTS
// ("fat=DIR,exfat=DIR,rclone=DIR"), which registers these tests only then.
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_cases.h"
#include "kills.h"
#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;
using namespace cli_cases;

namespace {

struct Mount {
    const char* name;
    bool folds_case;
};

const Mount mounts[] = {{"fat", true}, {"exfat", true}, {"rclone", false}};

// Where the script mounted it.
fs::path mount_point(const Mount& mount) {
    const std::string all = std::string(",") + FLATTEN_MOUNTS + ",";
    const std::string key = std::string(",") + mount.name + "=";
    const auto at = all.find(key);
    if (at == std::string::npos) throw std::runtime_error(std::string("FLATTEN_MOUNTS names no ") + mount.name);
    const auto start = at + key.size();
    const std::string point = all.substr(start, all.find(',', start) - start);
    // A mount that went away would leave a plain folder, on another file
    // system than the one under test.
    struct statfs status {};
    constexpr long fuse_magic = 0x65735546;
    if (statfs(point.c_str(), &status) != 0 || status.f_type != fuse_magic) {
        throw std::runtime_error(point + " is not a FUSE mount");
    }
    return point;
}

struct MountCase {
    Mount mount;
    CliCase c;
};

void PrintTo(const MountCase& mc, std::ostream* os) { *os << mc.mount.name << " " << mc.c.name; }

// --keep-both and --exclude on the mount. A name taken only in another case
// is taken where the mount folds case: there the file takes the next free
// number, in the preview as in the run; on rclone (over a local folder,
// which does not fold) it keeps its own name.
std::vector<CliCase> option_cases(const Mount& mount) {
    const auto if_folded = [&](const std::string& folded, const std::string& not_folded) {
        return mount.folds_case ? folded : not_folded;
    };
    // a/X.jpg meets the root's a_x.jpg; a/y.txt meets a_y.txt and a_y (2).txt.
    const std::string x = if_folded("a_X (2).jpg", "a_X.jpg");
    // The run's own names: a/B/c.txt takes a_B_c.txt, which a/b_c.txt meets
    // where names fold, and a_b/c.txt then meets a/b_c.txt's name exactly.
    const std::string second = if_folded("a_b_c (2).txt", "a_b_c.txt");
    const std::string third = if_folded("a_b_c (3).txt", "a_b_c (2).txt");
    // "a_" and 253 letters make the longest name; numbered, it is too long:
    // the preview says so, and the mount refuses it with its own reason
    // (fusefat EPERM, rclone EIO), and -k goes on.
    const std::string longest(253, 'n');
    std::vector<CliCase> rows = {
        {"KeepBothTakesTheNextFreeNumber",
         {"r/a_x.jpg", "r/a_y.txt", "r/a_y (2).txt", "r/a/X.jpg", "r/a/y.txt", "r/b/z"},
         {"--keep-both", "{B}/r"}, "{B}/r/" + x + "\n{B}/r/a_y (3).txt\n{B}/r/b_z\n", 0,
         {"r/a_x.jpg", "r/a_y.txt", "r/a_y (2).txt", "r/a/", "r/b/", "r/" + x + "=r/a/X.jpg",
          "r/a_y (3).txt=r/a/y.txt", "r/b_z=r/b/z"}},
        {"KeepBothNumbersNamesTheRunMakes", {"r/a/B/c.txt", "r/a/b_c.txt", "r/a_b/c.txt"},
         {"--keep-both", "--path-names", "{B}/r"}, "{B}/r/a_B_c.txt\n{B}/r/" + second + "\n{B}/r/" + third + "\n", 0,
         {"r/a/B/", "r/a_b/", "r/a_B_c.txt=r/a/B/c.txt", "r/" + second + "=r/a/b_c.txt",
          "r/" + third + "=r/a_b/c.txt"}},
        {"KeepBothNumberedNameTooLong", {"r/a_" + longest, "r/a/" + longest, "r/b/z"}, {"--keep-both", "-k", "{B}/r"},
         move_failed("{B}/r/a/" + longest, "{B}/r/a_" + longest + " (2)") + "{B}/r/b_z\n" + banner, 1,
         {"r/a_" + longest, "r/a/" + longest, "r/b/", "r/b_z=r/b/z"}, {}, {}, Systems::both,
         "flatten: cannot move {B}/r/a/" + longest + " to {B}/r/a_" + longest + " (2): File name too long\n"},
        // A file and a directory left where they are; the excluded directory
        // keeps its number (s is p's second, so t's files carry 1_1), and
        // --prune keeps the directories that hold them while s and t go.
        {"ExcludeLeavesAFileAndADirectory",
         {"r/keep", "r/a/x.jpg", "r/a/Thumbs.db", "r/p/cache/f", "r/p/s/t/g", "r/p/s/h"},
         {"--exclude", "*.db", "--exclude=cache", "--prune", "{B}/r"}, "{B}/r/a_x.jpg\n{B}/r/1_1_t_g\n{B}/r/1_s_h\n", 0,
         {"r/keep", "r/a/Thumbs.db", "r/p/cache/f", "r/a_x.jpg=r/a/x.jpg", "r/1_1_t_g=r/p/s/t/g", "r/1_s_h=r/p/s/h"},
         {}, {}, Systems::both,
         "flatten: kept {B}/r/a: it holds what --exclude leaves\n"
         "flatten: kept {B}/r/p: it holds what --exclude leaves\n"},
    };
    // exFAT counts a name in UTF-16 units, 255 at most, however many bytes
    // UTF-8 spells them with: 20 "é" and 120 "ж" make a new name of 281
    // bytes, 141 units, which it takes, and with 240 "ж" one of 261 units,
    // which it refuses. rclone, over a folder of this system, counts bytes:
    // it refuses the first (and could not hold the second's 480-byte
    // source). fusefat takes ASCII names only.
    if (std::string(mount.name) != "fat") {
        std::string e20;
        std::string zh120;
        for (int i = 0; i < 20; ++i) e20 += "é";
        for (int i = 0; i < 120; ++i) zh120 += "ж";
        const std::string zh240 = zh120 + zh120;
        const std::string from = "{B}/r/" + e20 + "/";
        const std::string to = "{B}/r/" + e20 + "_";
        const auto too_long = [&](const std::string& name) {
            return "flatten: cannot move " + from + name + " to " + to + name + ": File name too long\n";
        };
        if (std::string(mount.name) == "exfat") {
            // A character beyond the Basic Multilingual Plane (an emoji,
            // four bytes in UTF-8) is two UTF-16 units: "a_" and 126 of them
            // make a new name of 254 units, which it takes, and 127 one of
            // 256, which it refuses. (fusefat cannot hold such a name, and
            // rclone over this system's folder could not hold the sources.)
            std::string emoji126;
            for (int i = 0; i < 126; ++i) emoji126 += "\U0001F600";
            const std::string emoji127 = emoji126 + "\U0001F600";
            rows.push_back({"NamesBeyondTheBasicPlaneCountedAsTwoUnitsEach",
                            {"r/a/" + emoji126, "r/a/" + emoji127},
                            {"-k", "{B}/r"},
                            "{B}/r/a_" + emoji126 + "\n" + move_failed("{B}/r/a/" + emoji127, "{B}/r/a_" + emoji127) +
                                banner,
                            1,
                            {"r/a/", "r/a_" + emoji126 + "=r/a/" + emoji126, "r/a/" + emoji127},
                            {},
                            {},
                            Systems::both,
                            "flatten: cannot move {B}/r/a/" + emoji127 + " to {B}/r/a_" + emoji127 +
                                ": File name too long\n"});
            rows.push_back({"LongNamesCountedAsTheFileSystemCounts",
                            {"r/" + e20 + "/" + zh120, "r/" + e20 + "/" + zh240},
                            {"-k", "{B}/r"},
                            to + zh120 + "\n" + move_failed(from + zh240, to + zh240) + banner,
                            1,
                            {"r/" + e20 + "/", "r/" + e20 + "_" + zh120 + "=r/" + e20 + "/" + zh120,
                             "r/" + e20 + "/" + zh240},
                            {},
                            {},
                            Systems::both,
                            too_long(zh240)});
        } else {
            rows.push_back({"LongNamesCountedAsTheFileSystemCounts", {"r/" + e20 + "/" + zh120}, {"{B}/r"},
                            move_failed(from + zh120, to + zh120) + banner, 1, {"r/" + e20 + "/" + zh120}, {}, {},
                            Systems::both, too_long(zh120)});
        }
    }
    return rows;
}

// The table's rows that flatten a tree such a file system can hold: the
// rows that run on Windows too (no links, pipes or control characters, no
// names Windows refuses), without permission faults, the row of names that
// differ only in case as the mount compares them, and the rows of
// --keep-both and --exclude. FAT through FUSE (fusefat) takes ASCII names
// only, and reads a whole directory for every lookup: its rows stay ASCII
// and small.
std::vector<MountCase> mount_cases() {
    std::vector<MountCase> chosen;
    for (const Mount& mount : mounts) {
        for (StyledCase& styled : walk_cases_for(posix)) {
            CliCase& c = styled.c;
            const bool case_row = !mount.folds_case && c.name == "NamesDifferingOnlyInCase";
            const bool holdable = (c.systems == Systems::both || case_row) && c.locks.empty();
            const bool fat = std::string(mount.name) == "fat";
            const bool ascii = std::ranges::all_of(c.before, [](const std::string& entry) {
                return std::ranges::all_of(entry, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
            });
            const bool small = !fat || (ascii && c.before.size() <= 50);
            if (holdable && small) chosen.push_back({mount, std::move(c)});
        }
        // Where names fold case the row's outcome is Windows'.
        if (mount.folds_case) {
            for (CliCase& c : cases()) {
                if (c.name == "NamesDifferingOnlyInCaseOnWindows") chosen.push_back({mount, std::move(c)});
            }
        }
        for (CliCase& c : option_cases(mount)) chosen.push_back({mount, std::move(c)});
    }
    return chosen;
}

class OnMount : public ::testing::TestWithParam<MountCase> {};

// Each row previewed, run with a journal and undone: the preview foresees the
// run and moves nothing, the run gives the row's output and tree, and undo
// brings back the tree it started from.
TEST_P(OnMount, PreviewRunAndUndo) {
    const auto& [mount, c] = GetParam();
    Fixture fixture(posix, c, mount_point(mount));
    const Snapshot before = fixture.tree();
    const RunResult preview = fixture.run_with({"--dry-run"});
    EXPECT_EQ(fixture.tree(), before) << "the preview changed the tree";

    const RunResult result = fixture.run_with({"--log", "{B}/journal"});
    EXPECT_EQ(result.out, fixture.expected_output());
    // A FUSE file system gives its own reasons (fusefat refuses a name too
    // long with EPERM, rclone with EIO): what each line is about counts.
    EXPECT_EQ(without_reasons(result.err), without_reasons(expand(c.errors, fixture.base(), posix)));
    EXPECT_EQ(without_reasons(preview.err), without_reasons(result.err));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(preview.out, result.out);
    EXPECT_EQ(preview.status, result.status);
    Snapshot after = fixture.tree();
    ASSERT_EQ(after.erase("journal"), 1u) << "no journal was written";
    EXPECT_EQ(after, expected_snapshot(c.after));

    const RunResult undone = fixture.run_args({"--undo", "{B}/journal"});
    EXPECT_EQ(undone.status, 0) << undone.out;
    Snapshot restored = fixture.tree();
    restored.erase("journal");
    EXPECT_EQ(restored, before);
}

std::string mount_case_name(const ::testing::TestParamInfo<MountCase>& info) {
    return std::string(info.param.mount.name) + "_" + info.param.c.name;
}

INSTANTIATE_TEST_SUITE_P(Mount, OnMount, ::testing::ValuesIn(mount_cases()), mount_case_name);

class KilledOnMount : public ::testing::TestWithParam<Mount> {};

// The file system refuses the flag and the link for real; the run is killed
// between reserving a new name and renaming the file over it. The kernel
// then drops its caches, as a card pulled out and mounted again would: a
// FUSE file system gives its files new inode numbers. Undo of the journal
// still knows the reservation by the mark it holds, takes it away and
// restores the tree, and a new run then flattens it all. With --keep-both the reservation killed is a
// numbered name, which the journal recorded after the name it gave way to.
TEST_P(KilledOnMount, BetweenReservingAndRenamingThenUndoneAndRunAgain) {
    const Mount& mount = GetParam();
    const struct {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> before;
        std::map<std::string, int> calls;
        std::vector<std::string> left;  // as the kill leaves it
        std::string again;              // the new run's output; {B} is the folder that holds the tree
        std::vector<std::string> flattened;
    } cases[] = {
        // One refusal of each, then reservations.
        {"plain", {}, {"r/keep", "r/a/x", "r/a/y", "r/b/z"}, {{"renameat2", 1}, {"linkat", 1}, {"renameat", 2}},
         {"r/keep", "r/a/y", "r/b/z", "r/a_x=r/a/x", "r/a_y={mark}"}, "{B}/r/a_x\n{B}/r/a_y\n{B}/r/b_z\n",
         {"r/keep", "r/a/", "r/b/", "r/a_x=r/a/x", "r/a_y=r/a/y", "r/b_z=r/b/z"}},
        // The kernel finds a_x taken before the file system sees the flag;
        // then one refusal of each, and only reservations after that.
        {"keep both", {"--keep-both"}, {"r/a_x", "r/a_y", "r/a/x", "r/a/y", "r/b/z"},
         {{"renameat2", 2}, {"linkat", 1}, {"renameat", 2}},
         {"r/a_x", "r/a_y", "r/a/y", "r/b/z", "r/a_x (2)=r/a/x", "r/a_y (2)={mark}"},
         "{B}/r/a_x (2)\n{B}/r/a_y (2)\n{B}/r/b_z\n",
         {"r/a_x", "r/a_y", "r/a/", "r/b/", "r/a_x (2)=r/a/x", "r/a_y (2)=r/a/y", "r/b_z=r/b/z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir logs;
        const TempDir temp(mount_point(mount));
        make_tree(temp.path(), c.before);
        const std::string base = temp.path().string() + "/";
        const std::string journal = base + "journal";
        const std::string trace = (logs.path() / "trace").string();
        std::vector<std::string> logged = c.options;
        logged.insert(logged.end(), {"--log", journal, base + "r"});
        const RunResult killed =
            run(with_program(under_strace({"-qq", "-o", trace, "-e", "trace=renameat2,linkat,renameat", "-e",
                                           "inject=renameat:signal=SIGKILL:when=2"}),
                             logged));
        EXPECT_EQ(killed.status, 128 + 9);
        EXPECT_EQ(calls_in(trace), c.calls);
        Snapshot left = snapshot(temp.path());
        left.erase("journal");
        std::vector<std::string> left_expected = c.left;
        for (std::string& entry : left_expected) entry = replace_all(entry, "{mark}", reservation_mark_in(journal));
        EXPECT_EQ(left, expected_snapshot(left_expected));

        sync();
        write_file("/proc/sys/vm/drop_caches", "3\n");
        const RunResult undone = run({program_under_test(), "--undo", journal});
        EXPECT_EQ(undone.status, 0) << undone.out;
        EXPECT_EQ(undone.out, base + "r/a/x\n");
        Snapshot restored = snapshot(temp.path());
        restored.erase("journal");
        EXPECT_EQ(restored, expected_snapshot(c.before));

        std::vector<std::string> again_args = {program_under_test()};
        again_args.insert(again_args.end(), c.options.begin(), c.options.end());
        again_args.push_back(base + "r");
        const RunResult again = run(again_args);
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(again.out, replace_all(c.again, "{B}/", base));
        Snapshot flattened = snapshot(temp.path());
        flattened.erase("journal");
        EXPECT_EQ(flattened, expected_snapshot(c.flattened));
    }
}

INSTANTIATE_TEST_SUITE_P(Mount, KilledOnMount, ::testing::ValuesIn(mounts),
                         [](const ::testing::TestParamInfo<Mount>& mount) { return std::string(mount.param.name); });

// Killed at every call that changes the tree or writes, then the kernel's
// caches dropped (as a card mounted again: FUSE gives its files new inode
// numbers): undo and its preview take the tree back exactly, but for a kill
// between a reservation's creation and its mark, whose empty file undo
// leaves and says it cannot tell from one of the user's.
TEST_P(KilledOnMount, AtEveryCallThenTheCachesDroppedThenUndone) {
    const std::vector<std::string> tree = {"r/keep", "r/a/x", "r/a/y", "r/b/z"};
    const std::string calls = "trace=write,openat,close,renameat2,linkat,unlinkat,renameat,fdatasync,ftruncate";
    const TempDir logs;
    const std::string log = (logs.path() / "trace").string();
    {
        const TempDir copy(mount_point(GetParam()));
        make_tree(copy.path(), tree);
        ASSERT_EQ(run(with_program(under_strace({"-qq", "-o", log, "-e", calls}),
                                   {"--log", (copy.path() / "journal").string(), (copy.path() / "r").string()}))
                      .status,
                  0);
    }
    int kills = 0;
    int unmarked_kills = 0;
    for (const TracedCall& at : calls_after(log, "\"flatten journal ")) {
        SCOPED_TRACE("killed at " + at.line);
        const TempDir temp(mount_point(GetParam()));
        make_tree(temp.path(), tree);
        const Snapshot before = snapshot(temp.path());
        const std::string journal = (temp.path() / "journal").string();
        const RunResult killed = run(with_program(
            under_strace({"-qq", "-o", "/dev/null", "-e", "inject=" + at.call + ":signal=SIGKILL:when=" + std::to_string(at.nth)}),
            {"--log", journal, (temp.path() / "r").string()}));
        if (killed.status != 128 + 9) continue;  // the run's last calls: it had ended
        ++kills;
        sync();
        write_file("/proc/sys/vm/drop_caches", "3\n");
        const RunResult preview = run({program_under_test(), "-n", "--undo", journal});
        const RunResult undone = run({program_under_test(), "--undo", journal});
        Snapshot after = snapshot(temp.path());
        after.erase("journal");
        if (expect_taken_back_after_kill(at, before, after, preview, undone)) ++unmarked_kills;
    }
    EXPECT_GT(kills, 10);
    EXPECT_GT(unmarked_kills, 0);
}

class UndoOnMount : public ::testing::TestWithParam<Mount> {};

// Where moves reserve names, a move of unknown fate whose source is an
// empty file while its new name is there too may have been made, the empty
// file being what an undo stopped on its way back reserved; or it was never
// made. Nothing tells: undo touches neither, says so and fails, and its
// preview says the same.
TEST_P(UndoOnMount, CannotTellAMoveWhoseSourceIsAnEmptyFileAndSaysSo) {
    const TempDir temp(mount_point(GetParam()));
    make_tree(temp.path(), {"r/a/"});
    write_file(temp.path() / "r/a/x", "");
    write_file(temp.path() / "r/a_x", "the file");
    const std::string root = (temp.path() / "r").string();
    const std::string journal = (temp.path() / "journal").string();
    write_file(journal, std::string("flatten journal 6\0", 18) + root + std::string("\0a/x\0a_x\0", 9));
    const Snapshot before = snapshot(temp.path());
    const RunResult preview = run({program_under_test(), "-n", "--undo", journal});
    const RunResult undone = run({program_under_test(), "--undo", journal});
    EXPECT_EQ(undone.out, move_failed(root + "/a_x", root + "/a/x") + banner);
    EXPECT_EQ(undone.err, "flatten: cannot tell whether " + root + "/a/x was moved: it is an empty file, and " + root +
                              "/a_x is there too; neither is touched\n");
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.status, undone.status);
    EXPECT_EQ(snapshot(temp.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Mount, UndoOnMount, ::testing::ValuesIn(mounts),
                         [](const ::testing::TestParamInfo<Mount>& mount) { return std::string(mount.param.name); });

class PrunedOnMount : public ::testing::TestWithParam<Mount> {};

// The emptied directories go, the one empty before among them, and undo makes
// them all again, on file systems that keep no permissions of their own; a
// directory emptied before its level ends holds its name, and the move onto
// it fails, in the preview too.
TEST_P(PrunedOnMount, RemovesTheEmptiedDirectoriesAndUndoMakesThemAgain) {
    const Mount& mount = GetParam();
    const struct {
        const char* label;
        std::vector<std::string> before;
        std::string output;  // {B} is the folder that holds the tree
        std::vector<std::string> after;
    } cases[] = {
        {"emptied and empty", {"r/keep", "r/a/x", "r/a/b/y", "r/c/"}, "{B}/r/0_b_y\n{B}/r/a_x\n",
         {"r/keep", "r/0_b_y=r/a/b/y", "r/a_x=r/a/x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp(mount_point(mount));
        make_tree(temp.path(), c.before);
        const std::string base = temp.path().string() + "/";
        const std::string journal = base + "journal";
        const std::string expected = replace_all(c.output, "{B}/", base);

        const RunResult preview = run({program_under_test(), "--prune", "-n", base + "r"});
        EXPECT_EQ(preview.out, expected);
        EXPECT_EQ(preview.status, 0);
        EXPECT_EQ(snapshot(temp.path()), expected_snapshot(c.before));

        const RunResult pruned = run({program_under_test(), "--prune", "--log", journal, base + "r"});
        EXPECT_EQ(pruned.out, expected);
        EXPECT_EQ(pruned.err, "");
        EXPECT_EQ(pruned.status, 0);
        Snapshot after = snapshot(temp.path());
        after.erase("journal");
        EXPECT_EQ(after, expected_snapshot(c.after));

        const RunResult undo_preview = run({program_under_test(), "-n", "--undo", journal});
        const RunResult undone = run({program_under_test(), "--undo", journal});
        EXPECT_EQ(undone.status, 0) << undone.out;
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(undo_preview.out, undone.out);
        EXPECT_EQ(undo_preview.status, undone.status);
        Snapshot restored = snapshot(temp.path());
        restored.erase("journal");
        EXPECT_EQ(restored, expected_snapshot(c.before));
    }
    // An empty directory holds its name while a directory beside it is
    // still to flatten: the move onto it fails, foreseen by the preview,
    // and nothing is removed.
    const std::vector<std::string> held = {"r/1_c_x/", "r/z/c/x"};
    const TempDir temp(mount_point(mount));
    make_tree(temp.path(), held);
    const std::string base = temp.path().string() + "/";
    const RunResult preview = run({program_under_test(), "--prune", "-n", base + "r"});
    const RunResult pruned = run({program_under_test(), "--prune", base + "r"});
    EXPECT_EQ(pruned.out, move_failed(base + "r/z/c/x", base + "r/1_c_x") + banner);
    EXPECT_EQ(pruned.status, 1);
    EXPECT_EQ(preview.out, pruned.out);
    EXPECT_EQ(preview.status, pruned.status);
    EXPECT_EQ(snapshot(temp.path()), expected_snapshot(held));
}

INSTANTIATE_TEST_SUITE_P(Mount, PrunedOnMount, ::testing::ValuesIn(mounts),
                         [](const ::testing::TestParamInfo<Mount>& mount) { return std::string(mount.param.name); });

}  // namespace
