// --null (-0): standard output is a list of paths, each ended by a NUL, that
// any name can be in; every message goes to standard error.
#include <gtest/gtest.h>

#include <string>

#include "tree.h"

using namespace testing_tree;

namespace {

TEST(NullEnded, XargsReadsBackANameThatHoldsANewline) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/new\nline", "r/b/x"});
    const std::string root = (temp.path() / "r").string();
    const RunResult result =
        run({"sh", "-c", "\"$0\" -0 \"$1\" | xargs -0 -n 1 printf '[%s]'", program_under_test(), root});
    EXPECT_EQ(result.out, "[" + root + "/a_new\nline][" + root + "/b_x]");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST(NullEnded, MessagesGoToStandardErrorOnly) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a_y", "r/a/x", "r/a/y", "r/b/z"});
    const std::string root = (temp.path() / "r").string();
    const RunResult result = run({program_under_test(), root, "--null"});
    EXPECT_EQ(result.out, root + "/a_x" + std::string(1, '\0'));
    EXPECT_EQ(result.err, move_failed(root + "/a/y", root + "/a_y") + "flatten: cannot move " + root + "/a/y to " +
                              root + "/a_y: the new name is taken\n" + keep_both_hint + banner);
    EXPECT_EQ(result.status, 1);
    // Undo's restored paths are ended the same way.
    const TempDir logged;
    make_tree(logged.path(), {"r/a/x", "r/b/z"});
    const std::string logged_root = (logged.path() / "r").string();
    const std::string journal = (logged.path() / "journal").string();
    ASSERT_EQ(run({program_under_test(), "--log", journal, logged_root}).status, 0);
    const RunResult undone = run({program_under_test(), "-0", "--undo", journal});
    EXPECT_EQ(undone.out, logged_root + "/b/z" + std::string(1, '\0') + logged_root + "/a/x" + std::string(1, '\0'));
    EXPECT_EQ(undone.status, 0);
}

}  // namespace
