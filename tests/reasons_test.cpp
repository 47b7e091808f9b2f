// What the program says on standard error beyond each failure's reason: a
// run stopped by a signal, and a lone argument spelled like an option that
// names no directory. Standard output keeps its own lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree.h"

using namespace testing_tree;

namespace {

// The interrupt arrives as the third rename starts (strace delivers it), so
// that rename completes and the walk stops after it. A preview renames
// nothing: its interrupt arrives as b is listed, once a's file is foreseen.
// A journal is never written over: the next run needs one of its own.
TEST(Reasons, AStopBySignalSaysHowManyFilesMovedAndWhatToDoNext) {
    const struct {
        const char* label;
        std::vector<std::string> options;
        const char* fault;
        std::vector<std::string> moved;  // the new names printed
        const char* note;
    } cases[] = {
        {"run", {}, "inject=renameat2:signal=SIGINT:when=3", {"a_x", "a_y", "b_z"},
         "3 files moved, the rest stay where they are; run again to go on"},
        {"run with a journal", {"--log", "journal"}, "inject=renameat2:signal=SIGINT:when=3", {"a_x", "a_y", "b_z"},
         "3 files moved, the rest stay where they are; run again, with a new journal, to go on"},
        // The first read of r/b: the start reads other folders too.
        {"preview", {"-n"}, "inject=getdents64:signal=SIGINT:when=1", {"a_x", "a_y"},
         "the preview stopped after 2 files; nothing was moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), {"r/keep", "r/a/x", "r/a/y", "r/b/z", "r/c/w"});
        const std::string base = temp.path().string() + "/";
        std::vector<std::string> args;
        for (const std::string& option : c.options) args.push_back(option == "journal" ? base + option : option);
        args.push_back(base + "r");
        std::vector<std::string> strace = {"-qq", "-o", "/dev/null", "-e", c.fault};
        if (std::string(c.fault).starts_with("inject=getdents64")) strace.insert(strace.end(), {"-P", base + "r/b"});
        const RunResult result = run(with_program(under_strace(strace), args));
        EXPECT_EQ(result.status, 128 + 2);
        std::string moves;
        for (const std::string& name : c.moved) moves += base + "r/" + name + "\n";
        EXPECT_EQ(result.out, moves + banner);
        EXPECT_EQ(result.err, "flatten: stopped by SIGINT: " + std::string(c.note) + "\n");
    }
}

// After the first move that fails since its new name is taken, the run
// says once that --keep-both would number such files, in the preview too;
// not after a failure of another kind, and not where --keep-both numbers
// them. The name too long comes first in a: its own failure says nothing
// more.
TEST(Reasons, ANameTakenSaysOnceWhatWouldNumberIt) {
    const std::string long_name(255, 'n');
    const struct {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> failed;  // source and new name below the root, in turn
    } cases[] = {
        {"stopped at a failure of another kind", {}, {"a/" + long_name, "a_" + long_name}},
        {"going on", {"-k"}, {"a/" + long_name, "a_" + long_name, "a/x", "a_x", "b/y", "b_y"}},
        {"preview", {"-n", "-k"}, {"a/" + long_name, "a_" + long_name, "a/x", "a_x", "b/y", "b_y"}},
        {"numbered", {"-k", "--keep-both"}, {"a/" + long_name, "a_" + long_name}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        make_tree(temp.path(), {"r/a_x", "r/b_y", "r/a/" + long_name, "r/a/x", "r/b/y", "r/c/z"});
        const std::string root = (temp.path() / "r").string();
        std::vector<std::string> argv = {program_under_test()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(root);
        const RunResult result = run(argv);
        EXPECT_EQ(result.status, 1);
        std::string expected;
        for (std::size_t i = 0; i < c.failed.size(); i += 2) {
            const bool too_long = i == 0;
            expected += "flatten: cannot move " + root + "/" + c.failed[i] + " to " + root + "/" + c.failed[i + 1] + ": " +
                        (too_long ? "File name too long" : "the new name is taken") + "\n";
            if (i == 2) expected += keep_both_hint;
        }
        EXPECT_EQ(result.err, expected);
    }
}

TEST(Reasons, ALoneOptionThatNamesNoDirectoryGetsAHint) {
    const struct {
        const char* argument;
        const char* hint;
    } cases[] = {
        {"--undo", "to take a run back: flatten --undo FILE"},
        {"--log", "to keep a journal: flatten --log FILE DIRECTORY"},
        {"-n", "to preview a run: flatten --dry-run DIRECTORY"},
        {"-k", "to go on past failures: flatten --keep-going DIRECTORY"},
        {"--verbose", "to see where each file came from: flatten --verbose DIRECTORY"},
        {"--undo=j", "to take a run back: flatten --undo FILE"},
        {"--frobnicate", "options go with a directory: flatten [OPTION]... DIRECTORY"},
    };
    const TempDir temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Run from the folder, so the argument is the bare word.
        const RunResult result =
            run({"sh", "-c", "cd \"$1\" && exec \"$0\" \"$2\"", program_under_test(), temp.path().string(), c.argument});
        EXPECT_EQ(result.out, std::string("ERROR scanning for ") + c.argument + "/*.*\n" + banner);
        EXPECT_EQ(result.err, std::string("flatten: cannot list ") + c.argument + ": No such file or directory\n" +
                                  "flatten: no directory named " + c.argument + "; " + c.hint + "\n");
        EXPECT_EQ(result.status, 1);
    }
    // A name that is no option gets the reason alone.
    const RunResult plain = run({program_under_test(), temp.path().string() + "/photos"});
    EXPECT_EQ(plain.err, "flatten: cannot list " + temp.path().string() + "/photos: No such file or directory\n");
}

}  // namespace
