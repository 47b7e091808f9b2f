// The journal and undo when things go wrong: a run killed at each of its
// steps, a full disk under the journal, a journal cut in the middle of a
// record, an undo stopped half-way, files of the user's that look like what
// a run leaves behind. After each, undo gives the tree back exactly, says
// what it could not do, and a new run flattens as if nothing had happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kills.h"
#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

using namespace std::string_literals;

// The program under strace with `strace_options` (faults injected), with
// `args`.
RunResult run_injected(const std::vector<std::string>& strace_options, const std::vector<std::string>& args) {
    std::vector<std::string> options = {"-qq", "-f", "-o", "/dev/null"};
    options.insert(options.end(), strace_options.begin(), strace_options.end());
    return run(with_program(under_strace(options), args));
}

// The ordinal, among the calls named `call` in an strace log, of the first
// whose line holds `needle` (and, when `after` is given, comes after a line
// that holds it); 0 when there is none.
int ordinal_in(const std::string& log, const std::string& call, const std::string& needle,
               const std::string& after = "") {
    std::istringstream lines(read_file(log));
    int calls = 0;
    bool armed = after.empty();
    for (std::string line; std::getline(lines, line);) {
        line = without_process_id(line);
        if (!armed && line.find(after) != std::string::npos) armed = true;
        if (!line.starts_with(call + "(")) continue;
        ++calls;
        if (armed && line.find(needle) != std::string::npos) return calls;
    }
    return 0;
}

const std::vector<std::string> refused_flag = {"-e", "inject=renameat2:error=EINVAL"};
const std::vector<std::string> refused_flag_and_link = {"-e", "inject=renameat2:error=EINVAL", "-e",
                                                        "inject=linkat:error=EPERM"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A run killed at one of its steps, by the call that makes it: undo takes
// the tree back exactly, its preview foresees it, and a new run then gives
// what a run on the untouched tree gives.
TEST(Killed, AtEachStepThenUndoThenANewRun) {
    const std::vector<std::string> tree = {"r/keep", "r/a/x", "r/a/y", "r/b/c/z", "r/b/w", "r/e/"};
    const struct {
        const char* step;
        std::vector<std::string> options;  // of the run, besides --log
        std::vector<std::string> strace_options;
    } cases[] = {
        // The header, a's moves, a's lines, then c's moves: killed before
        // they are written.
        {"the write ahead of a directory's moves", {}, {"-e", "inject=write:signal=SIGKILL:when=4"}},
        {"a rename", {}, {"-e", "inject=renameat2:signal=SIGKILL:when=3"}},
        {"a link", {}, joined(refused_flag, {"-e", "inject=linkat:signal=SIGKILL:when=2"})},
        // The file then has two names; undo takes the new one away.
        {"the unlink after a link", {}, joined(refused_flag, {"-e", "inject=unlinkat:signal=SIGKILL:when=2"})},
        // Reserved, not yet renamed over: an empty file under the new name.
        {"the rename over a reservation", {}, joined(refused_flag_and_link, {"-e", "inject=renameat:signal=SIGKILL:when=2"})},
        {"a removal", {"--prune"}, {"-e", "inject=unlinkat:signal=SIGKILL:when=2"}},
        // The old names of a's two files and of b/c/z, and the removal of
        // b/c once b's directories are all flattened, come first: killed
        // with b/w under two names, a and e emptied and still there.
        {"the unlink after a link, once a directory is removed", {"--prune"},
         joined(refused_flag, {"-e", "inject=unlinkat:signal=SIGKILL:when=5"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const TempDir clean;
        make_tree(clean.path(), tree);
        std::vector<std::string> clean_args = c.options;
        clean_args.push_back((clean.path() / "r").string());
        std::vector<std::string> clean_argv = {program_under_test()};
        clean_argv.insert(clean_argv.end(), clean_args.begin(), clean_args.end());
        const RunResult expected = run(clean_argv);
        ASSERT_EQ(expected.status, 0) << expected.out;

        const TempDir temp;
        make_tree(temp.path(), tree);
        const Snapshot before = tree_of(temp.path());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--log", (temp.path() / "journal").string(), (temp.path() / "r").string()});
        const RunResult killed = run_injected(c.strace_options, args);
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out;
        ASSERT_NE(tree_of(temp.path()), before) << "killed before anything changed";

        const Snapshot left = tree_of(temp.path());
        const RunResult preview = undo(temp.path(), {"--dry-run"});
        EXPECT_EQ(tree_of(temp.path()), left);
        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.status, undone.status);
        EXPECT_EQ(tree_of(temp.path()), before);

        std::vector<std::string> again_argv = {program_under_test()};
        again_argv.insert(again_argv.end(), c.options.begin(), c.options.end());
        again_argv.push_back((temp.path() / "r").string());
        const RunResult again = run(again_argv);
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(relative_output(again, temp.path().string()), relative_output(expected, clean.path().string()));
        EXPECT_EQ(tree_of(temp.path()), tree_of(clean.path()));
    }
}

// A run killed at every call that changes the tree or writes, for each way
// a move is made (the no-replace flag; a hard link, then the old name
// removed; a reservation, then the file renamed over it): undo and its
// preview take the tree back exactly. The journal learns of every name a
// move makes before it is made, so no kill leaves one undo does not know.
// Only a kill between a reservation's creation and the mark written into it
// leaves an empty file that undo cannot tell from one of the user's: it
// says so, leaves it and fails.
TEST(Killed, AtEveryCallOfEachWayToMoveThenUndo) {
    const std::vector<std::string> tree = {"r/keep", "r/a/x", "r/a/y", "r/b/z"};
    const std::string calls = "trace=write,openat,close,renameat2,linkat,unlinkat,renameat,fdatasync,ftruncate";
    const struct {
        const char* way;
        std::vector<std::string> strace_options;
    } ways[] = {{"the flag", {}}, {"the link", refused_flag}, {"the reservation", refused_flag_and_link}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        // The calls of a whole run, in order, from the journal's header on.
        const TempDir logs;
        const std::string log = (logs.path() / "trace").string();
        {
            const TempDir copy;
            make_tree(copy.path(), tree);
            ASSERT_EQ(run(with_program(under_strace(joined({"-qq", "-o", log, "-e", calls}, w.strace_options)),
                                       {"--log", (copy.path() / "journal").string(), (copy.path() / "r").string()}))
                          .status,
                      0);
        }
        const std::vector<TracedCall> calls = calls_after(log, "\"flatten journal ");
        int kills = 0;
        int unmarked_kills = 0;
        for (const TracedCall& at : calls) {
            SCOPED_TRACE("killed at " + at.line);
            const TempDir temp;
            make_tree(temp.path(), tree);
            const Snapshot before = tree_of(temp.path());
            const RunResult killed = run_injected(
                joined(w.strace_options, {"-e", "inject=" + at.call + ":signal=SIGKILL:when=" + std::to_string(at.nth)}),
                {"--log", (temp.path() / "journal").string(), (temp.path() / "r").string()});
            if (killed.status != 128 + SIGKILL) continue;  // the run's last calls: it had ended
            ++kills;
            const Snapshot left = tree_of(temp.path());
            const RunResult preview = undo(temp.path(), {"--dry-run"});
            EXPECT_EQ(tree_of(temp.path()), left);
            const RunResult undone = undo(temp.path());
            if (expect_taken_back_after_kill(at, before, tree_of(temp.path()), preview, undone)) ++unmarked_kills;
        }
        EXPECT_GT(kills, 10);
        EXPECT_EQ(unmarked_kills > 0, std::string(w.way) == "the reservation");
    }
}

// An empty file in the root under a name that a killed run meant to take
// is the user's (a marker, a ".nomedia"), unless the run may have left it:
// only the move in flight, and only where the journal says the run reserved
// that name. Undo leaves the user's file, and takes away the run's, which
// holds the journal's mark. An empty file under the very name the run was
// reserving as it was killed may be either (made, not yet marked): undo
// leaves it, says so and fails.
TEST(Killed, UndoRemovesOnlyTheEmptyFileTheRunCanHaveLeft) {
    const struct {
        const char* label;
        std::vector<std::string> strace_options;
        std::vector<std::string> after_kill;
        int status;  // undo's
        std::string err;  // undo's; {B} is the folder that holds the tree
    } cases[] = {
        // No reservation on a file system that takes the flag: killed
        // before the first move, nothing of the run's is in the root.
        {"killed before the first rename", {"-e", "inject=renameat2:signal=SIGKILL:when=1"},
         {"r/a_x2=", "r/a/x1", "r/a/x2"}, 0, ""},
        // x1's reservation is made; x2's name is the user's own.
        {"killed between a reservation and its rename",
         joined(refused_flag_and_link, {"-e", "inject=renameat:signal=SIGKILL:when=1"}),
         {"r/a_x1={mark}", "r/a_x2=", "r/a/x1", "r/a/x2"}, 0, ""},
        // Killed as x2's reservation is about to be made, where the user's
        // empty file has the name: x2's move is the one in flight, and the
        // journal says its name was being reserved. The empty file there may
        // be the user's or the reservation, made and not yet marked.
        {"killed at the reservation of a name the user holds", {}, {"r/a_x1=r/a/x1", "r/a_x2=", "r/a/x2"}, 1,
         "flatten: cannot tell whether {B}/r/a_x2 is the empty file the run reserved as it was stopped, or a file of "
         "yours: it is left as it is (remove it if you did not make it, and undo again)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), {"r/a/x1", "r/a/x2"});
        write_file(temp.path() / "r/a_x2", "");
        const Snapshot before = tree_of(temp.path());
        std::vector<std::string> strace_options = c.strace_options;
        if (strace_options.empty()) {
            // Where that reservation comes: found in a trace of the same run.
            const TempDir logs;
            const TempDir copy;
            make_tree(copy.path(), {"r/a/x1", "r/a/x2"});
            write_file(copy.path() / "r/a_x2", "");
            const std::string log = (logs.path() / "trace").string();
            run(with_program(under_strace(joined({"-qq", "-o", log, "-e", "trace=openat,renameat2,linkat,renameat"},
                                                 refused_flag_and_link)),
                             {"--log", (copy.path() / "journal").string(), (copy.path() / "r").string()}));
            const int nth = ordinal_in(log, "openat", "\"a_x2\", O_WRONLY|O_CREAT|O_EXCL");
            ASSERT_GT(nth, 0) << read_file(log);
            strace_options = joined(refused_flag_and_link, {"-e", "inject=openat:signal=SIGKILL:when=" + std::to_string(nth)});
        }
        const RunResult killed = run_injected(
            strace_options, {"--log", (temp.path() / "journal").string(), (temp.path() / "r").string()});
        ASSERT_EQ(killed.status, 128 + SIGKILL);
        std::vector<std::string> after_kill = c.after_kill;
        for (std::string& entry : after_kill) {
            entry = replace_all(entry, "{mark}", reservation_mark_in(temp.path() / "journal"));
        }
        ASSERT_EQ(tree_of(temp.path()), expected_snapshot(after_kill));
        const RunResult preview = undo(temp.path(), {"-n"});
        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.status, c.status) << undone.out;
        EXPECT_EQ(undone.err, replace_all(c.err, "{B}", temp.path().string()));
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.status, undone.status);
        EXPECT_EQ(tree_of(temp.path()), before);
    }
}

// The identity of a reservation cannot be read: the file is not renamed over
// it, and the reservation, an empty file of this user's, goes again.
TEST(Reservation, WhoseIdentityCannotBeReadLeavesNothingBehind) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x", "r/b/y"});
    const Snapshot before = snapshot(temp.path());
    const std::string root = (temp.path() / "r").string();
    // The reservation's identity is the first newfstatat on an empty path
    // after the first exclusive create: found in a trace of the same run.
    const TempDir logs;
    const std::string trace = (logs.path() / "trace").string();
    {
        const TempDir copy;
        make_tree(copy.path(), {"r/a/x", "r/b/y"});
        std::vector<std::string> options = {"-qq", "-o", trace, "-e", "trace=openat,newfstatat,renameat2,linkat"};
        options.insert(options.end(), refused_flag_and_link.begin(), refused_flag_and_link.end());
        ASSERT_EQ(run(with_program(under_strace(options), {(copy.path() / "r").string()})).status, 0);
    }
    const int nth = ordinal_in(trace, "newfstatat", "\"\"", "O_EXCL");
    ASSERT_GT(nth, 0) << "no reservation's identity in the trace";
    const RunResult result =
        run_injected(joined(refused_flag_and_link, {"-e", "inject=newfstatat:error=EIO:when=" + std::to_string(nth)}),
                     {root});
    EXPECT_EQ(result.out, move_failed(root + "/a/x", root + "/a_x") + banner);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(snapshot(temp.path()), before);
}

// The journal on a disk that fills up: the run stops before the moves the
// failed write would have recorded, cuts the journal back to its last whole
// record and says so; undo then takes back every move made.
TEST(FullDisk, UnderTheJournalLeavesAJournalThatUndoTakesBackWhole) {
    ASSERT_EQ(geteuid(), 0u) << "mounting a small file system needs root";
    const TempDir temp;
    std::vector<std::string> tree = {"r/keep"};
    // Each directory's own file moves after those below it: the level above
    // a failed write must write nothing more.
    for (int d = 0; d < 40; ++d) {
        const std::string directory = "r/directory-" + std::to_string(d);
        for (int f = 0; f < 4; ++f) {
            tree.push_back(directory + "/below/a-file-with-a-rather-long-name-" + std::to_string(f));
        }
        tree.push_back(directory + "/its-own-file");
    }
    make_tree(temp.path(), tree);
    const Snapshot before = tree_of(temp.path());
    const fs::path small = temp.path() / "small";
    fs::create_directory(small);
    ASSERT_EQ(run({"mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", small.string()}).status, 0);
    struct Unmount {
        fs::path point;
        ~Unmount() { run({"umount", "-l", point.string()}); }
    } unmount{small};
    const std::string journal = (small / "journal").string();

    const RunResult result = run({program_under_test(), "--log", journal, (temp.path() / "r").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("\n\n*** Failed to write the journal " + journal + ": No space left on device\n\n"),
              std::string::npos)
        << result.out;
    // Said once: the levels above write no record more.
    EXPECT_EQ(result.err, "flatten: the journal " + journal +
                              " ends at its last whole record: undo takes back every move made\n");
    EXPECT_EQ(result.out.find("*** Failed to write the journal"), result.out.rfind("*** Failed to write the journal"));
    std::size_t moved = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) moved += line.starts_with((temp.path() / "r").string()) ? 1 : 0;
    ASSERT_GT(moved, 0u) << "the disk was full before any move";
    ASSERT_LT(moved, tree.size() - 1) << "the disk never filled";
    // The journal holds whole records only, and no more.
    const std::string bytes = read_file(journal);
    EXPECT_TRUE(bytes.ends_with('\0'));
    EXPECT_LT(bytes.size(), 8192u);

    const RunResult undone = run({program_under_test(), "--undo", journal});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(undone.out.begin(), undone.out.end(), '\n')), moved);
    Snapshot restored = tree_of(temp.path());
    restored.erase("small/");
    restored.erase("small/journal");
    EXPECT_EQ(restored, before);
}

// A kill in the middle of a write leaves half a record at the journal's
// end. Undo takes back every whole record before it, says that the rest was
// cut and why that is safe, and ends in failure.
TEST(CutJournal, IsTakenBackToItsLastWholeRecord) {
    const TempDir temp;
    make_tree(temp.path(), {"r/keep", "r/a/x", "r/a/y", "r/b/z"});
    const Snapshot before = tree_of(temp.path());
    const std::string journal = (temp.path() / "journal").string();
    // The header, a's moves and a's lines are written; killed before b's
    // moves are, which are then written half, as a kill during that write
    // would leave them.
    const RunResult killed =
        run_injected({"-e", "inject=write:signal=SIGKILL:when=4"}, {"--log", journal, (temp.path() / "r").string()});
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    write_file(journal, read_file(journal) + "b/z\0b_"s);

    const RunResult preview = undo(temp.path(), {"-n"});
    const RunResult undone = undo(temp.path());
    const std::string root = (temp.path() / "r").string();
    EXPECT_EQ(undone.out, root + "/a/y\n" + root + "/a/x\n" + banner);
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(undone.err, "flatten: the journal " + journal +
                              " ends in the middle of a record (the run was killed, or its disk was full): every "
                              "whole record was taken back; the cut one recorded no move made, since no move "
                              "follows a write that did not complete\n");
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.status, undone.status);
    EXPECT_EQ(tree_of(temp.path()), before);
}

// Undo stopped before it gave the directories their permissions back: run
// again, it gives them back, as the journal recorded them, though the
// directories are there already.
TEST(Undo, RunAgainAfterAnInterruptGivesEveryPermissionBack) {
    const TempDir temp;
    std::vector<std::string> tree = wide_tree(40, 750);
    tree.insert(tree.end(), {"r/private/secret", "r/zz/shared"});
    make_tree(temp.path(), tree);
    ASSERT_EQ(chmod((temp.path() / "r/private").c_str(), 0700), 0);
    ASSERT_EQ(chmod((temp.path() / "r/zz").c_str(), 0750), 0);
    const Snapshot before = tree_of(temp.path());
    ASSERT_EQ(run({program_under_test(), "--prune", "--log", (temp.path() / "journal").string(),
                   (temp.path() / "r").string()})
                  .status,
              0);
    ASSERT_FALSE(fs::exists(temp.path() / "r/private"));

    const RunResult stopped =
        signal_after_output({program_under_test(), "--undo", (temp.path() / "journal").string()}, SIGINT);
    EXPECT_EQ(stopped.status, 128 + SIGINT);
    ASSERT_TRUE(fs::exists(temp.path() / "r/private")) << "stopped before the directories were made";
    ASSERT_NE(tree_of(temp.path()), before) << "the undo finished before the signal";

    const RunResult resumed = undo(temp.path());
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(tree_of(temp.path()), before);
    struct stat status {};
    ASSERT_EQ(stat((temp.path() / "r/private").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((temp.path() / "r/zz").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
}

// What undo cannot do it says, on standard output as a run says it and why
// on standard error, and goes on; its preview says the same.
TEST(Undo, SaysWhatItCannotTakeBackAndWhy) {
    const struct {
        const char* label;
        std::vector<std::string> options;  // of the run
        void (*change)(const fs::path& base);
        std::string output;  // {B} is the folder that holds the tree
        std::string errors;
        std::vector<std::string> after;
    } cases[] = {
        {"a moved file deleted", {}, [](const fs::path& base) { fs::remove(base / "r/b_y"); },
         move_failed("{B}/r/b_y", "{B}/r/b/y") + "{B}/r/a/x\n" + banner,
         "flatten: cannot move back {B}/r/b_y to {B}/r/b/y: No such file or directory\n", {"r/a/x", "r/b/"}},
        {"its place taken", {}, [](const fs::path& base) { write_file(base / "r/b/y", "mine"); },
         move_failed("{B}/r/b_y", "{B}/r/b/y") + "{B}/r/a/x\n" + banner,
         "flatten: cannot move back {B}/r/b_y to {B}/r/b/y: the new name is taken\n",
         {"r/a/x", "r/b/y=mine", "r/b_y=r/b/y"}},
        // A directory the run removed cannot be made again where a file now
        // has its name: the file that belongs in it stays in the root.
        {"a removed directory's name taken by a file", {"--prune"},
         [](const fs::path& base) { write_file(base / "r/b", "mine"); },
         "\n\n*** Failed to make again: {B}/r/b\n\n" + move_failed("{B}/r/b_y", "{B}/r/b/y") + "{B}/r/a/x\n" + banner,
         "flatten: cannot make {B}/r/b again: Not a directory\n"
         "flatten: cannot move back {B}/r/b_y to {B}/r/b/y: Not a directory\n",
         {"r/a/x", "r/b=mine", "r/b_y=r/b/y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), {"r/a/x", "r/b/y"});
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--log", (temp.path() / "journal").string(), (temp.path() / "r").string()});
        std::vector<std::string> argv = {program_under_test()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(run(argv).status, 0);
        c.change(temp.path());
        const Snapshot changed = tree_of(temp.path());
        const RunResult preview = undo(temp.path(), {"--dry-run"});
        EXPECT_EQ(tree_of(temp.path()), changed);
        const RunResult undone = undo(temp.path());
        const std::string base = temp.path().string();
        EXPECT_EQ(undone.out, replace_all(c.output, "{B}", base));
        EXPECT_EQ(undone.err, replace_all(c.errors, "{B}", base));
        EXPECT_EQ(undone.status, 1);
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.status, undone.status);
        EXPECT_EQ(tree_of(temp.path()), expected_snapshot(c.after));
    }
}

// A run that moved nothing but removed emptied directories, its root moved
// since: undo into the new place knows the root by its name, or by a
// directory of it that held a removed one and stayed.
TEST(Undo, IntoAMovedRootOfARunThatOnlyRemoved) {
    const struct {
        const char* label;
        std::vector<std::string> tree;
        const char* moved_to;
        int status;
    } cases[] = {
        {"the same name elsewhere", {"r/keep", "r/e/", "r/f/g/"}, "elsewhere/r", 0},
        {"another name, a directory that stayed", {"r/keep", "r/a/keep", "r/a/e/"}, "renamed", 0},
        {"another name, nothing to know it by", {"r/keep", "r/e/"}, "renamed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), c.tree);
        const Snapshot before = tree_of(temp.path());
        ASSERT_EQ(run({program_under_test(), "--prune", "--log", (temp.path() / "journal").string(),
                       (temp.path() / "r").string()})
                      .status,
                  0);
        fs::create_directories((temp.path() / c.moved_to).parent_path());
        fs::rename(temp.path() / "r", temp.path() / c.moved_to);
        const RunResult undone =
            run({program_under_test(), "--undo", (temp.path() / "journal").string(), (temp.path() / c.moved_to).string()});
        EXPECT_EQ(undone.status, c.status) << undone.out;
        if (c.status != 0) {
            EXPECT_EQ(undone.out, "Cannot undo from " + (temp.path() / "journal").string() + " into " +
                                      (temp.path() / c.moved_to).string() +
                                      ": it holds none of the files the run moved. Nothing was moved.\n");
            continue;
        }
        fs::rename(temp.path() / c.moved_to, temp.path() / "r");
        if (std::string(c.moved_to) == "elsewhere/r") fs::remove(temp.path() / "elsewhere");
        EXPECT_EQ(tree_of(temp.path()), before);
    }
}

// A journal in the root itself stays there: the run does not move the root's
// own files, and undo finds it where it was.
TEST(Journal, InTheRootItselfStaysAndTakesTheRunBack) {
    const TempDir temp;
    make_tree(temp.path(), {"r/keep", "r/a/x"});
    const Snapshot before = snapshot(temp.path());
    const std::string journal = (temp.path() / "r/journal").string();
    const RunResult result = run({program_under_test(), "--log", journal, (temp.path() / "r").string()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, (temp.path() / "r/a_x").string() + "\n");
    const RunResult undone = run({program_under_test(), "--undo", journal});
    EXPECT_EQ(undone.status, 0);
    Snapshot after = snapshot(temp.path());
    EXPECT_EQ(after.erase("r/journal"), 1u);
    EXPECT_EQ(after, before);
}

// The journal's folder outside the tree by every name, yet a bind mount of a
// folder below the root: the walk meets the journal there, knows it by what
// it is, and leaves it where it is, as a move that fails; undo reads it.
TEST(Journal, MetBelowTheRootThroughABindMountStaysWhereItIs) {
    ASSERT_EQ(geteuid(), 0u) << "a bind mount needs root";
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x", "mounted/"});
    const Snapshot before = tree_of(temp.path());
    const std::string root = (temp.path() / "r").string();
    RunResult result;
    {
        const Mounted mounted({"mount", "--bind", root + "/a"}, temp.path() / "mounted");
        ASSERT_TRUE(mounted.ok);
        result = run({program_under_test(), "-k", "--log", (temp.path() / "mounted/j").string(), root});
    }
    EXPECT_EQ(result.out, move_failed(root + "/a/j", root + "/a_j") + root + "/a_x\n" + banner);
    EXPECT_EQ(result.err, "flatten: cannot move " + root + "/a/j to " + root + "/a_j: it is the journal of this run\n");
    EXPECT_EQ(result.status, 1);
    const RunResult undone = run({program_under_test(), "--undo", root + "/a/j"});
    EXPECT_EQ(undone.status, 0) << undone.out;
    Snapshot after = tree_of(temp.path());
    EXPECT_EQ(after.erase("r/a/j"), 1u);
    EXPECT_EQ(after, before);
}

// A removal written ahead that the system then refused: the directory stays,
// the journal says so, and undo leaves it as it is, the permissions its
// owner gave it since included.
TEST(Undo, LeavesADirectoryThatTheRunKeptAsItIs) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x"});
    const std::string root = (temp.path() / "r").string();
    const RunResult result = run_injected({"-e", "inject=unlinkat:error=ENOTEMPTY"},
                                          {"--prune", "--log", (temp.path() / "journal").string(), root});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.err, "flatten: kept " + root + "/a: Directory not empty\n");
    ASSERT_EQ(chmod((temp.path() / "r/a").c_str(), 0700), 0);
    const RunResult undone = undo(temp.path());
    EXPECT_EQ(undone.status, 0) << undone.out;
    struct stat status {};
    ASSERT_EQ(stat((temp.path() / "r/a").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(tree_of(temp.path()), expected_snapshot({"r/a/x"}));
}

// Where a rename between two directories fails for what they are mounted
// on, the preview says so too: a btrfs subvolume below the root (one mount,
// a device of its own), and an empty folder with another mounted on it,
// which the run cannot remove and whose name it therefore cannot free.
TEST(MountsBelowTheRoot, ThePreviewForeseesTheRun) {
    ASSERT_EQ(geteuid(), 0u) << "mounting needs root";
    const TempDir temp;
    {
        SCOPED_TRACE("a btrfs subvolume");
        const fs::path image = temp.path() / "btrfs.img";
        { std::ofstream(image).close(); }
        fs::resize_file(image, 128u << 20);
        ASSERT_EQ(run({"mkfs.btrfs", "-q", image.string()}).status, 0) << "mkfs.btrfs (btrfs-progs) is needed";
        const fs::path point = temp.path() / "btrfs";
        fs::create_directory(point);
        const Mounted mounted({"mount", "-o", "loop", image.string()}, point);
        ASSERT_TRUE(mounted.ok);
        fs::create_directory(point / "r");
        ASSERT_EQ(run({"btrfs", "-q", "subvolume", "create", (point / "r/sub").string()}).status, 0);
        write_file(point / "r/sub/f", "in the subvolume");
        fs::create_directory(point / "r/d");
        write_file(point / "r/d/g", "beside it");
        const std::string root = (point / "r").string();
        const RunResult preview = run({program_under_test(), "-n", root});
        const RunResult result = run({program_under_test(), root});
        EXPECT_EQ(result.out, root + "/d_g\n" + move_failed(root + "/sub/f", root + "/sub_f") + banner);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.status, result.status);

        // An empty subvolume is no mount: the run removes it, and the
        // preview says it would.
        fs::create_directories(point / "q/a");
        ASSERT_EQ(run({"btrfs", "-q", "subvolume", "create", (point / "q/a/empty").string()}).status, 0);
        fs::create_directory(point / "q/b");
        write_file(point / "q/b/f", "a file");
        const std::string q = (point / "q").string();
        const RunResult pruned_preview = run({program_under_test(), "-n", "--prune", q});
        const RunResult pruned = run({program_under_test(), "--prune", q});
        EXPECT_EQ(pruned.status, 0) << pruned.err;
        EXPECT_EQ(pruned_preview.out, pruned.out);
        EXPECT_EQ(pruned_preview.err, pruned.err);
        EXPECT_FALSE(fs::exists(point / "q/a"));
    }
    {
        SCOPED_TRACE("a folder mounted on an empty one");
        make_tree(temp.path(), {"r/1_c_y/", "r/z/c/y", "empty/"});
        const std::string root = (temp.path() / "r").string();
        const Mounted mounted({"mount", "--bind", (temp.path() / "empty").string()}, temp.path() / "r/1_c_y");
        ASSERT_TRUE(mounted.ok);
        const RunResult preview = run({program_under_test(), "-n", "--prune", root});
        const RunResult result = run({program_under_test(), "--prune", root});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.status, result.status);
        EXPECT_EQ(preview.err, result.err);
    }
}

// A move of unknown fate whose source is an empty file while its new name
// is there too. Where moves reserve names (FUSE: see the mount tests), an
// undo stopped on its way back may have reserved that source, and nothing
// tells. Here moves take the no-replace flag, so nothing was reserved: the
// move was never made, and the file under the new name is the user's. Undo
// touches neither and claims no doubt.
TEST(Undo, KnowsAnEmptySourceWasNeverMovedWhereNoNameIsReserved) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/"});
    write_file(temp.path() / "r/a/x", "");
    write_file(temp.path() / "r/a_x", "the file");
    const std::string root = (temp.path() / "r").string();
    write_file(temp.path() / "journal", "flatten journal 4\0"s + root + "\0a/x\0a_x\0"s);
    const Snapshot before = tree_of(temp.path());
    const RunResult preview = undo(temp.path(), {"-n"});
    const RunResult undone = undo(temp.path());
    EXPECT_EQ(undone.out, "");
    EXPECT_EQ(undone.err, "");
    EXPECT_EQ(undone.status, 0);
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.status, undone.status);
    EXPECT_EQ(tree_of(temp.path()), before);
}

// A second name of the file under the new name of the move in flight is
// taken away only where the journal says the run made it: one the user made
// (a hard link of their own, there before the run) stays.
TEST(Undo, RemovesASecondNameOnlyWhereTheRunMadeIt) {
    const struct {
        const char* label;
        std::string records;  // after the move d/a -> d_a
        bool removed;
    } cases[] = {
        {"the user's own link", "", false},
        {"the run's link, recorded", "\0linked\0d_a\0"s, true},
        {"a link recorded under another name", "\0linked\0d_b\0"s, false},
        // Recorded before it is made, with the names the file had then.
        {"the user's own link, recorded as about to be made", "\0linked\0d_a\0" "2\0"s, false},
        {"the run's link, recorded before it was made", "\0linked\0d_a\0" "1\0"s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), {"r/d/a"});
        fs::create_hard_link(temp.path() / "r/d/a", temp.path() / "r/d_a");
        const std::string root = (temp.path() / "r").string();
        // Journals of layout 4 write no count of names; those of layout 6 do.
        const bool counted = c.records.size() > "\0linked\0d_a\0"s.size();
        write_file(temp.path() / "journal",
                   (counted ? "flatten journal 6\0"s : "flatten journal 4\0"s) + root + "\0d/a\0d_a\0"s + c.records);
        const RunResult preview = undo(temp.path(), {"-n"});
        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_EQ(undone.out, "");
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(fs::exists(temp.path() / "r/d_a"), !c.removed);
        EXPECT_TRUE(fs::exists(temp.path() / "r/d/a"));
    }
}

// What undo removes or keeps by what it is, each with a stranger put in its
// place by hand once the run was killed: under the name the run was giving
// a file as its second name, another file, while the file itself keeps the
// one name more the journal expects (so that only comparing the two names'
// identity tells); under the name the run was reserving, a file as long as
// the mark, holding other digits; under a reservation an older journal
// recorded by device and inode, another empty file, or one with content.
// Undo leaves each, says so, and takes back the rest; its preview says the
// same. (A directory there again before undo makes it keeps its owner, and
// undo says so: see GivesNoOwnerToADirectoryItDidNotMake.)
TEST(Undo, LeavesAStrangerInThePlaceOfWhatTheRunLeftAndSaysSo) {
    // A reservation of an older journal: its device and inode recorded,
    // then the file moved aside (so that no new file takes its number) and
    // `content` put under its name.
    static const auto layout_5 = [](const fs::path& base, const std::string& content) {
        const fs::path reserved = base / "r/a_x";
        write_file(reserved, "");
        struct stat made {};
        ASSERT_EQ(lstat(reserved.c_str(), &made), 0);
        write_file(base / "journal", "flatten journal 5\0"s + (base / "r").string() + "\0a/x\0a_x\0\0reserved\0a_x\0"s +
                                         std::to_string(made.st_dev) + "\0"s + std::to_string(made.st_ino) + "\0"s);
        if (content == "itself") return;
        fs::rename(reserved, base / "aside");
        write_file(reserved, content);
    };
    const std::string cannot_tell =
        "flatten: cannot tell whether {R}/a_x is the empty file the run reserved as it was stopped, or a file of yours: "
        "it is left as it is (remove it if you did not make it, and undo again)\n";
    const struct {
        const char* label;
        std::vector<std::string> tree;
        std::vector<std::string> strace_options;  // the killed run's; none: the journal is written by hand
        void (*by_hand)(const fs::path& base);
        std::string err;  // {R} is the root
        int status;
        bool left;  // the name is there once undone
    } cases[] = {
        {"another file under the second name", {"r/d/a", "r/d/b"},
         joined(refused_flag, {"-e", "inject=unlinkat:signal=SIGKILL:when=1"}),
         [](const fs::path& base) {
             fs::rename(base / "r/d_a", base / "aside");
             write_file(base / "r/d_a", "a stranger");
         },
         "flatten: left {R}/d_a as it is: it is not the second name the run was giving {R}/d/a\n", 0, true},
        {"a file of the mark's length under the reservation", {"r/a/x", "r/a/y"},
         joined(refused_flag_and_link, {"-e", "inject=renameat:signal=SIGKILL:when=1"}),
         [](const fs::path& base) { write_file(base / "r/a_x", std::string(32, '7')); },
         "flatten: left {R}/a_x as it is: it is not the reservation the run was making there\n", 0, true},
        {"an older journal's reservation itself", {"r/a/x"}, {},
         [](const fs::path& base) { layout_5(base, "itself"); }, "", 0, false},
        {"another empty file under an older journal's reservation", {"r/a/x"}, {},
         [](const fs::path& base) { layout_5(base, ""); }, cannot_tell, 1, true},
        {"another file under an older journal's reservation", {"r/a/x"}, {},
         [](const fs::path& base) { layout_5(base, "a stranger"); },
         "flatten: left {R}/a_x as it is: it is not the reservation the run was making there\n", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), c.tree);
        const std::string root = (temp.path() / "r").string();
        if (!c.strace_options.empty()) {
            const RunResult killed = run_injected(c.strace_options, {"--log", (temp.path() / "journal").string(), root});
            ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        }
        c.by_hand(temp.path());
        if (::testing::Test::HasFatalFailure()) return;
        Snapshot before = tree_of(temp.path());
        const std::string name = fs::exists(temp.path() / "r/d_a") ? "r/d_a" : "r/a_x";
        ASSERT_TRUE(before.contains(name));
        const RunResult preview = undo(temp.path(), {"-n"});
        const RunResult undone = undo(temp.path());
        // A name left in doubt is a failure; one that is not the run's, not.
        EXPECT_EQ(undone.out, c.status == 0 ? "" : banner);
        EXPECT_EQ(undone.err, replace_all(c.err, "{R}", root));
        EXPECT_EQ(undone.status, c.status);
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.err, undone.err);
        EXPECT_EQ(preview.status, undone.status);
        if (!c.left) before.erase(name);
        EXPECT_EQ(tree_of(temp.path()), before);
    }
}

// A card too full for a reservation's mark: the reservation is made empty
// (an empty file needs no room) and the move goes on, as it does without a
// journal, and undo takes it back.
TEST(Undo, TakesBackAMoveWhoseReservationHadNoRoomForItsMark) {
    const std::vector<std::string> tree = {"r/a/x", "r/a/y"};
    const TempDir logs;
    const std::string log = (logs.path() / "trace").string();
    {
        const TempDir copy;
        make_tree(copy.path(), tree);
        ASSERT_EQ(run(with_program(under_strace(joined({"-qq", "-o", log, "-e", "trace=write,openat,renameat2,linkat"},
                                                       refused_flag_and_link)),
                                   {"--log", (copy.path() / "journal").string(), (copy.path() / "r").string()}))
                      .status,
                  0);
    }
    int mark_write = 0;
    for (const TracedCall& at : calls_after(log, "\"flatten journal ")) {
        if (writes_a_mark(at)) {
            mark_write = at.nth;
            break;
        }
    }
    ASSERT_NE(mark_write, 0) << read_file(log);
    const TempDir temp;
    make_tree(temp.path(), tree);
    const Snapshot before = tree_of(temp.path());
    const RunResult full = run_injected(
        joined(refused_flag_and_link, {"-e", "inject=write:error=ENOSPC:when=" + std::to_string(mark_write)}),
        {"--log", (temp.path() / "journal").string(), (temp.path() / "r").string()});
    EXPECT_EQ(full.status, 0) << full.out << full.err;
    const std::string root = (temp.path() / "r").string();
    EXPECT_EQ(full.out, root + "/a_x\n" + root + "/a_y\n");
    const RunResult undone = undo(temp.path());
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    Snapshot after = tree_of(temp.path());
    after.erase("journal");
    EXPECT_EQ(after, before);
}

// The link way records the second name before making it, with how many
// names the file has: a run killed before the link was made, or whose link
// found the new name taken by a link of the user's own to the same file,
// leaves that link to undo as the user's: undo says it leaves it, and gives
// back every file.
TEST(Killed, BeforeItsLinkTheRunLeavesTheUsersOwnLinkToUndo) {
    const struct {
        const char* label;
        std::vector<std::string> tree;
        std::vector<std::pair<std::string, std::string>> links;  // made by the user: (file, link)
        std::vector<std::string> options;
        int nth_link;  // the link at which the run is killed
        std::string err;  // {R} is the root
    } cases[] = {
        {"the user's link to the file under its new name", {"r/d/x"}, {{"r/d/x", "r/d_x"}}, {}, 1,
         "flatten: left {R}/d_x as it is: it is not the second name the run was giving {R}/d/x\n"},
        {"two names of one file given one new name", {"r/a/b_x", "r/a_b/"}, {{"r/a/b_x", "r/a_b/x"}},
         {"--keep-both"}, 2,
         "flatten: left {R}/a_b_x as it is: it is not the second name the run was giving {R}/a_b/x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), c.tree);
        for (const auto& [file, link] : c.links) fs::create_hard_link(temp.path() / file, temp.path() / link);
        const Snapshot before = tree_of(temp.path());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--log", (temp.path() / "journal").string(), (temp.path() / "r").string()});
        const RunResult killed = run_injected(
            joined(refused_flag, {"-e", "inject=linkat:signal=SIGKILL:when=" + std::to_string(c.nth_link)}), args);
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        const RunResult preview = undo(temp.path(), {"--dry-run"});
        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_EQ(undone.err, replace_all(c.err, "{R}", (temp.path() / "r").string()));
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.err, undone.err);
        EXPECT_EQ(preview.status, undone.status);
        Snapshot after = tree_of(temp.path());
        after.erase("journal");
        EXPECT_EQ(after, before);
        for (const auto& [file, link] : c.links) {
            EXPECT_EQ(fs::hard_link_count(temp.path() / file), 2u);
            EXPECT_TRUE(fs::equivalent(temp.path() / file, temp.path() / link));
        }
    }
}

// On a FUSE mount the kernel keeps what the file system last said of each
// name for a while (bindfs mounted here with a long attribute timeout), and
// bindfs gives each name a node of its own: the link a run makes under the
// new name leaves the old name's cached link count as it was. A run killed
// between the link and the removal of the old name, then undone at once:
// undo asks the file system itself, finds the file with one name more than
// the journal says, and takes the second name away; its preview says the
// same. The file's other name outside the tree, the user's own, stays.
TEST(Killed, BetweenLinkAndUnlinkOnAFuseMountIsUndoneWhileItsCacheIsStale) {
    ASSERT_EQ(geteuid(), 0u) << "a FUSE mount with these options needs root";
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> links;  // made by the user: (file, link)
        std::uintmax_t names_before;                             // of r/d/a, before the run's link
    } cases[] = {
        {"a file of one name", {}, 1},
        {"a file with a second name of the user's outside the tree", {{"r/d/a", "outside_a"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        const fs::path backing = temp.path() / "backing";
        make_tree(backing, {"r/d/a", "r/d/b"});
        for (const auto& [file, link] : c.links) fs::create_hard_link(backing / file, backing / link);
        const Mounted mount({"bindfs", "--no-allow-other", "-o", "attr_timeout=600,entry_timeout=600",
                             backing.string()},
                            temp.path() / "mount");
        ASSERT_TRUE(mount.ok) << "bindfs could not mount: " << mount.error;
        const fs::path base = mount.point;
        const Snapshot before = tree_of(base);
        const std::string journal = (temp.path() / "journal").string();
        const RunResult killed = run_injected({"-e", "inject=unlinkat:signal=SIGKILL:when=1"},
                                              {"--log", journal, (base / "r").string()});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        ASSERT_TRUE(fs::equivalent(base / "r/d/a", base / "r/d_a")) << "killed elsewhere than between the two";
        // The fault is there: the mount's cache says the file has the
        // names it had before the link; the file system, one more.
        ASSERT_EQ(fs::hard_link_count(backing / "r/d/a"), c.names_before + 1);
        ASSERT_EQ(fs::hard_link_count(base / "r/d/a"), c.names_before) << "the cache was not stale";

        const RunResult preview = run({program_under_test(), "-n", "--undo", journal});
        const RunResult undone = run({program_under_test(), "--undo", journal});
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.err, undone.err);
        EXPECT_EQ(preview.status, undone.status);
        EXPECT_FALSE(fs::exists(backing / "r/d_a")) << "the run's second name was left";
        EXPECT_EQ(tree_of(base), before);
        EXPECT_EQ(fs::hard_link_count(backing / "r/d/a"), c.names_before);
    }
}

// Each directory the run removed is recorded with its owner and group as
// well as its mode. Root's undo gives the directories it makes again back
// to their owner; a user who may not (only one with the capability gives a
// directory to another user: not root without it) gets them made again as
// their own, with their modes, and undo says which owner it could not give
// back and fails. Each preview foresees its undo.
TEST(Undo, GivesRemovedDirectoriesBackToTheirOwners) {
    ASSERT_EQ(geteuid(), 0u) << "giving a directory to another user needs root";
    constexpr uid_t owner = 4321;
    constexpr gid_t group = 4322;
    const std::vector<std::string> without_capability = {"setpriv", "--bounding-set=-chown", "--inh-caps=-chown",
                                                         "--"};
    const std::string refused =
        "flatten: cannot give {R}/a back to its owner (user 4321, group 4322): Operation not permitted\n"
        "flatten: cannot give {R}/a/b back to its owner (user 4321, group 4322): Operation not permitted\n";
    const struct {
        const char* label;
        std::vector<std::string> prefix;
        bool unprivileged;
        int status;
        uid_t made_user;  // the owner of the directories made again
        gid_t made_group;
        std::string err;  // {R} is the root
    } cases[] = {
        {"undone by root", {}, false, 0, owner, group, ""},
        {"undone by a user who may not give them away", {}, true, 1, 65534, 65534, refused},
        {"undone by root without the capability to", without_capability, false, 1, 0, 0, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), {"r/keep", "r/a/y", "r/a/b/x"});
        give_to_runner(temp.path());
        const fs::path a = temp.path() / "r/a";
        const fs::path b = temp.path() / "r/a/b";
        ASSERT_EQ(chown(a.c_str(), owner, group), 0);
        ASSERT_EQ(chown(b.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(a.c_str(), 0775), 0);
        ASSERT_EQ(chmod(b.c_str(), 0750), 0);
        const Snapshot before = snapshot(temp.path());
        const std::string root = (temp.path() / "r").string();
        const std::string journal = (temp.path() / "journal").string();
        const RunResult pruned = run({program_under_test(), "--prune", "--log", journal, root});
        ASSERT_EQ(pruned.status, 0) << pruned.out << pruned.err;
        ASSERT_FALSE(fs::exists(a));
        ASSERT_EQ(lchown(journal.c_str(), 65534, 65534), 0);

        std::vector<std::string> previewing = c.prefix;
        previewing.insert(previewing.end(), {program_under_test(), "-n", "--undo", journal});
        std::vector<std::string> undoing = c.prefix;
        undoing.insert(undoing.end(), {program_under_test(), "--undo", journal});
        const RunResult preview = run(previewing, c.unprivileged);
        const RunResult undone = run(undoing, c.unprivileged);
        EXPECT_EQ(undone.status, c.status) << undone.out;
        EXPECT_EQ(undone.err, replace_all(c.err, "{R}", root));
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.err, undone.err);
        EXPECT_EQ(preview.status, undone.status);
        Snapshot restored = snapshot(temp.path());
        restored.erase("journal");
        EXPECT_EQ(restored, before);
        struct stat made_a {};
        struct stat made_b {};
        ASSERT_EQ(stat(a.c_str(), &made_a), 0);
        ASSERT_EQ(stat(b.c_str(), &made_b), 0);
        EXPECT_EQ(made_a.st_mode & 07777, 0775u);
        EXPECT_EQ(made_b.st_mode & 07777, 0750u);
        EXPECT_EQ(made_a.st_uid, c.made_user);
        EXPECT_EQ(made_a.st_gid, c.made_group);
        EXPECT_EQ(made_b.st_uid, c.made_user);
        EXPECT_EQ(made_b.st_gid, c.made_group);
    }
}

// A folder that hands its group down (the set-group-ID bit) gives it to a
// directory undo makes in it: the user who flattened it may take it back,
// and the preview foresees that no owner needs giving.
TEST(Undo, ForeseesTheGroupAFolderHandsDown) {
    ASSERT_EQ(geteuid(), 0u) << "a group the runner is not in needs root to set up";
    constexpr gid_t shared = 4322;
    const TempDir temp;
    make_tree(temp.path(), {"r/keep", "r/a/y", "r/a/b/x"});
    give_to_runner(temp.path());
    for (const char* directory : {"r", "r/a", "r/a/b"}) {
        const fs::path path = temp.path() / directory;
        ASSERT_EQ(chown(path.c_str(), 65534, shared), 0);
        ASSERT_EQ(chmod(path.c_str(), 02775), 0);
    }
    const std::string journal = (temp.path() / "journal").string();
    const std::string root = (temp.path() / "r").string();
    ASSERT_EQ(run({program_under_test(), "--prune", "--log", journal, root}, true).status, 0);
    ASSERT_FALSE(fs::exists(temp.path() / "r/a"));
    const RunResult preview = run({program_under_test(), "-n", "--undo", journal}, true);
    const RunResult undone = run({program_under_test(), "--undo", journal}, true);
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(undone.err, "");
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.err, undone.err);
    EXPECT_EQ(preview.status, undone.status);
    for (const char* directory : {"r/a", "r/a/b"}) {
        struct stat made {};
        ASSERT_EQ(stat((temp.path() / directory).c_str(), &made), 0);
        EXPECT_EQ(made.st_gid, shared) << directory;
    }
}

// A directory that is there again when undo runs, made since the run by
// someone else, keeps its owner: undo gives an owner back only to the
// directories it makes itself, and says so of one whose owner is not the
// one recorded; its preview says the same.
TEST(Undo, GivesNoOwnerToADirectoryItDidNotMake) {
    ASSERT_EQ(geteuid(), 0u) << "giving a directory to another user needs root";
    const TempDir temp;
    make_tree(temp.path(), {"r/d/x"});
    const fs::path d = temp.path() / "r/d";
    ASSERT_EQ(chown(d.c_str(), 4321, 4322), 0);
    const std::string journal = (temp.path() / "journal").string();
    ASSERT_EQ(run({program_under_test(), "--prune", "--log", journal, (temp.path() / "r").string()}).status, 0);
    ASSERT_FALSE(fs::exists(d));
    fs::create_directory(d);
    write_file(d / "private", "root's own");
    const RunResult preview = run({program_under_test(), "-n", "--undo", journal});
    const RunResult undone = run({program_under_test(), "--undo", journal});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(undone.err, "flatten: left " + d.string() + " as it is: it was there already, so it keeps its owner "
                          "(user 0, group 0)\n");
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.err, undone.err);
    EXPECT_EQ(preview.status, undone.status);
    struct stat there {};
    ASSERT_EQ(stat(d.c_str(), &there), 0);
    EXPECT_EQ(there.st_uid, 0u);
    EXPECT_EQ(there.st_gid, 0u);
    EXPECT_TRUE(fs::exists(d / "x"));
    EXPECT_TRUE(fs::exists(d / "private"));
}

}  // namespace
