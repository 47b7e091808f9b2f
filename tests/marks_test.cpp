// What the system refuses to let go of whoever asks, foreseen by the
// preview as the run meets it: a file or a folder marked immutable or
// append-only (chattr, on an ext4 image the test makes and mounts through a
// loop device in its temporary folder), and a read-only bind mount of a
// folder below the root, which the kernel answers as another mount before
// it looks at read-only. Each row is previewed, then run (or undone): the
// same output, the same reasons, the same status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// An ext4 file system, made on an image in `folder` and mounted there, for
// as long as the object lives.
struct Ext4Image {
    fs::path point;
    std::unique_ptr<Mounted> mounted;
    explicit Ext4Image(const fs::path& folder) : point(folder / "ext4") {
        const fs::path image = folder / "ext4.img";
        { std::ofstream(image).close(); }
        fs::resize_file(image, 16u << 20);
        if (run({"mkfs.ext4", "-q", "-F", image.string()}).status != 0) return;
        mounted = std::make_unique<Mounted>(std::vector<std::string>{"mount", "-o", "loop", image.string()}, point);
    }
    bool ok() const { return mounted && mounted->ok; }
};

// Marks `path` with chattr's `flags` ("+i", "+a"), or takes them away.
void mark(const fs::path& path, const std::string& flags) {
    ASSERT_EQ(run({"chattr", flags, path.string()}).status, 0) << "chattr " << flags << " " << path;
}

// The row's expected text with {R} for the root.
std::string with_root(const std::string& text, const std::string& root) { return replace_all(text, "{R}", root); }

TEST(PreviewAsRun, FilesAndFoldersMarkedImmutableOrAppendOnly) {
    ASSERT_EQ(geteuid(), 0u) << "a loop mount and chattr need root";
    const TempDir temp;
    const Ext4Image ext4(temp.path());
    ASSERT_TRUE(ext4.ok()) << "could not make and mount an ext4 image (mkfs.ext4, a loop device)";
    const std::string eperm = ": Operation not permitted\n";
    const struct {
        const char* label;
        const char* marked;  // below the tree's folder
        const char* flags;
        std::vector<std::string> options;
        std::string out;  // {R} is the root
        std::string err;
        int status;
    } cases[] = {
        {"an immutable file", "r/a/x", "+i", {"-k"},
         move_failed("{R}/a/x", "{R}/a_x") + "{R}/a_y\n{R}/b_z\n" + banner,
         "flatten: cannot move {R}/a/x to {R}/a_x" + eperm, 1},
        {"an append-only file", "r/a/x", "+a", {"-k"},
         move_failed("{R}/a/x", "{R}/a_x") + "{R}/a_y\n{R}/b_z\n" + banner,
         "flatten: cannot move {R}/a/x to {R}/a_x" + eperm, 1},
        // Without -k the run stops at the first failure.
        {"an immutable file, stopping there", "r/a/x", "+i", {}, move_failed("{R}/a/x", "{R}/a_x") + banner,
         "flatten: cannot move {R}/a/x to {R}/a_x" + eperm, 1},
        {"an immutable folder", "r/a", "+i", {"-k"},
         move_failed("{R}/a/x", "{R}/a_x") + move_failed("{R}/a/y", "{R}/a_y") + "{R}/b_z\n" + banner,
         "flatten: cannot move {R}/a/x to {R}/a_x" + eperm + "flatten: cannot move {R}/a/y to {R}/a_y" + eperm, 1},
        {"an append-only folder", "r/a", "+a", {"-k"},
         move_failed("{R}/a/x", "{R}/a_x") + move_failed("{R}/a/y", "{R}/a_y") + "{R}/b_z\n" + banner,
         "flatten: cannot move {R}/a/x to {R}/a_x" + eperm + "flatten: cannot move {R}/a/y to {R}/a_y" + eperm, 1},
        // A taken name is said first, as the kernel finds it before it
        // looks at what may leave the folder.
        {"an append-only folder, a name taken", "r/a", "+a", {"-k"},
         move_failed("{R}/a/x", "{R}/a_x") + move_failed("{R}/a/y", "{R}/a_y") + "{R}/b_z\n" + banner,
         "flatten: cannot move {R}/a/x to {R}/a_x: the new name is taken\n" + keep_both_hint +
             "flatten: cannot move {R}/a/y to {R}/a_y" + eperm,
         1},
        // What cannot leave an append-only folder keeps it, and the folders
        // beside it keep their numbers.
        {"an append-only folder, pruned", "r/b", "+a", {"-k", "--prune"},
         "{R}/a_x\n{R}/a_y\n" + move_failed("{R}/b/z", "{R}/b_z") + banner,
         "flatten: cannot move {R}/b/z to {R}/b_z" + eperm + "flatten: kept {R}/b: it still holds what did not move\n" +
             "flatten: kept {R}/a: it keeps its number while a directory beside it is still to flatten\n" +
             "flatten: kept {R}/e: it keeps its number while a directory beside it is still to flatten\n",
         1},
        {"an immutable empty folder, pruned", "r/e", "+i", {"--prune"}, "{R}/a_x\n{R}/a_y\n{R}/b_z\n",
         "flatten: kept {R}/e" + eperm, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path base = ext4.point / std::to_string(++row);
        make_tree(base, {"r/keep", "r/a/x", "r/a/y", "r/b/z", "r/e/"});
        if (std::string(c.label).ends_with("a name taken")) write_file(base / "r/a_x", "the user's");
        mark(base / c.marked, c.flags);
        const std::string root = (base / "r").string();
        std::vector<std::string> args = {program_under_test()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(root);
        std::vector<std::string> previewing = args;
        previewing.insert(previewing.begin() + 1, "-n");
        const Snapshot before = snapshot(base);
        const RunResult preview = run(previewing);
        EXPECT_EQ(snapshot(base), before) << "the preview changed the tree";
        const RunResult result = run(args);
        EXPECT_EQ(result.out, with_root(c.out, root));
        EXPECT_EQ(result.err, with_root(c.err, root));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.err, result.err);
        EXPECT_EQ(preview.status, result.status);
        mark(base / c.marked, std::string("-") + (c.flags + 1));
    }
}

// Undo moves files out of the root: a root marked append-only since the
// run keeps them, and undo's preview says so as undo does.
TEST(PreviewAsRun, UndoOutOfARootMarkedAppendOnly) {
    ASSERT_EQ(geteuid(), 0u) << "a loop mount and chattr need root";
    const TempDir temp;
    const Ext4Image ext4(temp.path());
    ASSERT_TRUE(ext4.ok()) << "could not make and mount an ext4 image (mkfs.ext4, a loop device)";
    make_tree(ext4.point, {"r/a/x", "r/b/y"});
    const std::string root = (ext4.point / "r").string();
    const std::string journal = (ext4.point / "journal").string();
    ASSERT_EQ(run({program_under_test(), "--log", journal, root}).status, 0);
    mark(ext4.point / "r", "+a");
    const RunResult preview = run({program_under_test(), "-n", "--undo", journal});
    const RunResult undone = run({program_under_test(), "--undo", journal});
    mark(ext4.point / "r", "-a");
    EXPECT_EQ(undone.out, move_failed(root + "/b_y", root + "/b/y") + move_failed(root + "/a_x", root + "/a/x") + banner);
    EXPECT_EQ(undone.err, "flatten: cannot move back " + root + "/b_y to " + root + "/b/y: Operation not permitted\n" +
                              "flatten: cannot move back " + root + "/a_x to " + root + "/a/x: Operation not permitted\n");
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.err, undone.err);
    EXPECT_EQ(preview.status, undone.status);
}

// A folder below the root bound read-only onto itself is another mount:
// the kernel refuses a rename out of it as crossing mounts (EXDEV) before
// it looks at read-only, and the preview gives that reason too.
TEST(PreviewAsRun, AReadOnlyBindMountOfAFolderBelowTheRoot) {
    ASSERT_EQ(geteuid(), 0u) << "a bind mount needs root";
    const TempDir temp;
    make_tree(temp.path(), {"r/keep", "r/a/x", "r/sub/y", "r/sub/z", "r/w/v"});
    const fs::path sub = temp.path() / "r/sub";
    const Mounted bound({"mount", "--bind", sub.string()}, sub);
    ASSERT_TRUE(bound.ok) << bound.error;
    ASSERT_EQ(run({"mount", "-o", "remount,bind,ro", sub.string()}).status, 0);
    ASSERT_NE(access(sub.c_str(), W_OK), 0) << "the bind mount is not read-only";
    const std::string root = (temp.path() / "r").string();
    for (const bool keep_going : {false, true}) {
        SCOPED_TRACE(keep_going ? "-k" : "stopping at the first failure");
        std::vector<std::string> args = {program_under_test()};
        if (keep_going) args.push_back("-k");
        args.push_back(root);
        std::vector<std::string> previewing = args;
        previewing.insert(previewing.begin() + 1, "-n");
        const RunResult preview = run(previewing);
        const RunResult result = run(args);
        const std::string exdev = ": Invalid cross-device link\n";
        std::string out = root + "/a_x\n" + move_failed(root + "/sub/y", root + "/sub_y");
        std::string err = "flatten: cannot move " + root + "/sub/y to " + root + "/sub_y" + exdev;
        if (keep_going) {
            out += move_failed(root + "/sub/z", root + "/sub_z") + root + "/w_v\n";
            err += "flatten: cannot move " + root + "/sub/z to " + root + "/sub_z" + exdev;
        }
        EXPECT_EQ(result.out, out + banner);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.err, result.err);
        EXPECT_EQ(preview.status, result.status);
        // What moved goes back for the next round.
        if (!keep_going) fs::rename(root + "/a_x", root + "/a/x");
    }
}

}  // namespace
