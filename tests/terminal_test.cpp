// Names on a terminal: a control character in a name is shown as "?", so no
// name can send an escape sequence to the user's terminal or fake a line;
// redirected output keeps the exact bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree.h"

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
    const RunResult screen = run_on_terminal({program_under_test(), r});
    EXPECT_EQ(screen.out, r + "/a_e?[31mred\r\n" + r + "/a_new?line\r\n" + r + "/a_tab?here\r\n\r\n\r\n" +
                              "*** Failed to move: " + r + "/a/z?\r\n to " + r + "/a_z?\r\n\r\n" +
                              "flatten: cannot move " + r + "/a/z? to " + r + "/a_z?: the new name is taken\r\n" +
                              "\r\n\r\n***Failed\r\n");
    EXPECT_EQ(screen.status, 1);

    const std::string p = (redirected.path() / "r").string();
    const RunResult piped = run({program_under_test(), p});
    EXPECT_EQ(piped.out, p + "/a_e\x1b[31mred\n" + p + "/a_new\nline\n" + p + "/a_tab\there\n" +
                             move_failed(p + "/a/z\x1b", p + "/a_z\x1b") + banner);
    // Standard error is not a terminal either: the name's bytes as they are.
    EXPECT_EQ(piped.err, "flatten: cannot move " + p + "/a/z\x1b to " + p + "/a_z\x1b: the new name is taken\n");
    EXPECT_EQ(piped.status, 1);
}

}  // namespace
