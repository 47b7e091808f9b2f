// The preview's file system on small real trees: it answers from what the
// steps so far would have changed, then from the real tree, and changes
// nothing. The command-line tests compare whole previews with whole runs;
// these pin down the record itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "flatten/file_system.h"
#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

struct Preview {
    std::string root_path;
    platform::Directory root;
    std::unique_ptr<flatten::FileSystem> files;

    explicit Preview(const fs::path& root_at)
        : root_path(root_at.string()), root(platform::open_root(root_path)),
          files(flatten::preview_file_system(root_path)) {}

    std::string path(const std::string& below) const { return root_path + "/" + below; }
};

TEST(PreviewFileSystem, TakesAndFreesNamesAsTheStepsSoFarWouldAndChangesNothing) {
    const TempDir temp;
    make_tree(temp.path(), {"r/taken", "r/a/x", "r/a/y", "r/old/"});
    const Snapshot before = snapshot(temp.path());
    Preview preview(temp.path() / "r");
    ASSERT_TRUE(preview.root);
    platform::Directory a;
    std::string reason;
    const std::string a_name = "a";
    const std::string a_path = preview.path("a");
    ASSERT_EQ(preview.files->open_directory({*preview.root, a_name, a_path}, a, reason), flatten::Reached::opened);

    const std::string x = "x", y = "y", taken = "taken", a_x = "a_x", old = "old";
    const std::string x_path = preview.path("a/x"), y_path = preview.path("a/y");
    const std::string taken_path = preview.path("taken"), a_x_path = preview.path("a_x"), old_path = preview.path("old");
    flatten::MoveRefusal refusal;

    // The real tree's name is taken.
    EXPECT_FALSE(preview.files->move_file({*a, x, x_path}, {*preview.root, taken, taken_path}, {}, refusal));
    EXPECT_TRUE(refusal.name_taken);
    // A free name is taken by the move, which the next move then finds.
    EXPECT_TRUE(preview.files->move_file({*a, x, x_path}, {*preview.root, a_x, a_x_path}, {}, refusal));
    EXPECT_TRUE(preview.files->exists({*preview.root, a_x, a_x_path}));
    EXPECT_FALSE(preview.files->exists({*a, x, x_path}));
    EXPECT_FALSE(preview.files->untouched({*preview.root, a_x, a_x_path}));
    EXPECT_FALSE(preview.files->move_file({*a, y, y_path}, {*preview.root, a_x, a_x_path}, {}, refusal));
    EXPECT_TRUE(refusal.name_taken);
    // A file already moved is not there to move again.
    EXPECT_FALSE(preview.files->move_file({*a, x, x_path}, {*preview.root, x, preview.path("x")}, {}, refusal));
    EXPECT_FALSE(refusal.name_taken);
    // A directory removed frees its name.
    platform::Directory old_directory;
    ASSERT_EQ(preview.files->open_directory({*preview.root, old, old_path}, old_directory, reason),
              flatten::Reached::opened);
    EXPECT_TRUE(preview.files->remove_directory({*preview.root, old, old_path}, {}, reason)) << reason;
    EXPECT_FALSE(preview.files->exists({*preview.root, old, old_path}));
    EXPECT_TRUE(preview.files->move_file({*a, y, y_path}, {*preview.root, old, old_path}, {}, refusal))
        << refusal.reason;

    EXPECT_EQ(snapshot(temp.path()), before);
}

// A directory made again is the preview's own: nothing is in it but what
// moves there, the directories below it are made too, and a move into it
// is asked of the real directory it comes from.
TEST(PreviewFileSystem, ADirectoryItWouldMakeHoldsOnlyWhatMovesThere) {
    const TempDir temp;
    make_tree(temp.path(), {"r/b_x", "r/taken"});
    const Snapshot before = snapshot(temp.path());
    Preview preview(temp.path() / "r");
    const std::string b = "b", c = "c", x = "x", b_x = "b_x", taken = "taken";
    const std::string b_path = preview.path("b"), c_path = preview.path("b/c"), x_path = preview.path("b/c/x");
    std::string reason;
    platform::Directory handle;
    ASSERT_EQ(preview.files->open_directory({*preview.root, b, b_path}, handle, reason), flatten::Reached::missing);
    ASSERT_TRUE(preview.files->make_directory({*preview.root, b, b_path}, reason)) << reason;
    EXPECT_EQ(preview.files->open_directory({*preview.root, b, b_path}, handle, reason), flatten::Reached::pending);
    // Made a second time, its name is taken.
    EXPECT_FALSE(preview.files->make_directory({*preview.root, b, b_path}, reason));
    // Below it, nothing is there; what is made there is pending too.
    EXPECT_EQ(preview.files->open_directory({*preview.root, c, c_path}, handle, reason), flatten::Reached::missing);
    ASSERT_TRUE(preview.files->make_directory({*preview.root, c, c_path}, reason)) << reason;
    EXPECT_FALSE(preview.files->exists({*preview.root, x, x_path}));
    flatten::MoveRefusal refusal;
    EXPECT_TRUE(preview.files->move_file({*preview.root, b_x, preview.path("b_x")}, {*preview.root, x, x_path}, {},
                                         refusal))
        << refusal.reason;
    EXPECT_TRUE(preview.files->exists({*preview.root, x, x_path}));
    EXPECT_FALSE(preview.files->exists({*preview.root, b_x, preview.path("b_x")}));
    // Its owner is this user's to give back to this user.
    const platform::DirectoryOwner mine{true, static_cast<std::uint32_t>(geteuid()), static_cast<std::uint32_t>(getegid())};
    EXPECT_TRUE(preview.files->give_directory_owner(nullptr, c_path, mine, reason)) << reason;

    EXPECT_EQ(snapshot(temp.path()), before);
}

}  // namespace
