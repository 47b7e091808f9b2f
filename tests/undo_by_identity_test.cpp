// Undo finds the very run and the very directory meant, by what they are:
// roots moved, links changed, a question answered after the tree changed,
// a journal folder someone else could steer, and what is put in the folder
// under a journal's name. Each on a small real tree, with a journal folder
// of its own below a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "answering.h"
#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;
using namespace std::string_literals;

namespace {

struct Setting {
    TempDir temp;
    fs::path base = temp.path();
    fs::path state = temp.path() / "state";
    fs::path folder = state / "flatten";
};

// The program with `args` and no terminal: a script, keeping its journal in
// the folder because it asks to (--auto-log), or taking one back.
RunResult scripted(const Setting& s, const std::vector<std::string>& args, bool unprivileged = false) {
    return run(with_program({"env", "XDG_STATE_HOME=" + s.state.string(), "timeout", "60"}, args), unprivileged);
}

std::string at(const Setting& s, const std::string& below) { return (s.base / below).string(); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Trip1 and Trip2 share a new name; both moved, with their folder, into
// Archive: --undo-last Archive/Trip1 takes back Trip1's run, by what Trip1
// is, never Trip2's, which holds a file of the same name.
TEST(UndoByIdentity, TwoRootsMovedTogetherEachTakenBackFromItsOwnRun) {
    const Setting s;
    make_tree(s.base, {"Trip1/Camera/100CANON/IMG_0001.JPG", "Trip2/Camera/100CANON/IMG_0001.JPG",
                       "Archive/"});
    const Snapshot trip1 = snapshot(s.base / "Trip1");
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "Trip1")}).status, 0);
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "Trip2")}).status, 0);
    const Snapshot trip2 = snapshot(s.base / "Trip2");
    fs::rename(s.base / "Trip1", s.base / "Archive/Trip1");
    fs::rename(s.base / "Trip2", s.base / "Archive/Trip2");

    const RunResult preview = scripted(s, {"-n", "--undo-last", at(s, "Archive/Trip1")});
    const RunResult undone = scripted(s, {"--undo-last", at(s, "Archive/Trip1")});
    EXPECT_EQ(undone.out, at(s, "Archive/Trip1/Camera/100CANON/IMG_0001.JPG") + "\n");
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(snapshot(s.base / "Archive/Trip1"), trip1);
    EXPECT_EQ(snapshot(s.base / "Archive/Trip2"), trip2);
    // Trip1's own journal is the one marked taken back.
    const std::vector<std::string> kept = names_in(s.folder);
    ASSERT_EQ(kept.size(), 2u);
    for (const std::string& name : kept) {
        EXPECT_EQ(name.ends_with(".undone"), name.find("_Trip1.journal") != std::string::npos) << name;
    }
}

// A root reached through a link: the journal names the directory itself,
// so the link pointed elsewhere since changes nothing of what undo does.
TEST(UndoByIdentity, ARootReachedThroughALinkIsTakenBackWhereItIs) {
    const Setting s;
    make_tree(s.base, {"d13/a/x", "d14/b/y", "latest@d13"});
    const Snapshot before = snapshot(s.base);
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "latest")}).status, 0);
    fs::remove(s.base / "latest");
    fs::create_directory_symlink("d14", s.base / "latest");
    const RunResult undone = scripted(s, {"--undo-last"});
    EXPECT_EQ(undone.out, at(s, "d13/a/x") + "\n");
    EXPECT_EQ(undone.status, 0) << undone.err;
    fs::remove(s.base / "latest");
    fs::create_directory_symlink("d13", s.base / "latest");
    fs::remove_all(s.state);
    EXPECT_EQ(snapshot(s.base), before);
}

// Another directory now where the run's root was: undo refuses it, moving
// and making nothing, and says how to name where the root is; named there,
// by --undo-last, the run is taken back.
TEST(UndoByIdentity, AnotherDirectoryWhereTheRootWasIsRefused) {
    const Setting s;
    make_tree(s.base, {"r/a/x"});
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "r")}).status, 0);
    fs::rename(s.base / "r", s.base / "moved");
    make_tree(s.base, {"r/a_x"});
    const Snapshot before = snapshot(s.base);
    const std::string journal = (s.folder / names_in(s.folder).at(0)).string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--undo-last"}, {"-n", "--undo-last"}, {"--undo", journal}, {"-n", "--undo", journal}}) {
        SCOPED_TRACE(args.back());
        const RunResult refused = scripted(s, args);
        EXPECT_EQ(refused.out, "Cannot undo from " + journal + ": its root " + at(s, "r") +
                                   " is now another directory than the one the run flattened (was the root moved, "
                                   "or a link on its way changed?). Nothing was moved.\n");
        // --undo-last finds the run again by its root's identity; it says
        // too how to go on with the runs before it.
        const bool last = args.back() == "--undo-last";
        EXPECT_TRUE(refused.err.starts_with("flatten: if the run's root is elsewhere now, name it: flatten " +
                                            (last ? "--undo-last" : "--undo " + journal) + " DIRECTORY\n"))
            << refused.err;
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(snapshot(s.base), before);
    }
    const RunResult undone = scripted(s, {"--undo-last", at(s, "moved")});
    EXPECT_EQ(undone.out, at(s, "moved/a/x") + "\n");
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(read_file(s.base / "moved/a/x"), "r/a/x");
    EXPECT_EQ(read_file(s.base / "r/a_x"), "r/a_x");
}

// The root moved away and a new folder of its name made in its place,
// holding files of the run's new names: it is another directory of the
// same disk, never the run's root, whatever names it holds. Named where it
// went, the root is found by what it is.
TEST(UndoByIdentity, AFolderOfTheSameNameInTheRootsPlaceIsNeverTakenForIt) {
    const Setting s;
    make_tree(s.base, {"Photos/a/x", "Photos/b/y"});
    ASSERT_EQ(scripted(s, {"--auto-log", "--prune", at(s, "Photos")}).status, 0);
    fs::rename(s.base / "Photos", s.base / "Photos.old");
    make_tree(s.base, {"Photos/a_x", "Photos/b_y"});
    const Snapshot before = snapshot(s.base);
    for (const bool dry_run : {true, false}) {
        const RunResult refused = scripted(s, dry_run ? std::vector<std::string>{"-n", "--undo-last", at(s, "Photos")}
                                                      : std::vector<std::string>{"--undo-last", at(s, "Photos")});
        EXPECT_EQ(refused.out, "No run on " + at(s, "Photos") + " to take back in " + s.folder.string() + ".\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(snapshot(s.base), before);
    }
    const RunResult undone = scripted(s, {"--undo-last", at(s, "Photos.old")});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_TRUE(fs::exists(s.base / "Photos.old/a/x"));
    EXPECT_EQ(read_file(s.base / "Photos/a_x"), "Photos/a_x");
}

// A later run on the folder above moved the files of a run on a folder
// inside it: that later run is named, to be taken back first.
TEST(UndoByIdentity, ALaterRunThatMovedFilesOutOfTheRootIsNamed) {
    const Setting s;
    make_tree(s.base, {"P/a/b/x", "P/c/y"});
    const Snapshot before = snapshot(s.base / "P");
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "P/a")}).status, 0);
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "P")}).status, 0);
    const Snapshot flattened = snapshot(s.base / "P");
    const RunResult wrong = scripted(s, {"--undo-last", at(s, "P/a")});
    EXPECT_EQ(wrong.out, "Cannot take back the last run on " + at(s, "P/a") +
                             ": a later run moved files out of it. Nothing was moved.\n");
    EXPECT_EQ(wrong.err, "flatten: a later run on " + at(s, "P") + " reached into it: take that back first (flatten "
                         "--undo-last " + at(s, "P") + ")\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(snapshot(s.base / "P"), flattened);
    EXPECT_EQ(scripted(s, {"--undo-last", at(s, "P")}).status, 0);
    EXPECT_EQ(scripted(s, {"--undo-last", at(s, "P/a")}).status, 0);
    EXPECT_EQ(snapshot(s.base / "P"), before);
}

// --ask acts on what it asked about: the link pointed elsewhere while the
// question waited, yes moves nothing.
TEST(UndoByIdentity, TheAnswerActsOnTheDirectoryAskedAbout) {
    const Setting s;
    make_tree(s.base, {"A/a/x", "B/b/y", "B/c/z", "B/d/e/w", "L@A", "home/"});
    const Answered answered = run_answering(with_program({}, {"--ask", at(s, "L")}), "y\n", s.base / "home", s.state,
                                            false, [&] {
                                                fs::remove(s.base / "L");
                                                fs::create_directory_symlink("B", s.base / "L");
                                            });
    EXPECT_TRUE(answered.asked);
    EXPECT_TRUE(contains(answered.screen, "move 1 file from 1 folder?")) << answered.screen;
    EXPECT_EQ(answered.result.out, "Cannot flatten " + at(s, "L") +
                                       ": it is no longer the directory asked about (a link or a folder on its way "
                                       "changed while the question waited). Nothing was moved.\n");
    EXPECT_EQ(answered.result.status, 1);
    fs::remove_all(s.base / "home");
    fs::remove_all(s.state);
    EXPECT_EQ(snapshot(s.base), expected_snapshot({"A/a/x", "B/b/y", "B/c/z", "B/d/e/w", "L@B"}));
}

// The same for undo --ask into a directory named: its path led elsewhere
// once the question was answered, yes moves nothing back.
TEST(UndoByIdentity, TheAnswerToAnUndoActsOnTheRootAskedAbout) {
    const Setting s;
    make_tree(s.base, {"A/a/x", "B/a_x", "home/"});
    const std::string journal = at(s, "j");
    ASSERT_EQ(scripted(s, {"--log", journal, at(s, "A")}).status, 0);
    fs::create_directory_symlink("A", s.base / "L");
    const Answered answered =
        run_answering(with_program({}, {"--ask", "--undo", journal, at(s, "L")}), "y\n", s.base / "home", s.state,
                      false, [&] {
                          fs::create_directory_symlink("B", s.base / "L.new");
                          fs::rename(s.base / "L.new", s.base / "L");
                      });
    EXPECT_TRUE(answered.asked);
    EXPECT_EQ(answered.result.out, "Cannot undo from " + journal + ": its root " + at(s, "L") +
                                       " is no longer the directory asked about (a link or a folder on its way "
                                       "changed while the question waited). Nothing was moved.\n");
    EXPECT_EQ(answered.result.status, 1);
    EXPECT_EQ(read_file(s.base / "A/a_x"), "A/a/x");
    EXPECT_EQ(read_file(s.base / "B/a_x"), "B/a_x");
    EXPECT_FALSE(fs::exists(s.base / "B/a"));
}

// Who else may write on the way to the journal folder may plant a journal
// there: the folder is used only while it is this user's alone, by a run,
// its preview, --history and --undo-last alike.
TEST(UndoByIdentity, AJournalFolderOthersCouldSteerIsNotUsed) {
    const struct {
        const char* what;
        std::vector<std::string> entries;
        const char* loosened;  // made writable by all, or open to all
        fs::perms mode;
        bool another_owner;
        std::string reason;  // with FOLDER and STATE for their paths
    } rows[] = {
        {"a state folder others may write in", {"state/"}, "state", fs::perms::all | fs::perms::sticky_bit, false,
         "other users may write in STATE (mode 1777)"},
        {"a folder on the way others may write in", {"state/flatten/"}, "state", fs::perms::all, false,
         "other users may write in STATE (mode 0777)"},
        {"a journal folder others may open", {"state/flatten/"}, "state/flatten",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec,
         false, "other users may open it (mode 0755); chmod 700 FOLDER makes it this user's alone"},
        {"a journal folder of another user's", {"state/flatten/"}, "state/flatten", fs::perms::owner_all, true,
         "FOLDER belongs to another user (uid 65534): the journal folder must be this user's alone"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Setting s;
        make_tree(s.base, {"r/a/x", "victim/sub/secret"});
        make_tree(s.base, row.entries);
        fs::permissions(s.base / row.loosened, row.mode);
        if (row.another_owner) {
            ASSERT_EQ(geteuid(), 0u) << "another user's folder needs root to make";
            ASSERT_EQ(lchown((s.base / row.loosened).c_str(), 65534, 65534), 0);
        }
        // Planted: a journal that would move the victim's file.
        if (fs::exists(s.folder)) {
            write_file(s.folder / "2999-01-01_000000_victim.journal",
                       "flatten journal 6\0"s + at(s, "victim") + "\0sub/secret\0secret\0\0end\0"s);
        }
        std::string reason = replace_all(row.reason, "FOLDER", s.folder.string());
        reason = replace_all(reason, "STATE", s.state.string());
        const Snapshot before = snapshot(s.base);
        const RunResult preview = scripted(s, {"-n", "--auto-log", at(s, "r")});
        const RunResult result = scripted(s, {"--auto-log", at(s, "r")});
        EXPECT_EQ(result.out, "Cannot keep a journal in " + s.folder.string() + ": " + reason + ". Nothing was moved.\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.status, result.status);
        const RunResult history = scripted(s, {"--history"});
        EXPECT_EQ(history.out, "Cannot use the journal folder " + s.folder.string() + ": " + reason + ".\n");
        EXPECT_EQ(history.status, 1);
        const RunResult undone = scripted(s, {"--undo-last"});
        EXPECT_EQ(undone.out,
                  "Cannot use the journal folder " + s.folder.string() + ": " + reason + ". Nothing was moved.\n");
        EXPECT_EQ(undone.status, 1);
        EXPECT_EQ(snapshot(s.base), before);
    }
}

// Above $XDG_STATE_HOME too: a folder others may write in lets them put
// another folder, or a link, in its place; a link of another user's on the
// way leads where they choose.
TEST(UndoByIdentity, AJournalFolderReachedThroughWhatOthersCouldChangeIsNotUsed) {
    ASSERT_EQ(geteuid(), 0u) << "another user's link needs root to make";
    const struct {
        const char* what;
        std::string state;  // below the test's folder
        std::string reason;  // BASE for the test's folder
    } rows[] = {
        {"a folder above it others may write in", "open/mine/state",
         "other users may write in BASE/open (mode 0777)"},
        {"a link of another user's on the way", "shared/link/state",
         "BASE/shared/link is a link of another user's (uid 65534): the journal folder must be this user's alone"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Setting s;
        make_tree(s.base, {"r/a/x", "open/mine/state/", "shared/", "target/state/"});
        fs::permissions(s.base / "open", fs::perms::all);
        fs::permissions(s.base / "shared", fs::perms::all | fs::perms::sticky_bit);
        fs::create_directory_symlink(s.base / "target", s.base / "shared/link");
        ASSERT_EQ(lchown((s.base / "shared/link").c_str(), 65534, 65534), 0);
        const Snapshot before = snapshot(s.base);
        const RunResult result = run(with_program({"env", "XDG_STATE_HOME=" + at(s, row.state)}, {"--auto-log", at(s, "r")}));
        EXPECT_EQ(result.out, "Cannot keep a journal in " + at(s, row.state + "/flatten") + ": " +
                                  replace_all(row.reason, "BASE", s.base.string()) + ". Nothing was moved.\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(snapshot(s.base), before);
    }
}

// A root whose folders above it this user may not search (run from inside
// it, as "."), or whose path is too long to look up: no path found for it
// leads elsewhere, and the run keeps its journal, naming the root by what
// it is, as before the journal recorded that.
TEST(UndoByIdentity, ARootWhosePathCannotBeLookedAtIsFlattenedAndTakenBack) {
    const Setting s;
    make_tree(s.base, {"locked/in/r/a/x", "journals/"});
    give_to_runner(s.base / "locked/in");
    give_to_runner(s.base / "journals");
    fs::permissions(s.base, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(s.base / "locked", fs::perms::owner_all);  // root's alone: the runner cannot pass
    const std::string journal = at(s, "journals/j");
    // The runner starts inside, where root put it: a shell run as root goes
    // there, then drops its privileges.
    const RunResult flattened =
        run({"sh", "-c", "cd \"$0\" && exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"",
             at(s, "locked/in/r"), program_under_test(), "--log", journal, "."});
    EXPECT_EQ(flattened.out, "./a_x\n");
    EXPECT_EQ(flattened.status, 0) << flattened.err;
    const RunResult undone =
        run({"sh", "-c", "cd \"$0\" && exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"",
             at(s, "locked/in/r"), program_under_test(), "--undo", journal, "."});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_TRUE(fs::exists(s.base / "locked/in/r/a/x"));
}

// Named to --undo, what is no journal file never hangs the program: a FIFO
// no one writes to, a device without end.
TEST(UndoByIdentity, UndoNeverWaitsOnAFifoNorReadsADevice) {
    const Setting s;
    ASSERT_EQ(mkfifo((s.base / "fifo").c_str(), 0600), 0);
    const RunResult fifo = run(with_program({"timeout", "20"}, {"--undo", at(s, "fifo")}));
    EXPECT_EQ(fifo.out, "Cannot undo from " + at(s, "fifo") + ": it is not a journal of flatten. Nothing was moved.\n");
    EXPECT_EQ(fifo.status, 1);
    const RunResult zero = run(with_program({"timeout", "20"}, {"--undo", "/dev/zero"}));
    EXPECT_EQ(zero.out, "Cannot undo from /dev/zero: it cannot be read: No such device. Nothing was moved.\n");
    EXPECT_EQ(zero.status, 1);
}

// Root's HOME in a shared folder, and another user who made the journal
// folder there first, with a journal of their making in it: root's run
// keeps no journal there, and undo takes nothing from it.
TEST(UndoByIdentity, AJournalPlantedByAnotherUserInASharedHomeIsNeverTakenBack) {
    ASSERT_EQ(geteuid(), 0u) << "the planting user is another user than root";
    const Setting s;
    make_tree(s.base, {"shared/", "victim/sub/secret"});
    fs::permissions(s.base, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(s.base / "shared", fs::perms::all | fs::perms::sticky_bit);
    chmod((s.base / "victim/sub/secret").c_str(), 0600);
    const fs::path planted = s.base / "shared/.local/state/flatten";
    const RunResult made = run({"sh", "-c", "umask 0 && mkdir -p \"$0\" && chmod 777 \"$0\" && printf '" +
                                               replace_all("flatten journal 6\\0" + at(s, "victim") +
                                                               "\\0sub/secret\\0secret\\0\\0end\\0",
                                                           "%", "%%") +
                                               "' > \"$0/2999-01-01_000000_victim.journal\"",
                                planted.string()},
                               true);
    ASSERT_EQ(made.status, 0) << made.err;
    const Snapshot before = snapshot(s.base / "victim");
    const std::vector<std::string> as_root = {"env", "-u", "XDG_STATE_HOME", "HOME=" + at(s, "shared"), "timeout", "60"};
    const RunResult ran = run(with_program(as_root, {"--auto-log", at(s, "victim")}));
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(contains(ran.out, "other users may write in " + at(s, "shared") + " (mode 1777)")) << ran.out;
    const RunResult history = run(with_program(as_root, {"--history"}));
    EXPECT_EQ(history.status, 1);
    EXPECT_FALSE(contains(history.out, "victim")) << history.out;
    const RunResult undone = run(with_program(as_root, {"--undo-last"}));
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(snapshot(s.base / "victim"), before);
    EXPECT_EQ(names_in(planted), std::vector<std::string>{"2999-01-01_000000_victim.journal"});
}

// What anyone could put in the folder under a journal's name is passed
// over, never waited on or read without end: a FIFO, a link to /dev/zero,
// a link to another file. The run before them is taken back.
TEST(UndoByIdentity, WhatIsNoJournalOfThisUsersInTheFolderIsPassedOver) {
    const Setting s;
    make_tree(s.base, {"r/a/x", "elsewhere"});
    write_file(s.base / "elsewhere", "flatten journal 6\0"s + at(s, "r") + "\0a/x\0a_x\0\0end\0"s);
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "r")}).status, 0);
    ASSERT_EQ(mkfifo((s.folder / "2999-01-01_000000_fifo.journal").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", s.folder / "2999-01-01_000001_zero.journal");
    fs::create_symlink(s.base / "elsewhere", s.folder / "2999-01-01_000002_link.journal");
    const RunResult history = scripted(s, {"--history"});
    EXPECT_EQ(history.status, 0);
    for (const char* name : {"fifo", "zero", "link"}) {
        EXPECT_TRUE(contains(history.out, "\t" + std::string(name) +
                                              "\tcannot be read: it is not a regular file of this user's\tnot taken back"))
            << history.out;
    }
    const RunResult undone = scripted(s, {"--undo-last"});
    EXPECT_EQ(undone.out, at(s, "r/a/x") + "\n");
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(scripted(s, {"--auto-log", at(s, "r")}).status, 0) << "the folder's trim waits on nothing either";
}

// A run still writing its journal on X stands in the way of no undo but
// that run's own.
TEST(UndoByIdentity, ARunStillWritingItsJournalBlocksOnlyItsOwnUndo) {
    const Setting s;
    make_tree(s.base, {"Y/a/y", "X/a/x"});
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "Y")}).status, 0);
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "X")}).status, 0);
    std::vector<std::string> kept = names_in(s.folder);
    const auto x = std::find_if(kept.begin(), kept.end(), [](const std::string& n) { return n.ends_with("_X.journal"); });
    ASSERT_NE(x, kept.end());
    const int held = open((s.folder / *x).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const RunResult alone = scripted(s, {"--undo-last"});
    const RunResult on_x = scripted(s, {"--undo-last", at(s, "X")});
    const RunResult on_y = scripted(s, {"--undo-last", at(s, "Y")});
    close(held);
    for (const RunResult* blocked : {&alone, &on_x}) {
        EXPECT_EQ(blocked->out, "Cannot undo from " + (s.folder / *x).string() +
                                    ": a run is still writing it; take it back once that run has ended. Nothing was "
                                    "moved.\n");
        EXPECT_EQ(blocked->status, 1);
    }
    EXPECT_EQ(on_y.out, at(s, "Y/a/y") + "\n");
    EXPECT_EQ(on_y.status, 0) << on_y.err;
}

// Taken back in the wrong order: the later run that removed the directory
// is named, to be taken back first.
TEST(UndoByIdentity, TheLaterRunThatRemovedTheDirectoryIsNamed) {
    const Setting s;
    make_tree(s.base, {"Docs/Work/sub/w", "Docs/o/o"});
    const Snapshot before = snapshot(s.base / "Docs");
    ASSERT_EQ(scripted(s, {"--auto-log", "--prune", at(s, "Docs/Work")}).status, 0);
    ASSERT_EQ(scripted(s, {"--auto-log", "--prune", at(s, "Docs")}).status, 0);
    const RunResult wrong = scripted(s, {"--undo-last", at(s, "Docs/Work")});
    EXPECT_EQ(wrong.out, "Cannot take back the last run on " + at(s, "Docs/Work") +
                             ": No such file or directory. Nothing was moved.\n");
    EXPECT_EQ(wrong.err, "flatten: a later run on " + at(s, "Docs") + " removed it: take that back first (flatten "
                         "--undo-last " + at(s, "Docs") + ")\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(scripted(s, {"--undo-last", at(s, "Docs")}).status, 0);
    EXPECT_EQ(scripted(s, {"--undo-last", at(s, "Docs/Work")}).status, 0);
    EXPECT_EQ(snapshot(s.base / "Docs"), before);
}

// Typed at a terminal, its output piped on: the run keeps its journal.
TEST(UndoByIdentity, ARunStartedAtATerminalKeepsItsJournalWhateverItsOutputGoesTo) {
    const struct {
        const char* what;
        std::string after;  // what follows the command in the shell
        std::size_t journals;
    } rows[] = {
        {"both streams piped on", " 2>&1 | cat", 1},
        {"standard error to a file", " 2>log", 1},
        {"with --no-log", " --no-log 2>&1 | cat", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Setting s;
        make_tree(s.base, {"r/a/x"});
        const RunResult result = run_on_terminal(
            {"sh", "-c", "cd \"$1\" && \"$0\" r" + row.after, program_under_test(), s.base.string()}, s.state);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(names_in(s.folder).size(), row.journals);
        // --no-log says nothing more.
        if (row.journals == 0) EXPECT_EQ(result.out, "r/a_x\r\n");
    }
}

// A journal that names a root no run flattens is refused, by any way of
// undo, whatever it holds.
TEST(UndoByIdentity, AJournalNamingARootNoRunFlattensIsRefused) {
    const Setting s;
    make_tree(s.base, {"home/"});
    const struct {
        const char* what;
        std::string root;
        std::string is;
    } rows[] = {
        {"the top", "/", "the top of a file system"},
        {"a system directory", "/etc", "a system directory"},
        {"the home", at(s, "home"), "a home directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string journal = at(s, "j");
        write_file(journal, "flatten journal 6\0"s + row.root + "\0x/hostname\0x_hostname\0\0end\0"s);
        for (const bool dry_run : {true, false}) {
            const RunResult refused =
                run(with_program({"env", "HOME=" + at(s, "home")}, dry_run ? std::vector<std::string>{"-n", "--undo", journal}
                                                                           : std::vector<std::string>{"--undo", journal}));
            EXPECT_EQ(refused.out, "Cannot undo from " + journal + ": its root " + row.root + " is " + row.is +
                                       ", which no run flattens. Nothing was moved.\n");
            EXPECT_EQ(refused.status, 2);
        }
        fs::remove(journal);
    }
}

// Journals name the user's folders and files: the folder and every journal
// are the user's alone.
TEST(UndoByIdentity, TheJournalFolderAndItsJournalsAreTheUsersAlone) {
    const Setting s;
    make_tree(s.base, {"r/a/x", "l/a/y"});
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "r")}).status, 0);
    ASSERT_EQ(run(with_program({"sh", "-c", "umask 0 && exec \"$@\"", "sh"}, {"--log", at(s, "j"), at(s, "l")})).status, 0);
    struct stat status {};
    ASSERT_EQ(stat(s.folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    const std::vector<std::string> kept = names_in(s.folder);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(stat((s.folder / kept[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(at(s, "j").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// A camera card flattened, then mounted again elsewhere (FAT through FUSE
// gives it a new device, and its files new inode numbers): the old mount
// point, empty now, is no root of the run, and nothing is made there; the
// new place is found by the files the run moved, all there.
class CardMountedAgain : public ::testing::Test {
protected:
    void SetUp() override {
        const RunResult made = run({"sh", "-c",
                                    "truncate -s 64M \"$0/card.img\" && mkfs.vfat -F 32 \"$0/card.img\" >/dev/null && "
                                    "mkdir \"$0/m1\" \"$0/m2\" && losetup -f --show \"$0/card.img\" > \"$0/loop\" && "
                                    "fusefat -o rw+ \"$(cat \"$0/loop\")\" \"$0/m1\"",
                                    s.base.string()});
        ASSERT_EQ(made.status, 0) << "a FAT card image cannot be mounted here (root, /dev/fuse, a loop device and "
                                     "fusefat are needed): "
                                  << made.err;
        loop = read_file(s.base / "loop");
        while (!loop.empty() && loop.back() == '\n') loop.pop_back();
    }
    void TearDown() override {
        for (const char* point : {"m1", "m2"}) run({"umount", (s.base / point).string()});
        if (!loop.empty()) run({"losetup", "-d", loop});
    }
    // Mounts the card again, at m2.
    void move_card() {
        ASSERT_EQ(run({"umount", (s.base / "m1").string()}).status, 0);
        ASSERT_EQ(run({"fusefat", "-o", "rw+", loop, (s.base / "m2").string()}).status, 0);
    }

    Setting s;
    std::string loop;
};

TEST_F(CardMountedAgain, TheRunIsTakenBackWhereTheCardIsNow) {
    make_tree(s.base / "m1", {"DCIM/100CANON/IMG_0001.JPG", "DCIM/101CANON/IMG_0002.JPG"});
    const Snapshot card = snapshot(s.base / "m1/DCIM");
    ASSERT_EQ(scripted(s, {"--auto-log", at(s, "m1/DCIM")}).status, 0);
    move_card();
    const std::string journal = (s.folder / names_in(s.folder).at(0)).string();

    const RunResult at_old_place = scripted(s, {"--undo-last"});
    EXPECT_EQ(at_old_place.out, "Cannot undo from " + journal + ": its root " + at(s, "m1/DCIM") +
                                    " is not there (was it moved or renamed?). Nothing was moved.\n");
    EXPECT_EQ(at_old_place.status, 1);
    EXPECT_TRUE(fs::is_empty(s.base / "m1")) << "nothing is made where the card was";

    const RunResult preview = scripted(s, {"-n", "--undo-last", at(s, "m2/DCIM")});
    const RunResult undone = scripted(s, {"--undo-last", at(s, "m2/DCIM")});
    EXPECT_EQ(undone.out, at(s, "m2/DCIM/101CANON/IMG_0002.JPG") + "\n" + at(s, "m2/DCIM/100CANON/IMG_0001.JPG") + "\n");
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(snapshot(s.base / "m2/DCIM"), card);
}

}  // namespace
