// A terminal: a control character in a name is shown as "?", so no name can
// send an escape sequence to the user's terminal or fake a line (redirected
// output keeps the exact bytes); and someone watching sees progress and a
// summary on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// An escape sequence, a newline and a tab in names; the last name is taken
// in the root, so a failure message shows one too.
const std::vector<std::string> hostile_tree = {"r/a/e\x1b[31mred", "r/a/new\nline", "r/a/tab\there", "r/a/z\x1b",
                                               "r/a_z\x1b", "r/b/"};

TEST(Terminal, ControlCharactersInNamesShowAsQuestionMarks) {
    const TempDir on_terminal;
    const TempDir redirected;
    make_tree(on_terminal.path(), hostile_tree);
    make_tree(redirected.path(), hostile_tree);

    const std::string r = (on_terminal.path() / "r").string();
    // Without a journal, whose path the summary would name.
    const RunResult screen = run_on_terminal({program_under_test(), "--no-log", r});
    EXPECT_EQ(screen.out, r + "/a_e?[31mred\r\n" + r + "/a_new?line\r\n" + r + "/a_tab?here\r\n\r\n\r\n" +
                              "*** Failed to move: " + r + "/a/z?\r\n to " + r + "/a_z?\r\n\r\n" +
                              "flatten: cannot move " + r + "/a/z? to " + r + "/a_z?: the new name is taken\r\n" +
                              replace_all(keep_both_hint, "\n", "\r\n") + "flatten: moved 3 files from 1 directory, 1 failed\r\n" + "\r\n\r\n***Failed\r\n");
    EXPECT_EQ(screen.status, 1);

    const std::string p = (redirected.path() / "r").string();
    const RunResult piped = run({program_under_test(), p});
    EXPECT_EQ(piped.out, p + "/a_e\x1b[31mred\n" + p + "/a_new\nline\n" + p + "/a_tab\there\n" +
                             move_failed(p + "/a/z\x1b", p + "/a_z\x1b") + banner);
    // Standard error is not a terminal either: the name's bytes as they are.
    EXPECT_EQ(piped.err,
              "flatten: cannot move " + p + "/a/z\x1b to " + p + "/a_z\x1b: the new name is taken\n" + keep_both_hint);
    EXPECT_EQ(piped.status, 1);
}

// Someone watching a run whose output goes to a file sees a status line on
// standard error, redrawn in place, and a summary at the end; a script that
// reads standard error from a pipe sees none of it.
TEST(Terminal, ProgressAndSummaryOnlyWhenSomeoneWatches) {
    const std::vector<std::string> tree = {"r/keep", "r/a/x", "r/a/y", "r/b/c/z", "r/b/w", "r/d/"};
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "a preview" : "a run");
        const TempDir temp;
        make_tree(temp.path(), tree);
        const std::string r = (temp.path() / "r").string();
        const std::string out = (temp.path() / "out").string();
        const std::string options = preview ? "-n " : "";
        const fs::path state = temp.path() / "state";
        const RunResult screen = run_on_terminal(
            {"sh", "-c", "exec \"$0\" " + options + "\"$1\" > \"$2\"", program_under_test(), r, out}, state);
        EXPECT_EQ(screen.status, 0);
        // The first move draws the status line; the summary replaces it.
        const std::string first = "\rflatten: 1 file " + std::string(preview ? "to move" : "moved") +
                                  ", 0 directories done: " + r + "/a";
        EXPECT_TRUE(screen.out.starts_with(first)) << screen.out;
        // A run keeps its journal, and says where; a preview keeps none.
        std::string journal;
        if (!preview) {
            ASSERT_TRUE(fs::exists(state / "flatten"));
            for (const auto& entry : fs::directory_iterator(state / "flatten")) journal = entry.path().string();
        }
        EXPECT_EQ(fs::exists(state), !preview);
        const std::string summary =
            std::string("flatten: ") + (preview ? "would move" : "moved") + " 4 files from 3 directories" +
            (preview ? "" : "; journal " + journal + " (flatten --undo-last takes it back)") + "\r\n";
        EXPECT_TRUE(screen.out.ends_with("\r" + summary)) << screen.out;
        EXPECT_EQ(std::count(screen.out.begin(), screen.out.end(), '\n'), 1) << "status lines are redrawn in place";
        EXPECT_EQ(read_file(out), r + "/a_x\n" + r + "/a_y\n" + r + "/1_c_z\n" + r + "/b_w\n");
    }
    const TempDir temp;
    make_tree(temp.path(), tree);
    const RunResult piped = run({program_under_test(), (temp.path() / "r").string()});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

// On a terminal narrower than the status line, the line is cut to fit: one
// that wrapped could not be redrawn in place, and would leave its lines
// behind.
TEST(Terminal, TheStatusLineFitsANarrowTerminal) {
    const TempDir temp;
    make_tree(temp.path(), {"r/keep", "r/a/x", "r/a/y", "r/b/c/z"});
    const std::string r = (temp.path() / "r").string();
    const RunResult screen = run_on_terminal(
        {"sh", "-c", "stty cols 30; exec \"$0\" --no-log \"$1\" > /dev/null", program_under_test(), r});
    EXPECT_EQ(screen.status, 0);
    std::size_t drawn = 0;
    std::istringstream pieces(screen.out);
    for (std::string piece; std::getline(pieces, piece, '\r');) {
        if (!piece.starts_with("flatten: ") || piece.starts_with("flatten: moved 3 files")) continue;
        ++drawn;
        EXPECT_LT(piece.size(), 30u) << piece;
    }
    EXPECT_GT(drawn, 0u) << screen.out;
}

// With --prune, the summary counts the directories removed, or that a
// preview would remove, and those kept.
TEST(Terminal, TheSummaryCountsTheDirectoriesPruned) {
    const struct {
        std::vector<std::string> tree;
        std::string options;
        std::string summary;
        int status;
    } cases[] = {
        {{"r/keep", "r/a/x", "r/b/c/z", "r/d/"}, "--prune", "moved 2 files from 2 directories and removed 4 directories", 0},
        {{"r/keep", "r/a/x", "r/b/c/z", "r/d/"}, "--prune -n",
         "would move 2 files from 2 directories and remove 4 directories", 0},
        {{"r/a_x", "r/a/x", "r/b/c/z", "r/d/"}, "--prune -k",
         "moved 1 file from 1 directory and removed 1 directory (3 kept), 1 failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const TempDir temp;
        make_tree(temp.path(), c.tree);
        const std::string r = (temp.path() / "r").string();
        const RunResult screen = run_on_terminal(
            {"sh", "-c", "exec \"$0\" --no-log " + c.options + " \"$1\" > /dev/null", program_under_test(), r});
        EXPECT_EQ(screen.status, c.status);
        EXPECT_NE(screen.out.find("flatten: " + c.summary + "\r\n"), std::string::npos) << screen.out;
    }
}

// Undo shows the same to someone watching: a status line while files go
// back, and a summary of what it did, or, as a preview, would do.
TEST(Terminal, UndoShowsProgressAndASummary) {
    const struct {
        std::string options;
        std::string status_line;
        std::string summary;
    } cases[] = {
        {"", "flatten: 1 file moved back: ", "moved back 3 files and made again 3 directories"},
        {"-n ", "flatten: 1 file to move back: ", "would move back 3 files and make again 3 directories"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const TempDir temp;
        make_tree(temp.path(), {"r/keep", "r/a/x", "r/a/y", "r/b/c/z"});
        const std::string r = (temp.path() / "r").string();
        const std::string journal = (temp.path() / "journal").string();
        ASSERT_EQ(run({program_under_test(), "--prune", "--log", journal, r}).status, 0);
        const RunResult screen = run_on_terminal({"sh", "-c", "exec \"$0\" " + c.options + "--undo \"$1\" > /dev/null",
                                                  program_under_test(), journal});
        EXPECT_EQ(screen.status, 0);
        EXPECT_TRUE(screen.out.starts_with("\r" + c.status_line)) << screen.out;
        EXPECT_TRUE(screen.out.ends_with("\rflatten: " + c.summary + "\r\n")) << screen.out;
        EXPECT_EQ(std::count(screen.out.begin(), screen.out.end(), '\n'), 1) << "status lines are redrawn in place";
    }
    // Nothing for a script.
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x"});
    const std::string journal = (temp.path() / "journal").string();
    ASSERT_EQ(run({program_under_test(), "--log", journal, (temp.path() / "r").string()}).status, 0);
    const RunResult piped = run({program_under_test(), "--undo", journal});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
