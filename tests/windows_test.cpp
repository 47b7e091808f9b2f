// The Windows build under Wine, where Windows differs from Linux: it lists
// links to directories as directories, its paths may pass MAX_PATH, its
// console shows characters, not bytes, and its reasons are its own words.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// The failure messages as the Windows build writes them: lines end in CR LF.
std::string crlf(const std::string& text) { return replace_all(text, "\n", "\r\n"); }

// A directory swapped for a link after the run is not followed by undo: that
// move fails, and nothing goes out of the tree. The folder is told by its
// file ID, so a link to one whose path differs from the tree's in case alone
// ("R/a" beside the root "r") is refused too.
TEST(WindowsUndo, NeverFollowsALinkOutOfTheTree) {
    for (const std::string target : {"outside", "R/a"}) {
        SCOPED_TRACE(target);
        const TempDir temp;
        make_tree(temp.path(), {"r/a/x", "r/b/y", target + "/"});
        const fs::path base = temp.path();
        const std::string journal = wine_path(base / "journal");
        ASSERT_EQ(run_windows({"--log", journal, wine_path(base / "r")}).status, 0);
        fs::rename(base / "r/a", base / "away");
        fs::create_directory_symlink(base / target, base / "r/a");

        const RunResult undone = run_windows({"--undo", journal});
        const std::string r = wine_path(base / "r");
        EXPECT_EQ(undone.out, crlf(r + "\\b\\y\n" + move_failed(r + "\\a_x", r + "\\a\\x") + banner));
        EXPECT_EQ(undone.status, 1);
        Snapshot after = snapshot(base);
        after.erase("journal");
        EXPECT_EQ(after, expected_snapshot({"r/a@" + (base / target).string(), "r/a_x=r/a/x", "r/b/y", "away/",
                                            target + "/"}));
    }
}

// Undo never replaces what a name holds, even a link whose target is
// missing, which Wine neither lists nor keeps a rename from replacing: its
// preview and undo fail that move alike, and the link stays.
TEST(WindowsUndo, NeverReplacesALinkWhoseTargetIsMissing) {
    const TempDir temp;
    const fs::path base = temp.path();
    make_tree(base, {"r/a/x", "r/b/y"});
    const std::string r = wine_path(base / "r");
    const std::string journal = wine_path(base / "journal");
    ASSERT_EQ(run_windows({"--log", journal, r}).status, 0);
    fs::create_symlink("nowhere", base / "r/a/x");

    const RunResult preview = run_windows({"-n", "--undo", journal});
    const RunResult undone = run_windows({"--undo", journal});
    const std::string expected = crlf(r + "\\b\\y\n" + move_failed(r + "\\a_x", r + "\\a\\x") + banner);
    EXPECT_EQ(preview.out, expected);
    EXPECT_EQ(undone.out, expected);
    EXPECT_EQ(undone.err, crlf("flatten: cannot move back " + r + "\\a_x to " + r + "\\a\\x: the new name is taken\n"));
    EXPECT_EQ(preview.err, undone.err);
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(undone.status, 1);
    Snapshot after = snapshot(base);
    after.erase("journal");
    EXPECT_EQ(after, expected_snapshot({"r/a/x@nowhere", "r/a_x=r/a/x", "r/b/y"}));
}

// The folders a run emptied, removed afterwards, are made again by undo,
// whatever script their names are in.
TEST(WindowsUndo, MakesRemovedFoldersAgain) {
    const std::vector<std::string> tree = {"r/keep", "r/données/日本語/x", "r/Ωmega/😀"};
    const TempDir temp;
    make_tree(temp.path(), tree);
    const fs::path base = temp.path();
    const std::string journal = wine_path(base / "journal");
    ASSERT_EQ(run_windows({"--log", journal, wine_path(base / "r")}).status, 0);
    fs::remove(base / "r/données/日本語");
    fs::remove(base / "r/données");
    fs::remove(base / "r/Ωmega");

    const RunResult undone = run_windows({"--undo", journal});
    EXPECT_EQ(undone.status, 0) << undone.out;
    Snapshot after = snapshot(base);
    after.erase("journal");
    EXPECT_EQ(after, expected_snapshot(tree));
}

// The journal records what its root is (the volume's serial number and the
// folder's file ID): another folder made where the root was is refused,
// nothing moved; the root, moved, is taken back where it is when named.
TEST(WindowsUndo, AnotherFolderWhereTheRootWasIsRefused) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x"});
    const fs::path base = temp.path();
    const std::string journal = wine_path(base / "journal");
    ASSERT_EQ(run_windows({"--log", journal, wine_path(base / "r")}).status, 0);
    fs::rename(base / "r", base / "moved");
    make_tree(base, {"r/a_x"});
    const Snapshot before = snapshot(base);
    for (const bool dry_run : {true, false}) {
        const RunResult refused = run_windows(dry_run ? std::vector<std::string>{"-n", "--undo", journal}
                                                      : std::vector<std::string>{"--undo", journal});
        EXPECT_EQ(refused.out, "Cannot undo from " + journal + ": its root " + wine_path(base / "r") +
                                   " is now another directory than the one the run flattened (was the root moved, or "
                                   "a link on its way changed?). Nothing was moved.\r\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(snapshot(base), before);
    }
    const RunResult undone = run_windows({"--undo", journal, wine_path(base / "moved")});
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_TRUE(fs::exists(base / "moved/a/x"));
    EXPECT_TRUE(fs::exists(base / "r/a_x"));
}

// A journal names its root and its files as the system that wrote it does:
// undo on the other system refuses it before anything moves, and says
// which system wrote it, with the folder to take back named or not.
TEST(WindowsUndo, AJournalOfTheOtherSystemIsRefusedSayingWhichWroteIt) {
    const TempDir temp;
    const fs::path base = temp.path();
    make_tree(base, {"w/a/s/x", "p/a/s/x"});
    ASSERT_EQ(run_windows({"--log", wine_path(base / "by-windows"), wine_path(base / "w")}).status, 0);
    // The Linux build, beside the Windows one under test.
    const auto run_linux = [](std::vector<std::string> args) {
        args.insert(args.begin(), FLATTEN_LINUX_BUILD);
        return run(args);
    };
    ASSERT_EQ(run_linux({"--log", (base / "by-posix").string(), (base / "p").string()}).status, 0);
    const Snapshot flattened = snapshot(base);

    struct Crossing {
        const char* label;
        bool on_windows;
        std::vector<std::string> args;
        std::string said;
    };
    const Crossing crossings[] = {
        {"Windows' journal on Linux", false, {"--undo", (base / "by-windows").string()},
         "it was written on Windows (its root is " + wine_path(base / "w") + "): take it back there"},
        {"Windows' journal on Linux, the folder named", false,
         {"--undo", (base / "by-windows").string(), (base / "w").string()},
         "it was written on Windows (its root is " + wine_path(base / "w") + "): take it back there"},
        {"Linux's journal on Windows", true, {"--undo", wine_path(base / "by-posix")},
         "it was written on Linux or another POSIX system (its root is " + (base / "p").string() +
             "): take it back there"},
        {"Linux's journal on Windows, the folder named", true,
         {"--undo", wine_path(base / "by-posix"), wine_path(base / "p")},
         "it was written on Linux or another POSIX system (its root is " + (base / "p").string() +
             "): take it back there"},
    };
    for (const Crossing& crossing : crossings) {
        SCOPED_TRACE(crossing.label);
        const RunResult undone = crossing.on_windows ? run_windows(crossing.args) : run_linux(crossing.args);
        EXPECT_NE((undone.out + undone.err).find(crossing.said + ". Nothing was moved."), std::string::npos)
            << undone.out << undone.err;
        EXPECT_EQ(undone.status, 1);
        EXPECT_EQ(snapshot(base), flattened);
    }
}

// A chain of single subdirectories, each holding one file: every file is
// moved, deepest first, under its directory's name.
TEST(WindowsLongPaths, AChainPastMaxPathFlattensCompletely) {
    const struct {
        const char* label;
        std::string name;
        int depth;
        std::size_t longer_than;
    } cases[] = {
        {"past 260 bytes", std::string(25, 'd'), 12, 260},
        {"past 1,000 bytes", std::string(30, 'e'), 40, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        const fs::path root = temp.path() / "r";
        std::vector<std::string> tree;
        std::string directory = "r";
        for (int level = 1; level <= c.depth; ++level) {
            directory += "/" + c.name;
            tree.push_back(directory + "/x" + std::to_string(level));
        }
        make_tree(temp.path(), tree);
        ASSERT_GT(wine_path(temp.path() / tree.back()).size(), c.longer_than);

        const RunResult result = run_windows({wine_path(root)});
        std::string expected;
        for (int level = c.depth; level >= 1; --level) {
            expected += wine_path(root) + "\\" + c.name + "_x" + std::to_string(level) + "\r\n";
        }
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.status, 0);
        for (int level = 1; level <= c.depth; ++level) {
            const fs::path moved = root / (c.name + "_x" + std::to_string(level));
            EXPECT_EQ(read_file(moved), tree[static_cast<std::size_t>(level - 1)]) << moved;
        }
    }
}

// Around the old limit of 260 characters, the preview foretells the run, and
// both succeed.
TEST(WindowsLongPaths, ThePreviewAgreesWithTheRunAroundMaxPath) {
    for (const std::size_t length : {259u, 260u, 261u}) {
        SCOPED_TRACE(length);
        const TempDir temp;
        const std::string prefix = wine_path(temp.path() / "r") + "\\a_";
        ASSERT_LT(prefix.size(), length);
        const std::string name(length - prefix.size(), 'n');
        make_tree(temp.path(), {"r/a/" + name, "r/b/"});
        const std::string destination = prefix + name;
        ASSERT_EQ(destination.size(), length);

        const RunResult preview = run_windows({"--dry-run", wine_path(temp.path() / "r")});
        EXPECT_TRUE(fs::exists(temp.path() / "r/a" / name)) << "the preview moved a file";
        const RunResult result = run_windows({wine_path(temp.path() / "r")});
        EXPECT_EQ(result.out, destination + "\r\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.status, result.status);
        EXPECT_EQ(read_file(temp.path() / "r" / ("a_" + name)), "r/a/" + name);
    }
}

// In a console, whose code page (437 under Wine) cannot show UTF-8 bytes, the
// names show as they are, and a control character as "?". Wine gives a
// program started on a terminal a real console; `script` gives it the
// terminal. Wine lists a name holding an escape character as it is, and
// refuses to move it: the failure message, last, shows it.
TEST(WindowsConsole, ShowsNamesAsTheyAre) {
    const TempDir temp;
    make_tree(temp.path(), {"r/donn\xc3\xa9" "es/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",
                            "r/donn\xc3\xa9" "es/\xce\xa9mega.txt", "r/caf\xc3\xa9/x", "r/zz/e\x1b[31mred"});
    const std::string r = wine_path(temp.path() / "r");
    std::vector<std::string> command = windows_program();
    command.push_back(r);
    const RunResult result = run_on_terminal(command);
    EXPECT_EQ(result.status, 1) << result.out;

    // What the screen shows, without the console's cursor movements: Wine
    // draws a blank as a cursor step, so the names hold none.
    const std::string screen = std::regex_replace(result.out, std::regex("\x1b\\[[0-9;?]*[ -/]*[@-~]|\r"), "");
    for (const std::string& line : {r + "\\caf\xc3\xa9_x", r + "\\donn\xc3\xa9" "es_\xce\xa9mega.txt",
                                    r + "\\donn\xc3\xa9" "es_\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",
                                    "*** Failed to move: " + r + "\\zz\\e?[31mred"}) {
        EXPECT_NE(screen.find(line + "\n"), std::string::npos) << "not on the screen: " << line << "\n" << screen;
    }
    // Written as bytes, the "é" of these names shows as "Ã©" there.
    EXPECT_EQ(screen.find("\xc3\x83"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(temp.path() / "r/caf\xc3\xa9_x"));
}

// The reasons on standard error are the system's own words (FormatMessage's,
// here Wine's), and a collision says the name is taken.
TEST(WindowsReasons, AreTheSystemsOwnWords) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a_x", "r/a/x", "r/a/y"});
    const std::string root = wine_path(temp.path() / "r");
    const RunResult missing = run_windows({wine_path(temp.path() / "missing")});
    EXPECT_EQ(missing.err, crlf("flatten: cannot list " + wine_path(temp.path() / "missing") + ": File not found\n"));
    EXPECT_EQ(missing.status, 1);
    const RunResult kept_going = run_windows({"-k", root});
    EXPECT_EQ(kept_going.out, crlf(move_failed(root + "\\a\\x", root + "\\a_x") + root + "\\a_y\n" + banner));
    EXPECT_EQ(kept_going.err,
              crlf("flatten: cannot move " + root + "\\a\\x to " + root + "\\a_x: the new name is taken\n" +
                   "flatten: to give such files a numbered name instead (NAME (2).EXT), run with --keep-both\n"));
    EXPECT_EQ(kept_going.status, 1);
}

// The tool's own reasons for a file that does not move, which the tables
// of trees compare only up to the reason under Wine: each said exactly, by
// the run and by its preview alike.
TEST(WindowsReasons, SayWhyAFileStays) {
    const struct {
        const char* label;
        std::vector<std::string> tree;
        std::string stays;   // the entry that does not move, as Linux names it
        std::string source;  // below the root, as Windows names it
        std::string destination;
        std::string reason;
    } cases[] = {
        {"a device's name", {"r/nul.d/x"}, "r/nul.d/x", "nul.d\\x", "nul.d_x",
         "Windows programs would read the new name as a device (NUL, CON, COM1, ...)"},
        {"a link beside its target", {"r/a/X@x", "r/a/x"}, "r/a/X", "a\\X", "a_X",
         "the system opened what the link leads to, not the link"},
        {"a link whose target is missing", {"r/a_x@nowhere", "r/a/x"}, "r/a/x", "a\\x", "a_x",
         "the new name is taken"},
        {"a FIFO", {"r/a/p|fifo"}, "r/a/p", "a\\p", "a_p", "it is a device, a pipe or a console, not a file on a disk"},
        {"a name that is not UTF-8", {"r/a/n\xff"}, "r/a/n\xff", "a\\n\xef\xbf\xbd", "a_n\xef\xbf\xbd",
         "Wine shows its name with U+FFFD for bytes that are not UTF-8, not as the file's own name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), c.tree);
        const std::string r = wine_path(temp.path() / "r");
        const std::string said =
            "flatten: cannot move " + r + "\\" + c.source + " to " + r + "\\" + c.destination + ": " + c.reason + "\r\n";
        const RunResult preview = run_windows({"-n", "-k", r});
        const RunResult result = run_windows({"-k", r});
        EXPECT_TRUE(result.err.starts_with(said)) << result.err;
        EXPECT_EQ(preview.err, result.err);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(result.status, 1);
        const Snapshot after = snapshot(temp.path());
        EXPECT_EQ(after.at(c.stays), expected_snapshot(c.tree).at(c.stays)) << "it moved, or changed";
    }
}

// A run moved a/LO~EUC.TXT to a_LO~EUC.TXT; that file is gone, and the
// user's a_longfilename.txt, made since, has the short name A_LO~EUC.TXT.
// Undo must not take the user's file for the journal's: that move fails,
// and every other is taken back.
TEST(WindowsShortNames, UndoNeverMovesAFileByItsShortName) {
    const TempDir temp;
    const fs::path base = temp.path();
    make_tree(base, {"r/a/LO~EUC.TXT", "r/b/z"});
    const std::string r = wine_path(base / "r");
    const std::string journal = wine_path(base / "journal");
    ASSERT_EQ(run_windows({"--log", journal, r}).out, r + "\\a_LO~EUC.TXT\r\n" + r + "\\b_z\r\n");
    fs::remove(base / "r/a_LO~EUC.TXT");
    write_file(base / "r/a_longfilename.txt", "the user's own");
    // What the test stands on: Wine finds the user's file by that short name.
    std::vector<std::string> look = under_wine();
    look.insert(look.end(), {"cmd", "/c", "if", "exist", r + "\\a_LO~EUC.TXT", "echo", "aliased"});
    ASSERT_NE(run(look).out.find("aliased"), std::string::npos) << "Wine gives a_longfilename.txt another short name";

    const RunResult undone = run_windows({"--undo", journal});
    EXPECT_EQ(undone.out, crlf(r + "\\b\\z\n" + move_failed(r + "\\a_LO~EUC.TXT", r + "\\a\\LO~EUC.TXT") + banner));
    EXPECT_EQ(undone.status, 1);
    Snapshot after = snapshot(base);
    after.erase("journal");
    Snapshot expected = expected_snapshot({"r/a/", "r/b/z"});
    expected["r/a_longfilename.txt"] = "the user's own";
    EXPECT_EQ(after, expected);
}

// A file held open by hold_file.exe, as an editor holds it: shared for
// reading and writing, not for deletion, until the object goes away.
class HeldFile {
public:
    explicit HeldFile(const std::string& windows_path) {
        const fs::path holder = fs::path(windows_program().back()).parent_path() / "hold_file.exe";
        if (!fs::exists(holder)) return;
        std::vector<std::string> hold = under_wine();
        hold.push_back(holder.string());
        hold.push_back(windows_path);
        held_ = spawn(hold);
        char buffer[64];
        for (ssize_t got = 0; said_.find("held") == std::string::npos &&
                              (got = read(held_.out, buffer, sizeof buffer)) > 0;) {
            said_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ~HeldFile() {
        if (held_.pid < 0) return;
        kill(held_.pid, SIGKILL);
        finish(held_, said_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // Whether the helper said it holds the file.
    bool holds() const { return said_.find("held") != std::string::npos; }

private:
    Spawned held_;
    std::string said_;
};

// A file that another program holds open without sharing its deletion (an
// editor's, Office's) cannot move: the preview foresees it, by a trial open
// for deletion, and says the same as the run, with and without -k.
TEST(WindowsSharing, AFileHeldWithoutDeleteSharingIsForeseen) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/held.txt", "r/a/other", "r/b/z"});
    const std::string r = wine_path(temp.path() / "r");
    std::optional<HeldFile> held(std::in_place, r + "\\a\\held.txt");
    ASSERT_TRUE(held->holds()) << "the file could not be held (hold_file.exe is built beside the program under test)";

    const std::string failed = move_failed(r + "\\a\\held.txt", r + "\\a_held.txt");
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{}, crlf(failed + banner)},
        {{"-k"}, crlf(failed + r + "\\a_other\n" + r + "\\b_z\n" + banner)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "stopping" : "going on");
        std::vector<std::string> preview_args = c.options;
        preview_args.insert(preview_args.end(), {"-n", r});
        std::vector<std::string> run_args = c.options;
        run_args.push_back(r);
        const RunResult preview = run_windows(preview_args);
        const RunResult result = run_windows(run_args);
        EXPECT_EQ(preview.out, c.out);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(preview.err, result.err);
        EXPECT_NE(result.err.find("cannot move " + r + "\\a\\held.txt"), std::string::npos) << result.err;
        EXPECT_EQ(preview.status, 1);
        EXPECT_EQ(result.status, 1);
    }
    held.reset();
    EXPECT_TRUE(fs::exists(temp.path() / "r/a/held.txt"));
}

// Undo's preview foresees it too: a file moved into the root, then held
// there, cannot go back, and the preview prints what undo prints, ends as
// it ends, and says the same reason. Once let go, undo takes it back.
// The run makes no name Windows reads as a device, but undo gives back
// the names the tree had, such a name too (a tree from Linux, under Wine),
// and its preview says the same.
TEST(WindowsUndo, GivesBackANameReadAsADeviceAsItsPreviewSays) {
    const TempDir temp;
    const fs::path base = temp.path();
    make_tree(base, {"r/con/aux.txt", "r/b/z"});
    const Snapshot before = snapshot(base);
    const std::string r = wine_path(base / "r");
    const std::string journal = wine_path(base / "journal");
    const RunResult result = run_windows({"--log", journal, r});
    ASSERT_EQ(result.out, crlf(r + "\\b_z\n" + r + "\\con_aux.txt\n")) << result.err;

    const RunResult preview = run_windows({"-n", "--undo", journal});
    const RunResult undone = run_windows({"--undo", journal});
    EXPECT_EQ(undone.out, crlf(r + "\\con\\aux.txt\n" + r + "\\b\\z\n")) << undone.err;
    EXPECT_EQ(undone.status, 0);
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.err, undone.err);
    EXPECT_EQ(preview.status, undone.status);
    Snapshot after = snapshot(base);
    after.erase("journal");
    EXPECT_EQ(after, before);
}

TEST(WindowsSharing, UndosPreviewForeseesAFileHeldInTheRoot) {
    const TempDir temp;
    const fs::path base = temp.path();
    make_tree(base, {"r/a/held.txt", "r/a/other", "r/b/z"});
    const Snapshot before = snapshot(base);
    const std::string r = wine_path(base / "r");
    const std::string journal = wine_path(base / "journal");
    ASSERT_EQ(run_windows({"--log", journal, r}).status, 0);
    std::optional<HeldFile> held(std::in_place, r + "\\a_held.txt");
    ASSERT_TRUE(held->holds()) << "the file could not be held (hold_file.exe is built beside the program under test)";

    const RunResult preview = run_windows({"-n", "--undo", journal});
    const RunResult undone = run_windows({"--undo", journal});
    const std::string expected =
        crlf(r + "\\b\\z\n" + r + "\\a\\other\n" + move_failed(r + "\\a_held.txt", r + "\\a\\held.txt") + banner);
    EXPECT_EQ(preview.out, expected);
    EXPECT_EQ(undone.out, expected);
    EXPECT_EQ(preview.err, undone.err);
    EXPECT_NE(undone.err.find("cannot move back " + r + "\\a_held.txt"), std::string::npos) << undone.err;
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(undone.status, 1);
    EXPECT_TRUE(fs::exists(base / "r/a_held.txt"));

    held.reset();
    const RunResult again = run_windows({"--undo", journal});
    EXPECT_EQ(again.out, r + "\\a\\held.txt\r\n") << again.err;
    EXPECT_EQ(again.status, 0);
    Snapshot after = snapshot(base);
    after.erase("journal");
    EXPECT_EQ(after, before);
}

// A journal folder that cannot be made stops the run before anything moves,
// and the preview says what the run says. Wine gives each program
// LOCALAPPDATA from its own profile, so cmd sets it for the program.
TEST(WindowsKeptJournal, AFolderThatCannotBeMadeIsForeseen) {
    const struct {
        std::string what;
        // What is in the way, laid down below the temporary folder.
        std::vector<std::string> entries;
        // The folder LOCALAPPDATA names, and what the run says of it.
        std::string state;
        std::string reason;
    } rows[] = {
        {"a file where the folder above goes", {"state"}, "state", "Path not found"},
        {"a file where the journal folder goes", {"state/", "state/flatten"}, "state", "Directory name invalid"},
        // Links of Linux, which Wine neither lists nor finds by a path.
        {"a link to nothing where the journal folder goes", {"state/", "state/flatten@../nowhere"}, "state",
         "File not found"},
        {"a link to nothing where the folder above goes", {"state@nowhere"}, "state", "File not found"},
        {"a link to nothing further up", {"state@nowhere"}, "state/deeper", "Path not found"},
        {"a loop of links", {"state@loop", "loop@state"}, "state", "The filename cannot be resolved"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TempDir temp;
        make_tree(temp.path(), {"r/a/x"});
        make_tree(temp.path(), row.entries);
        const Snapshot before = snapshot(temp.path());
        const std::string r = wine_path(temp.path() / "r");
        const std::string state = wine_path(temp.path() / row.state);
        const auto started = [&](const std::vector<std::string>& args) {
            std::vector<std::string> command = under_wine();
            command.insert(command.end(),
                           {"cmd", "/c", "set", "LOCALAPPDATA=" + state + "&&", wine_path(windows_program().back())});
            command.insert(command.end(), args.begin(), args.end());
            return run(command);
        };
        const RunResult preview = started({"-n", "--auto-log", r});
        const RunResult result = started({"--auto-log", r});
        EXPECT_EQ(result.out,
                  crlf("Cannot keep a journal in " + state + "\\flatten: " + row.reason + ". Nothing was moved.\n"));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(snapshot(temp.path()), before);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.err, result.err);
        EXPECT_EQ(preview.status, result.status);
    }
}

// A run asked to keep its journal keeps it in %LOCALAPPDATA%\flatten, named
// by the time and the root's name, whatever its letters; --undo-last of a
// directory takes the newest run on it back and marks it, and --history
// lists them, newest first.
TEST(WindowsKeptJournal, UndoLastTakesRunsBackFromTheJournalFolder) {
    const TempDir temp;
    const std::vector<std::string> tree = {"kept données/日本語/x", "kept données/Ωmega/😀", "kept données/keep",
                                           "kept r2/a/y"};
    make_tree(temp.path(), tree);
    const Snapshot before = snapshot(temp.path());
    const fs::path folder = windows_journal_folder();
    ASSERT_FALSE(folder.empty());
    const std::string first = wine_path(temp.path() / "kept données");
    const std::string second = wine_path(temp.path() / "kept r2");
    ASSERT_EQ(run_windows({"--auto-log", first}).status, 0);
    ASSERT_EQ(run_windows({"--auto-log", second}).status, 0);
    const auto journals_of = [&](const std::string& suffix) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().ends_with(suffix)) found.push_back(entry.path());
        }
        return found;
    };
    ASSERT_EQ(journals_of("_kept données.journal").size(), 1u);
    ASSERT_EQ(journals_of("_kept r2.journal").size(), 1u);

    RunResult history = run_windows({"--history"});
    EXPECT_EQ(history.status, 0);
    EXPECT_NE(history.out.find("\t" + second + "\t1 file moved\tnot taken back\t"), std::string::npos)
        << history.out;
    EXPECT_LT(history.out.find(second), history.out.find(first)) << "newest first";

    // Of "kept données" by its name with a final backslash, though the run
    // on "kept r2" is newer; then "kept r2" through a link.
    fs::create_directory_symlink(temp.path() / "kept r2", temp.path() / "link");
    const RunResult undone = run_windows({"--undo-last", first + "\\"});
    EXPECT_EQ(undone.status, 0) << undone.out;
    const RunResult last = run_windows({"--undo-last", wine_path(temp.path() / "link")});
    EXPECT_EQ(last.status, 0) << last.out;
    fs::remove(temp.path() / "link");
    EXPECT_EQ(snapshot(temp.path()), before);
    EXPECT_EQ(journals_of("_kept données.journal.undone").size(), 1u);
    EXPECT_EQ(journals_of("_kept r2.journal.undone").size(), 1u);
    history = run_windows({"--history"});
    EXPECT_NE(history.out.find("\t" + first + "\t2 files moved\ttaken back\t"), std::string::npos) << history.out;
    const RunResult none = run_windows({"--undo-last", first});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.out.starts_with("No run on " + first + " to take back in ")) << none.out;
    for (const std::string suffix : {"_kept données.journal.undone", "_kept r2.journal.undone"}) {
        for (const fs::path& journal : journals_of(suffix)) fs::remove(journal);
    }
}

// Folders whose names end in a dot or a space, as WSL, git, archives and
// network shares make them: Windows' own path rules take the dot or space
// off ("trail." names "trail", "p.\x" names "p\x"), so the folder named
// was taken for its sibling of the short name.
namespace trailing {

// A root, or a folder on its path, whose name ends in a dot or a space,
// and that sibling of the short name.
struct Row {
    const char* named;
    const char* sibling;
};
const Row rows[] = {{"trail.", "trail"}, {"trail ", "trail"}, {"p./x", "p/x"}};

}  // namespace trailing

// The folder named is the folder the run and its preview open, never its
// sibling, whether there is one or not, and the paths said are the named
// folder's. Under Wine the walk goes no further than the root: Wine gives
// the path of a handle with the final dots and spaces of its names taken
// off ("Z:\t\trail" for "Z:\t\trail."), so the check of each folder below,
// by the path the system gives what was opened, fails, and the run says
// so of the named folder's own subfolder, moving nothing. (On Windows the
// path is the folder's own, and its files move.)
TEST(WindowsNameEndingInADotOrASpace, IsTheFolderFlattenedNeverItsSibling) {
    for (const trailing::Row& row : trailing::rows) {
        for (const bool sibling : {false, true}) {
            for (const bool preview : {true, false}) {
                SCOPED_TRACE(std::string("[") + row.named + "]" + (sibling ? ", beside its sibling" : "") +
                             (preview ? ", previewed" : ""));
                const TempDir temp;
                make_tree(temp.path(), {std::string(row.named) + "/deep/important.txt", std::string(row.named) + "/keep"});
                if (sibling) make_tree(temp.path(), {std::string(row.sibling) + "/deep/important.txt"});
                const Snapshot before = snapshot(temp.path());
                const std::string r = wine_path(temp.path() / row.named);
                std::vector<std::string> args = {"--no-log", r};
                if (preview) args.insert(args.begin(), "-n");
                const RunResult result = run_windows(args);
                EXPECT_EQ(result.out, crlf("ERROR scanning for " + r + "\\deep\\*.*\n" + banner));
                EXPECT_EQ(result.err, crlf("flatten: cannot list " + r + "\\deep: The file cannot be accessed\n"));
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(snapshot(temp.path()), before);
            }
        }
    }
}

// A journal's path, for --log and for --undo, names the folder written:
// it is made in "logs." (or "logs "), not in its sibling "logs", and undo
// reads it there and takes the run back.
TEST(WindowsNameEndingInADotOrASpace, IsTheJournalsFolder) {
    for (const std::string folder : {"logs.", "logs "}) {
        SCOPED_TRACE("[" + folder + "]");
        const TempDir temp;
        const fs::path base = temp.path();
        make_tree(base, {"r/a/x", "r/b/y", folder + "/", "logs/"});
        const Snapshot before = snapshot(base);
        const std::string journal = wine_path(base / folder / "j");
        const RunResult result = run_windows({"--log", journal, wine_path(base / "r")});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_regular_file(base / folder / "j"));
        EXPECT_TRUE(fs::is_empty(base / "logs"));
        const RunResult undone = run_windows({"--undo", journal});
        EXPECT_EQ(undone.status, 0) << undone.err;
        Snapshot after = snapshot(base);
        after.erase(folder + "/j");
        EXPECT_EQ(after, before);
    }
}

// The journal names its root as written, a final dot or space included,
// and undo goes to that folder: never to the sibling of the short name,
// which holds a file of the name the run gave (under Wine undo fails
// there, as the walk does below such a root, and moves nothing).
TEST(WindowsNameEndingInADotOrASpace, IsTheRootTheJournalNamesAndUndoTakesBack) {
    for (const trailing::Row& row : trailing::rows) {
        SCOPED_TRACE(std::string("[") + row.named + "]");
        const TempDir temp;
        const fs::path base = temp.path();
        // A run on "w", its root then renamed as named and the journal
        // made to say so: the run Windows would have made there.
        make_tree(base, {"w/deep/important.txt", std::string(row.sibling) + "/deep_important.txt"});
        const std::string journal = wine_path(base / "j");
        ASSERT_EQ(run_windows({"--log", journal, wine_path(base / "w")}).status, 0);
        fs::create_directories((base / row.named).parent_path());
        fs::rename(base / "w", base / row.named);
        const std::string named = wine_path(base / row.named);
        write_file(base / "j", replace_all(read_file(base / "j"), std::string(1, '\0') + wine_path(base / "w") + '\0',
                                           std::string(1, '\0') + named + '\0'));
        const Snapshot flattened = snapshot(base);

        const RunResult preview = run_windows({"-n", "--undo", journal});
        const RunResult undone = run_windows({"--undo", journal});
        EXPECT_EQ(undone.out, crlf(move_failed(named + "\\deep_important.txt", named + "\\deep\\important.txt") + banner));
        EXPECT_EQ(undone.status, 1);
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(snapshot(base), flattened);

        // A run on the named root writes that root into its journal.
        const std::string second = wine_path(base / "second");
        run_windows({"--log", second, named});
        const std::string written = read_file(base / "second");
        EXPECT_TRUE(written.starts_with(std::string("flatten journal 7") + '\0' + named + '\0')) << written;
    }
}

// --undo-last of a folder whose name ends in a dot or a space looks for
// runs on that folder: the run kept on its sibling of the short name is
// not taken back, until the sibling itself is named.
TEST(WindowsNameEndingInADotOrASpace, IsTheFolderUndoLastLooksFor) {
    for (const std::string ending : {".", " "}) {
        SCOPED_TRACE("[" + ending + "]");
        const TempDir temp;
        const fs::path base = temp.path();
        // Named apart from the runs other tests keep in the journal folder.
        const std::string sibling = "trail " + temp.path().filename().string();
        make_tree(base, {sibling + "/a/x", sibling + ending + "/a/x"});
        const Snapshot before = snapshot(base);
        ASSERT_EQ(run_windows({"--auto-log", wine_path(base / sibling)}).status, 0);
        const Snapshot flattened = snapshot(base);

        const std::string named = wine_path(base / (sibling + ending));
        const RunResult none = run_windows({"--undo-last", named});
        EXPECT_EQ(none.status, 1);
        EXPECT_TRUE(none.out.starts_with("No run on " + named + " to take back in ")) << none.out;
        EXPECT_EQ(snapshot(base), flattened);
        const RunResult undone = run_windows({"--undo-last", wine_path(base / sibling)});
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_EQ(snapshot(base), before);
        for (const auto& entry : fs::directory_iterator(windows_journal_folder())) {
            if (entry.path().filename().string().ends_with("_" + sibling + ".journal.undone")) fs::remove(entry.path());
        }
    }
}

}  // namespace
