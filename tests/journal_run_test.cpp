// A run with a journal, taken back with --undo, on real trees: after a clean
// run, a failed one, an interrupted one and a killed one the tree is exactly
// as it was; a journal that is not whole is refused with nothing moved; and
// undo stays inside the tree as the walk does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

using namespace std::string_literals;

RunResult logged_run(const fs::path& base) {
    return run({program_under_test(), "--log", (base / "journal").string(), (base / "r").string()});
}

// Links, a pipe and a socket among the files, and a file already in the
// root under a name that a moved file composes.
const std::vector<std::string> varied_tree = {
    "r/keep", "r/t", "r/a/x", "r/a/l@../t", "r/a/up@..", "r/a/c/p|fifo", "r/a/d/y", "r/b/s|socket", "r/b/z",
};

TEST(Undo, RestoresTheTreeAfterACleanRunAndAFailedOne) {
    const struct {
        const char* label;
        std::vector<std::string> tree;
        int status;
    } cases[] = {
        {"clean", varied_tree, 0},
        {"a collision with a root file", {"r/keep", "r/a_x", "r/a/w", "r/a/x", "r/a/y", "r/a/c/p|fifo", "r/b/z"}, 1},
        {"two files composing one name", {"r/a/b_c", "r/a_b/c", "r/a_b/d/e", "r/z/f"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), c.tree);
        const Snapshot before = tree_of(temp.path());
        const RunResult result = logged_run(temp.path());
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_NE(tree_of(temp.path()), before) << "the run moved nothing";

        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.status, 0) << undone.out;
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(tree_of(temp.path()), before);
        // Each restored path is printed, once.
        std::istringstream lines(undone.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line.starts_with((temp.path() / "r").string() + "/")) << line;
            EXPECT_TRUE(before.contains(fs::path(line).lexically_relative(temp.path()).string())) << line;
        }

        // Again: every source is back, so nothing is done.
        const RunResult again = undo(temp.path());
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(tree_of(temp.path()), before);
    }
}

// With --verbose, undo and its preview name each move taken back as the
// path the run moved the file to, then the path it is restored to; with -0
// each of the two is ended by a NUL. Without it, the restored path alone.
TEST(Undo, VerboseNamesTheMovedPathThenTheRestoredOne) {
    const struct {
        std::vector<std::string> options;
        std::string output;  // "R" for the root
        bool moves;
    } cases[] = {
        {{}, "R/b/z\nR/a/x\n", true},
        {{"-v"}, "R/b_z -> R/b/z\nR/a_x -> R/a/x\n", true},
        {{"-nv"}, "R/b_z -> R/b/z\nR/a_x -> R/a/x\n", false},
        {{"--verbose", "-0"}, "R/b_z\0R/b/z\0R/a_x\0R/a/x\0"s, true},
        {{"-n", "-v0"}, "R/b_z\0R/b/z\0R/a_x\0R/a/x\0"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const TempDir temp;
        make_tree(temp.path(), {"r/a/x", "r/b/z"});
        const Snapshot before = tree_of(temp.path());
        ASSERT_EQ(logged_run(temp.path()).status, 0);
        const Snapshot flattened = tree_of(temp.path());
        std::vector<std::string> args = {program_under_test(), "--undo", (temp.path() / "journal").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult undone = run(args);
        EXPECT_EQ(undone.out, replace_all(c.output, "R", (temp.path() / "r").string()));
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(undone.status, 0);
        EXPECT_EQ(tree_of(temp.path()), c.moves ? before : flattened);
    }
}

// The journal is written before the moves it records: when that write fails,
// the run stops there and those files stay.
TEST(Journal, AWriteThatFailsStopsTheRunBeforeTheMovesItWouldRecord) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x", "r/b/y"});
    const Snapshot before = tree_of(temp.path());
    const std::string journal = (temp.path() / "journal").string();
    // The first write is the journal's header, the second a's moves; the
    // output is written last.
    const RunResult result =
        run(with_program(under_strace({"-o", "/dev/null", "-e", "inject=write:error=ENOSPC:when=2"}),
                         {"--log", journal, (temp.path() / "r").string()}));
    EXPECT_EQ(result.out, "\n\n*** Failed to write the journal " + journal + ": No space left on device\n\n" + banner);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(tree_of(temp.path()), before);
}

// Stopped in the middle of a directory's batch: undo takes back the moves
// made, and only those. The signal comes as the run enters a rename in the
// middle of the third directory's batch, whatever the machine's speed.
TEST(Undo, RestoresTheTreeAfterAnInterruptAndAfterAKill) {
    constexpr int files_per_directory = 750;
    const std::vector<std::string> tree = wide_tree(40, files_per_directory);
    const std::string nth_move = std::to_string(2 * files_per_directory + files_per_directory / 2);
    for (const int signal_number : {SIGINT, SIGKILL}) {
        SCOPED_TRACE("signal " + std::to_string(signal_number));
        const TempDir temp;
        make_tree(temp.path(), tree);
        const Snapshot before = tree_of(temp.path());
        const std::string injected =
            "inject=renameat2:signal=" + std::to_string(signal_number) + ":when=" + nth_move;
        const RunResult result =
            run(with_program(under_strace({"-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e", injected}),
                             {"--log", (temp.path() / "journal").string(), (temp.path() / "r").string()}));
        EXPECT_EQ(result.status, 128 + signal_number);
        std::size_t left = 0;
        for (const std::string& entry : tree) left += fs::exists(temp.path() / entry) ? 1 : 0;
        ASSERT_GT(left, 1u) << "the run ended before the signal";
        ASSERT_LT(left, tree.size()) << "the signal came before any move";
        std::map<std::string, int> left_in;
        for (const std::string& entry : tree) {
            const std::string directory = fs::path(entry).parent_path().string();
            if (directory != "r") left_in[directory] += fs::exists(temp.path() / entry) ? 1 : 0;
        }
        EXPECT_TRUE(std::any_of(left_in.begin(), left_in.end(), [](const auto& directory) {
            return directory.second > 0 && directory.second < files_per_directory;
        })) << "no batch was stopped midway";

        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.status, 0) << undone.out.substr(0, 500);
        EXPECT_EQ(tree_of(temp.path()), before);
    }
}

TEST(Undo, AnInterruptedUndoStopsCleanlyAndCanBeRunAgain) {
    const TempDir temp;
    make_tree(temp.path(), wide_tree(40, 750));
    const Snapshot before = tree_of(temp.path());
    ASSERT_EQ(logged_run(temp.path()).status, 0);

    const RunResult stopped =
        signal_after_output({program_under_test(), "--undo", (temp.path() / "journal").string()}, SIGTERM);
    EXPECT_EQ(stopped.status, 128 + SIGTERM);
    EXPECT_TRUE(stopped.out.ends_with(banner));
    EXPECT_NE(tree_of(temp.path()), before) << "the undo finished before the signal";

    const RunResult resumed = undo(temp.path());
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(tree_of(temp.path()), before);
}

// A journal with `records` put before its closing record.
std::string before_end(const std::string& journal, const std::string& records) {
    const std::string end = "\0end\0"s;
    EXPECT_TRUE(journal.ends_with(end));
    return journal.substr(0, journal.size() - end.size()) + records + end;
}

TEST(Undo, RefusesAJournalThatIsNotWholeAndMovesNothing) {
    const struct {
        const char* label;
        std::string (*damage)(const std::string&);
        const char* reason;
    } cases[] = {
        {"its root cut short", [](const std::string& j) { return j.substr(0, j.find('\0') + 4); },
         "it ends in the middle of a record"},
        {"not a journal", [](const std::string& j) { return "x" + j; }, "it is not a journal of flatten"},
        {"an empty name", [](const std::string& j) { return before_end(j, "a/x\0\0"s); }, "a record has an empty name"},
        {"a source outside", [](const std::string& j) { return before_end(j, "../outside/f\0f\0"s); },
         "a source is not below the root: ../outside/f"},
        {"a destination in the source's own folder", [](const std::string& j) { return before_end(j, "a/x\0a/x\0"s); },
         "a destination is not a new name below the root: a/x"},
        {"a destination in another folder", [](const std::string& j) { return before_end(j, "a/x\0b/a_x\0"s); },
         "a destination is not a new name below the root: b/a_x"},
        {"a record after the end", [](const std::string& j) { return j + "a/x\0a_x\0"s; }, "a record follows its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), {"r/a/x", "r/a/y", "r/b/z", "outside/f"});
        ASSERT_EQ(logged_run(temp.path()).status, 0);
        const fs::path journal = temp.path() / "journal";
        write_file(journal, c.damage(read_file(journal)));
        const Snapshot flattened = tree_of(temp.path());

        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.out, "Cannot undo from " + journal.string() + ": " + c.reason + ". Nothing was moved.\n");
        EXPECT_EQ(undone.status, 1);
        EXPECT_EQ(tree_of(temp.path()), flattened);
    }
    const TempDir temp;
    const RunResult missing = run({program_under_test(), "--undo", (temp.path() / "none").string()});
    EXPECT_EQ(missing.out, "Cannot undo from " + (temp.path() / "none").string() + ": it cannot be read: No such file or directory. Nothing was moved.\n");
    EXPECT_EQ(missing.status, 1);
}

// A logged run, a change made to the tree afterwards, then undo: what undo
// prints, how it ends, and the tree it leaves. {B} stands for the folder that
// holds the tree.
TEST(Undo, AfterTheTreeChanged) {
    const struct {
        const char* label;
        std::vector<std::string> tree;
        int run_status;
        void (*change)(const std::string& base);
        std::string output;
        int status;
        std::vector<std::string> after;  // as expected_snapshot reads it
    } cases[] = {
        // The move of a/x failed: a_x is the user's own. The user then tidies
        // a/x away; undo takes back only what moved, never the user's file.
        {"a failed move's source moved away", {"r/a_x", "r/a/c/z", "r/a/x", "r/b/y"}, 1,
         [](const std::string& base) { fs::rename(base + "r/a/x", base + "r/a/x.old"); },
         "{B}/r/a/c/z\n", 0, {"r/a_x", "r/a/c/z", "r/a/x.old=r/a/x", "r/b/y"}},
        {"a failed move's source deleted", {"r/a_x", "r/a/c/z", "r/a/x", "r/b/y"}, 1,
         [](const std::string& base) { fs::remove(base + "r/a/x"); },
         "{B}/r/a/c/z\n", 0, {"r/a_x", "r/a/c/z", "r/b/y"}},
        // A moved file that is gone cannot come back; every other one does.
        {"a moved file deleted", {"r/a/x", "r/b/y", "r/c/z"}, 0,
         [](const std::string& base) { fs::remove(base + "r/b_y"); },
         "{B}/r/c/z\n" + move_failed("{B}/r/b_y", "{B}/r/b/y") + "{B}/r/a/x\n" + banner, 1,
         {"r/a/x", "r/b/", "r/c/z"}},
        // a is swapped for a link to a folder outside the tree: its record
        // fails, and nothing goes to the outside folder.
        {"a directory swapped for a link", {"r/a/x", "r/b/y", "outside/"}, 0,
         [](const std::string& base) {
             fs::rename(base + "r/a", base + "away");
             fs::create_directory_symlink(base + "outside", base + "r/a");
         },
         "{B}/r/b/y\n" + move_failed("{B}/r/a_x", "{B}/r/a/x") + banner, 1,
         {"r/a@{B}/outside", "r/a_x=r/a/x", "r/b/y", "away/", "outside/"}},
        // A directory that is gone is made again, parents first.
        {"a directory removed", {"r/a/c/x", "r/b/y"}, 0, [](const std::string& base) { fs::remove(base + "r/a/c"); },
         "{B}/r/b/y\n{B}/r/a/c/x\n", 0, {"r/a/c/x", "r/b/y"}},
        {"the emptied directories removed (find -empty -delete)", {"r/keep", "r/a/c/x", "r/a/d/", "r/a/y", "r/b/z"}, 0,
         [](const std::string& base) {
             run({"find", base + "r", "-mindepth", "1", "-type", "d", "-empty", "-delete"});
         },
         "{B}/r/b/z\n{B}/r/a/y\n{B}/r/a/c/x\n", 0, {"r/keep", "r/a/c/x", "r/a/y", "r/b/z"}},
        // A name that is now a file is never replaced: the moves below it fail.
        {"a directory's name taken by a file", {"r/a/c/x", "r/b/y"}, 0,
         [](const std::string& base) {
             fs::remove(base + "r/a/c");
             write_file(base + "r/a/c", "mine");
         },
         "{B}/r/b/y\n" + move_failed("{B}/r/0_c_x", "{B}/r/a/c/x") + banner, 1,
         {"r/a/c=mine", "r/0_c_x=r/a/c/x", "r/b/y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        const std::string base = temp.path().string();
        const auto expand = [&](const std::string& text) { return replace_all(text, "{B}", base); };
        make_tree(temp.path(), c.tree);
        ASSERT_EQ(logged_run(temp.path()).status, c.run_status);
        c.change(base + "/");

        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.out, expand(c.output));
        EXPECT_EQ(undone.status, c.status);
        std::vector<std::string> after;
        for (const std::string& entry : c.after) after.push_back(expand(entry));
        EXPECT_EQ(tree_of(temp.path()), expected_snapshot(after));
    }
}

// Undo's choice for one move, a/x to a_x, over what the journal says of its
// fate, whether its source place is taken now, and whether its file is in the
// root: move it back, leave it, or fail (and say so), never replacing a file.
// A file found nowhere, the only one of its run, is none of the run's in the
// root: undo stops before it makes or moves anything.
TEST(Undo, ChoosesForEachMoveByItsFateAndWhatIsThere) {
    enum class Then { moved_back, left, failed, not_found };
    const struct {
        const char* fate;  // the records after the move
        bool source_taken;
        bool in_root;
        Then then;
    } cases[] = {
        // Made: back if it can be, skipped if it was taken back already.
        {"made", false, true, Then::moved_back},
        {"made", false, false, Then::not_found},  // its file is gone
        {"made", true, true, Then::failed},    // never over the file at its source
        {"made", true, false, Then::left},     // taken back already
        // Not made: the file in the root, if any, is the user's own.
        {"not made", false, true, Then::left},
        {"not made", false, false, Then::left},
        {"not made", true, true, Then::left},
        {"not made", true, false, Then::left},
        // Unknown (a run killed): back unless its file is still at its source.
        {"unknown", false, true, Then::moved_back},
        {"unknown", false, false, Then::not_found},
        {"unknown", true, true, Then::left},
        {"unknown", true, false, Then::left},
    };
    const std::map<std::string, std::string> records = {
        {"made", "\0end\0"s}, {"not made", "\0" "1\0\0end\0"s}, {"unknown", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fate) + (c.source_taken ? ", source taken" : ", source free") +
                     (c.in_root ? ", in the root" : ", not in the root"));
        const TempDir temp;
        make_tree(temp.path(), {"r/a/"});
        if (c.source_taken) write_file(temp.path() / "r/a/x", "at the source");
        if (c.in_root) write_file(temp.path() / "r/a_x", "in the root");
        const std::string root = (temp.path() / "r").string();
        write_file(temp.path() / "journal", "flatten journal 2\0"s + root + "\0a/x\0a_x\0"s + records.at(c.fate));
        const Snapshot before = tree_of(temp.path());

        const RunResult undone = undo(temp.path());
        switch (c.then) {
            case Then::moved_back:
                EXPECT_EQ(undone.out, root + "/a/x\n");
                EXPECT_EQ(undone.status, 0);
                EXPECT_EQ(tree_of(temp.path()), expected_snapshot({"r/a/x=in the root"}));
                break;
            case Then::left:
                EXPECT_EQ(undone.out, "");
                EXPECT_EQ(undone.status, 0);
                EXPECT_EQ(tree_of(temp.path()), before);
                break;
            case Then::failed:
                EXPECT_EQ(undone.out, move_failed(root + "/a_x", root + "/a/x") + banner);
                EXPECT_EQ(undone.status, 1);
                EXPECT_EQ(tree_of(temp.path()), before);
                break;
            case Then::not_found:
                EXPECT_EQ(undone.out, "Cannot undo from " + (temp.path() / "journal").string() +
                                          ": none of the files the run moved is in its root " + root +
                                          ", under its new name or back where it was. Nothing was moved.\n");
                EXPECT_EQ(undone.status, 1);
                EXPECT_EQ(tree_of(temp.path()), before);
                break;
        }
    }
}

// What flatten 1.1.0 wrote, moves only: still undone.
TEST(Undo, TakesBackAJournalOfVersion110) {
    const TempDir temp;
    make_tree(temp.path(), {"r/keep", "r/a/", "r/b/c/"});
    write_file(temp.path() / "r/a_x", "r/a/x");
    write_file(temp.path() / "r/0_c_y", "r/b/c/y");
    const std::string root = (temp.path() / "r").string();
    write_file(temp.path() / "journal", "flatten journal 1\0"s + root + "\0a/x\0a_x\0b/c/y\0000_c_y\0"s);
    const RunResult undone = undo(temp.path());
    EXPECT_EQ(undone.out, root + "/b/c/y\n" + root + "/a/x\n");
    EXPECT_EQ(undone.status, 0);
    EXPECT_EQ(tree_of(temp.path()), expected_snapshot({"r/keep", "r/a/x", "r/b/c/y"}));
}

// A journal whose root was moved or renamed is refused before anything moves.
TEST(Undo, RefusesAJournalWhoseRootIsGone) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x", "r/b/y"});
    ASSERT_EQ(logged_run(temp.path()).status, 0);
    fs::rename(temp.path() / "r", temp.path() / "renamed");
    const Snapshot moved = tree_of(temp.path());
    const RunResult undone = undo(temp.path());
    EXPECT_EQ(undone.out, "Cannot undo from " + (temp.path() / "journal").string() + ": its root " +
                              (temp.path() / "r").string() + " is not there (was it moved or renamed?). Nothing was moved.\n");
    EXPECT_EQ(undone.err, "flatten: if the root was moved, name where it is: flatten --undo " +
                              (temp.path() / "journal").string() + " DIRECTORY\n");
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(tree_of(temp.path()), moved);
}

// Named where it went, a moved root is taken back there; a folder that holds
// none of the files the run moved is refused, and nothing moves.
TEST(Undo, IntoTheDirectoryTheRootWasMovedTo) {
    const TempDir temp;
    make_tree(temp.path(), {"r/keep", "r/a/x", "r/b/c/y", "other/a_x2"});
    ASSERT_EQ(logged_run(temp.path()).status, 0);
    fs::rename(temp.path() / "r", temp.path() / "renamed");
    const std::string journal = (temp.path() / "journal").string();
    const std::string other = (temp.path() / "other").string();

    const Snapshot before_refusal = tree_of(temp.path());
    const RunResult refused = run({program_under_test(), "--undo", journal, other});
    EXPECT_EQ(refused.out,
              "Cannot undo from " + journal + " into " + other + ": it holds none of the files the run moved. " +
                  "Nothing was moved.\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(tree_of(temp.path()), before_refusal);

    const std::string renamed = (temp.path() / "renamed").string();
    const RunResult undone = run({program_under_test(), "--undo", journal, renamed});
    EXPECT_EQ(undone.out, renamed + "/b/c/y\n" + renamed + "/a/x\n");
    EXPECT_EQ(undone.status, 0);
    EXPECT_EQ(tree_of(temp.path()), expected_snapshot({"renamed/keep=r/keep", "renamed/a/x=r/a/x",
                                                       "renamed/b/c/y=r/b/c/y", "other/a_x2"}));
}

// The journal names the root as a full path: a run given a relative root is
// undone from any working folder.
TEST(Undo, WorksFromAnotherFolderAfterARunGivenARelativeRoot) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x", "r/b/y", "elsewhere/"});
    const Snapshot before = tree_of(temp.path());
    const RunResult result = run({"env", "-C", temp.path().string(), program_under_test(), "--log", "journal", "r"});
    EXPECT_EQ(result.out, "r/a_x\nr/b_y\n");
    ASSERT_EQ(result.status, 0);
    const RunResult undone =
        run({"env", "-C", (temp.path() / "elsewhere").string(), program_under_test(), "--undo", "../journal"});
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_EQ(tree_of(temp.path()), before);
}

// A root spelled with ".." is the directory the system reached, after what
// comes before the "..": a directory the run removes (--prune), or a link.
// The journal names that directory, so that undo finds it once the run is
// over.
TEST(Undo, FindsARootSpelledThroughADirectoryTheRunRemovesOrALink) {
    struct Spelling {
        const char* label;
        std::vector<std::string> tree;
        std::string root;  // relative to the test's folder
    };
    const Spelling spellings[] = {
        {"through a directory the run removes", {"q/sub/a/x", "q/y"}, "q/sub/.."},
        {"through a link", {"q/link@../other/d", "other/d/x", "other/e/z"}, "q/link/.."},
    };
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.label);
        const TempDir temp;
        make_tree(temp.path(), spelling.tree);
        const Snapshot before = tree_of(temp.path());
        const RunResult result = run({"env", "-C", temp.path().string(), program_under_test(), "--prune", "--log",
                                      "journal", spelling.root});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_NE(tree_of(temp.path()), before);
        const RunResult preview = run(with_program({}, {"-n", "--undo", (temp.path() / "journal").string()}));
        const RunResult undone = run(with_program({}, {"--undo", (temp.path() / "journal").string()}));
        EXPECT_EQ(undone.out, preview.out);
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(undone.status, 0);
        EXPECT_EQ(tree_of(temp.path()), before);
    }
}

}  // namespace
