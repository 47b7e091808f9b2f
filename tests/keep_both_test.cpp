// --keep-both on small real trees: a new name already taken (by a file of
// the root, by another file of the run, by another case of it where names
// fold case) gives way to the first free "STEM (N)EXT"; the preview foresees
// the same numbers, the journal takes every numbered move back, and a run
// killed between its moves leaves a journal that still does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli_cases.h"
#include "tree.h"

using namespace testing_tree;
using namespace cli_cases;

namespace {

struct KeepBothCase {
    CliCase c;                         // its args are the root; its output is the run's, and the preview's
    std::vector<std::string> options;  // of the run and the preview
    // Undo of the run's journal, with `undo_options`: what it prints.
    std::string undone;
    std::vector<std::string> undo_options = {};
    // The clash is one of case: the root must fold names. Every folder does
    // under Wine; on Linux the row runs on an exFAT card image.
    bool folds_case = false;
};

const std::string nul(1, '\0');
// With "a_" in front, the longest name that fits; numbered, it no longer does.
const std::string longest_fitting(253, 'n');

std::string taken(const std::string& source, const std::string& destination) {
    return "flatten: cannot move " + source + " to " + destination + ": the new name is taken\n";
}

std::vector<KeepBothCase> keep_both_cases() {
    const std::vector<std::string> root_clash = {"r/a_x.txt", "r/a/x.txt", "r/a/y.txt", "r/b/z.txt"};
    const std::vector<std::string> root_clash_after = {"r/a_x.txt",
                                                       "r/a/",
                                                       "r/b/",
                                                       "r/a_x (2).txt=r/a/x.txt",
                                                       "r/a_y.txt=r/a/y.txt",
                                                       "r/b_z.txt=r/b/z.txt"};
    const std::vector<std::string> too_long = {"r/a_" + longest_fitting, "r/a/" + longest_fitting, "r/a/y", "r/b/z"};
    const std::string too_long_failure =
        move_failed("{B}/r/a/" + longest_fitting, "{B}/r/a_" + longest_fitting + " (2)");
    const std::string too_long_reason = "flatten: cannot move {B}/r/a/" + longest_fitting + " to {B}/r/a_" +
                                        longest_fitting + " (2): File name too long\n";
    return {
        {{"TakenByARootFile", root_clash, {"{B}/r"}, "{B}/r/a_x (2).txt\n{B}/r/a_y.txt\n{B}/r/b_z.txt\n", 0,
          root_clash_after},
         {"--keep-both"},
         "{B}/r/b/z.txt\n{B}/r/a/y.txt\n{B}/r/a/x.txt\n"},
        // The same clash without the option fails as it always has: the
        // root's file keeps its name, the walk stops there.
        {{"WithoutKeepBothTheClashFails", root_clash, {"{B}/r"}, move_failed("{B}/r/a/x.txt", "{B}/r/a_x.txt") + banner,
          1, root_clash, {}, {}, Systems::both, taken("{B}/r/a/x.txt", "{B}/r/a_x.txt") + keep_both_hint},
         {},
         ""},
        // a/b_c and a_b/c compose one name: the first in the walk keeps it.
        {{"ComposedByPathNames", {"r/a/b_c", "r/a_b/c"}, {"{B}/r"}, "{B}/r/a_b_c\n{B}/r/a_b_c (2)\n", 0,
          {"r/a/", "r/a_b/", "r/a_b_c=r/a/b_c", "r/a_b_c (2)=r/a_b/c"}},
         {"--keep-both", "--path-names"},
         "{B}/r/a_b/c\n{B}/r/a/b_c\n"},
        // Both y levels below x have x's index path and the same name; the
        // deeper one moves first.
        {{"ComposedByIndexPaths", {"r/x/y/f.txt", "r/x/y/y/f.txt", "r/z/g"}, {"{B}/r"},
          "{B}/r/0_y_f.txt\n{B}/r/0_y_f (2).txt\n{B}/r/z_g\n", 0,
          {"r/x/y/y/", "r/z/", "r/0_y_f.txt=r/x/y/y/f.txt", "r/0_y_f (2).txt=r/x/y/f.txt", "r/z_g=r/z/g"}},
         {"--keep-both"},
         "{B}/r/z/g\n{B}/r/x/y/f.txt\n{B}/r/x/y/y/f.txt\n"},
        // (2) is a file, (3) a directory: both are taken.
        {{"ChainOfTakenNumbers", {"r/a_x.txt", "r/a_x (2).txt", "r/a_x (3).txt/", "r/a/x.txt"}, {"{B}/r"},
          "{B}/r/a_x (4).txt\n", 0,
          {"r/a_x.txt", "r/a_x (2).txt", "r/a_x (3).txt/", "r/a/", "r/a_x (4).txt=r/a/x.txt"}},
         {"--keep-both"},
         "{B}/r/a/x.txt\n"},
        // A number the run gave itself is taken for the next file, in the
        // preview as in the run.
        {{"NumbersTheRunGaveItself", {"r/a_b_c", "r/a/b_c", "r/a_b/c"}, {"{B}/r"}, "{B}/r/a_b_c (2)\n{B}/r/a_b_c (3)\n",
          0, {"r/a_b_c", "r/a/", "r/a_b/", "r/a_b_c (2)=r/a/b_c", "r/a_b_c (3)=r/a_b/c"}},
         {"--keep-both", "--path-names"},
         "{B}/r/a_b/c\n{B}/r/a/b_c\n"},
        // The extension is the last one of the file's own name: not a dot
        // that starts it, nor one in a directory's name.
        {{"ExtensionOfTheOwnName",
          {"r/a_.profile", "r/a/.profile", "r/a_archive.tar.gz", "r/a/archive.tar.gz", "r/v1.2_notes", "r/v1.2/notes"},
          {"{B}/r"}, "{B}/r/a_.profile (2)\n{B}/r/a_archive.tar (2).gz\n{B}/r/v1.2_notes (2)\n", 0,
          {"r/a_.profile", "r/a_archive.tar.gz", "r/v1.2_notes", "r/a/", "r/v1.2/", "r/a_.profile (2)=r/a/.profile",
           "r/a_archive.tar (2).gz=r/a/archive.tar.gz", "r/v1.2_notes (2)=r/v1.2/notes"}},
         {"--keep-both", "--path-names"},
         "{B}/r/v1.2/notes\n{B}/r/a/archive.tar.gz\n{B}/r/a/.profile\n"},
        // d_X.txt is d_x.txt where names fold case, and so is each number:
        // D_X (2).txt is taken too.
        {{"TakenInAnotherCase", {"r/d_x.txt", "r/D_X (2).txt", "r/d/X.txt", "r/e/f.txt"}, {"{B}/r"},
          "{B}/r/d_X (3).txt\n{B}/r/e_f.txt\n", 0,
          {"r/d_x.txt", "r/D_X (2).txt", "r/d/", "r/e/", "r/d_X (3).txt=r/d/X.txt", "r/e_f.txt=r/e/f.txt"}},
         {"--keep-both"},
         "{B}/r/e/f.txt\n{B}/r/d/X.txt\n",
         {},
         true},
        // A level directory whose names hold no letter to probe its case
        // rule with folds as the root does, in the preview as in the run.
        {{"LevelWithNoLetterFoldsAsTheRoot", {"r/L/1/a/x.txt", "r/L/1/A_x.txt"}, {"{B}/r"},
          "{B}/r/L/1_a_x.txt\n{B}/r/L/1_A_x (2).txt\n", 0,
          {"r/L/1/", "r/L/1/a/", "r/L/1_a_x.txt=r/L/1/a/x.txt", "r/L/1_A_x (2).txt=r/L/1/A_x.txt"}},
         {"--keep-levels", "1", "--path-names", "--keep-both"},
         "{B}/r/L/1/A_x.txt\n{B}/r/L/1/a/x.txt\n",
         {},
         true},
        // Wine gives a_longfilename.txt the short name A_LO~EUC.TXT, which
        // the listing does not show: the new name a_LO~EUC.TXT is taken all
        // the same, and the preview numbers it as the run does.
        {{"TakenAsAShortNameOnWindows", {"r/a_longfilename.txt", "r/a/LO~EUC.TXT", "r/b/z"}, {"{B}/r"},
          "{B}/r/a_LO~EUC (2).TXT\n{B}/r/b_z\n", 0,
          {"r/a_longfilename.txt", "r/a/", "r/b/", "r/a_LO~EUC (2).TXT=r/a/LO~EUC.TXT", "r/b_z=r/b/z"}, {}, {},
          Systems::windows},
         {"--keep-both"},
         "{B}/r/b/z\n{B}/r/a/LO~EUC.TXT\n"},
        // A name Windows programs read as a device is not a taken name: no
        // number is tried, and none would help ("nul.d_x (2).txt" is NUL
        // too). The file stays, with or without a file of that name there.
        {{"DeviceNameOnWindows", {"r/nul.d_x.txt", "r/nul.d/x.txt", "r/b/y"}, {"{B}/r"},
          "{B}/r/b_y\n" + move_failed("{B}/r/nul.d/x.txt", "{B}/r/nul.d_x.txt") + banner, 1,
          {"r/nul.d_x.txt", "r/nul.d/x.txt", "r/b/", "r/b_y=r/b/y"}, {}, {}, Systems::windows,
          "flatten: cannot move {B}/r/nul.d/x.txt to {B}/r/nul.d_x.txt: Windows programs would read the new name as a "
          "device (NUL, CON, COM1, ...)\n"},
         {"--keep-both", "-k"},
         "{B}/r/b/y\n"},
        // The numbered name is one that no file system takes: the failure
        // names it, nothing is replaced, the walk stops (or goes on, -k).
        {{"NumberedNameTooLong", too_long, {"{B}/r"}, too_long_failure + banner, 1, too_long, {}, {}, Systems::both,
          too_long_reason},
         {"--keep-both"},
         ""},
        {{"NumberedNameTooLongKeepGoing", too_long, {"{B}/r"}, too_long_failure + "{B}/r/a_y\n{B}/r/b_z\n" + banner, 1,
          {"r/a_" + longest_fitting, "r/a/" + longest_fitting, "r/b/", "r/a_y=r/a/y", "r/b_z=r/b/z"}, {}, {},
          Systems::both, too_long_reason},
         {"--keep-both", "-k"},
         "{B}/r/b/z\n{B}/r/a/y\n"},
        // A folder this user may not write to: the system finds the name
        // taken before it weighs the permission, so the file fails at the
        // first free number, in the run and in its preview alike.
        {{"ReadOnlyFolderAfterATakenName", {"r/a/x", "r/a_x", "r/b/y"}, {"{B}/r"},
          move_failed("{B}/r/a/x", "{B}/r/a_x (2)") + banner, 1, {"r/a/x", "r/a_x", "r/b/y"}, {{"r/a", 0555}}, {},
          Systems::posix, "flatten: cannot move {B}/r/a/x to {B}/r/a_x (2): Permission denied\n"},
         {"--keep-both"},
         ""},
        {{"ReadOnlyFolderAfterATakenNameKeepGoing", {"r/a/x", "r/a_x", "r/b/y"}, {"{B}/r"},
          move_failed("{B}/r/a/x", "{B}/r/a_x (2)") + "{B}/r/b_y\n" + banner, 1, {"r/a/x", "r/a_x", "r/b/", "r/b_y=r/b/y"},
          {{"r/a", 0555}}, {}, Systems::posix, "flatten: cannot move {B}/r/a/x to {B}/r/a_x (2): Permission denied\n"},
         {"--keep-both", "-k"},
         "{B}/r/b/y\n"},
        // Each line names the numbered destination, in the run, its preview
        // and its undo, which moves the file back from there.
        {{"Verbose", root_clash, {"{B}/r"},
          "{B}/r/a/x.txt -> {B}/r/a_x (2).txt\n{B}/r/a/y.txt -> {B}/r/a_y.txt\n{B}/r/b/z.txt -> {B}/r/b_z.txt\n", 0,
          root_clash_after},
         {"--keep-both", "-v"},
         "{B}/r/b_z.txt -> {B}/r/b/z.txt\n{B}/r/a_y.txt -> {B}/r/a/y.txt\n{B}/r/a_x (2).txt -> {B}/r/a/x.txt\n",
         {"-v"}},
        {{"VerboseNullEnded", {"r/a_x", "r/a/x", "r/b/y"}, {"{B}/r"},
          "{B}/r/a/x" + nul + "{B}/r/a_x (2)" + nul + "{B}/r/b/y" + nul + "{B}/r/b_y" + nul, 0,
          {"r/a_x", "r/a/", "r/b/", "r/a_x (2)=r/a/x", "r/b_y=r/b/y"}},
         {"--keep-both", "-v0"},
         "{B}/r/b_y" + nul + "{B}/r/b/y" + nul + "{B}/r/a_x (2)" + nul + "{B}/r/a/x" + nul,
         {"-v0"}},
        {{"VerboseTakenInAnotherCase", {"r/d_x.txt", "r/d/X.txt"}, {"{B}/r"}, "{B}/r/d/X.txt -> {B}/r/d_X (2).txt\n", 0,
          {"r/d_x.txt", "r/d/", "r/d_X (2).txt=r/d/X.txt"}},
         {"--keep-both", "-v"},
         "{B}/r/d_X (2).txt -> {B}/r/d/X.txt\n",
         {"-v"},
         true},
    };
}

struct Row {
    Style style;
    KeepBothCase k;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.k.c.name; }

std::vector<Row> rows(const Style& style) {
    std::vector<Row> chosen;
    for (KeepBothCase& k : keep_both_cases()) {
        const Systems systems = k.c.systems;
        if (style.under_wine ? systems != Systems::posix : systems != Systems::windows) {
            chosen.push_back({style, std::move(k)});
        }
    }
    return chosen;
}

// An exFAT card image of its own, through its FUSE driver on a loop device,
// as scripts/mounts.sh mounts one: a root there folds names. Unmounted, and
// its loop device freed, when the object goes away.
class ExfatCard {
public:
    ExfatCard() {
        if (geteuid() != 0) {
            failure_ = "mounting a card image needs root";
            return;
        }
        const fs::path image = temp_.path() / "card.img";
        { std::ofstream(image).close(); }
        fs::resize_file(image, 16u << 20);
        const RunResult made = run({"mkfs.exfat", image.string()});
        if (made.status != 0) {
            failure_ = "mkfs.exfat (exfatprogs) is needed: " + made.err;
            return;
        }
        const RunResult loop = run({"losetup", "-f", "--show", image.string()});
        if (loop.status != 0) {
            failure_ = "no free loop device: " + loop.err;
            return;
        }
        loop_ = loop.out.substr(0, loop.out.find('\n'));
        fs::create_directory(point());
        const RunResult mounted = run({"mount.exfat-fuse", loop_, point().string()});
        mounted_ = mounted.status == 0;
        if (!mounted_) failure_ = "mount.exfat-fuse (exfat-fuse) could not mount it: " + mounted.err;
    }
    ~ExfatCard() {
        if (mounted_ && run({"umount", point().string()}).status != 0) run({"umount", "-l", point().string()});
        if (!loop_.empty()) run({"losetup", "-d", loop_});
    }
    ExfatCard(const ExfatCard&) = delete;
    ExfatCard& operator=(const ExfatCard&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    fs::path point() const { return temp_.path() / "card"; }

private:
    TempDir temp_;
    std::string loop_;
    bool mounted_ = false;
    std::string failure_;
};

class KeepBoth : public ::testing::TestWithParam<Row> {};

// The preview prints exactly what the run prints, with the same status, and
// moves nothing; the run gives the row's tree, each file with its own
// content under its numbered name; undo of its journal (and undo's preview)
// moves every file back from where it went, and the tree is what it was.
TEST_P(KeepBoth, PreviewRunJournalAndUndo) {
    const Row& row = GetParam();
    const KeepBothCase& k = row.k;
    const CliCase& c = k.c;
    std::optional<ExfatCard> card;
    if (k.folds_case && !row.style.under_wine) {
        card.emplace();
        ASSERT_TRUE(card->mounted()) << card->failure();
    }
    Fixture fixture(row.style, c, card ? card->point() : fs::path());
    const Snapshot before = fixture.tree();

    std::vector<std::string> preview_options = k.options;
    preview_options.push_back("-n");
    const RunResult preview = fixture.run_with(preview_options);
    EXPECT_EQ(fixture.tree(), before) << "the preview changed the tree";

    std::vector<std::string> run_options = k.options;
    run_options.insert(run_options.end(), {"--log", "{B}/journal"});
    const RunResult result = fixture.run_with(run_options);
    EXPECT_EQ(result.out, fixture.expected_output());
    fixture.expect_errors(result.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(preview.out, result.out);
    EXPECT_EQ(preview.status, result.status);
    fixture.expect_errors(preview.err);
    Snapshot after = fixture.tree();
    ASSERT_EQ(after.erase("journal"), 1u) << "no journal was written";
    EXPECT_EQ(after, expected_snapshot(c.after));

    std::vector<std::string> undo_options = k.undo_options;
    undo_options.insert(undo_options.end(), {"--undo", "{B}/journal"});
    std::vector<std::string> undo_preview_options = undo_options;
    undo_preview_options.insert(undo_preview_options.begin(), "-n");
    const RunResult undo_preview = fixture.run_args(undo_preview_options);
    Snapshot unchanged = fixture.tree();
    unchanged.erase("journal");
    EXPECT_EQ(unchanged, after) << "undo's preview changed the tree";
    const RunResult undone = fixture.run_args(undo_options);
    EXPECT_EQ(undone.out, expand(k.undone, fixture.base(), row.style));
    EXPECT_EQ(undone.err, "");
    EXPECT_EQ(undone.status, 0);
    EXPECT_EQ(undo_preview.out, undone.out);
    EXPECT_EQ(undo_preview.status, undone.status);
    Snapshot restored = fixture.tree();
    EXPECT_EQ(restored.erase("journal"), 1u);
    EXPECT_EQ(restored, before);
}

const auto row_name = [](const ::testing::TestParamInfo<Row>& info) { return info.param.k.c.name; };

INSTANTIATE_TEST_SUITE_P(Posix, KeepBoth, ::testing::ValuesIn(rows(posix)), row_name);
INSTANTIATE_TEST_SUITE_P(Windows, KeepBoth, ::testing::ValuesIn(rows(windows)), row_name);

// The program under strace with `strace_options` (faults injected), with
// `args`.
RunResult run_injected(const std::vector<std::string>& strace_options, const std::vector<std::string>& args) {
    std::vector<std::string> options = {"-qq", "-f", "-o", "/dev/null"};
    options.insert(options.end(), strace_options.begin(), strace_options.end());
    return run(with_program(under_strace(options), args));
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A run killed around its numbered move, for each way a move is made (a
// rename that refuses to replace; a hard link, then removal of the old
// name; a reservation, then a rename over it): the journal told of the
// numbered name before the move was tried, so undo (and its preview) takes
// the tree back exactly, nothing lost or replaced; a new run then gives
// what a run on the untouched tree gives.
TEST(KeepBothKilled, AroundTheNumberedMoveThenUndoThenANewRun) {
    const std::vector<std::string> tree = {"r/a_x", "r/a/x", "r/a/y", "r/b/z"};
    const std::vector<std::string> refused_flag = {"-e", "inject=renameat2:error=EINVAL"};
    const std::vector<std::string> refused_flag_and_link = joined(refused_flag, {"-e", "inject=linkat:error=EPERM"});
    const struct {
        const char* step;
        std::vector<std::string> strace_options;
        std::vector<std::string> left;  // what the kill leaves, as expected_snapshot reads it
    } cases[] = {
        // a/x meets a_x (the first rename) and goes to "a_x (2)" (the
        // second); killed as a/y is about to move.
        {"between the numbered move and the next", {"-e", "inject=renameat2:signal=SIGKILL:when=3"},
         {"r/a_x", "r/a_x (2)=r/a/x", "r/a/y", "r/b/z"}},
        {"at the numbered move", {"-e", "inject=renameat2:signal=SIGKILL:when=2"}, tree},
        // The numbered name made as a second name of a/x, whose old name
        // is not yet removed.
        {"between the numbered link and the old name's removal",
         joined(refused_flag, {"-e", "inject=unlinkat:signal=SIGKILL:when=1"}),
         {"r/a_x", "r/a_x (2)=r/a/x", "r/a/x", "r/a/y", "r/b/z"}},
        // The numbered name reserved, holding the journal's mark, not yet
        // renamed over.
        {"between reserving the numbered name and the rename over it",
         joined(refused_flag_and_link, {"-e", "inject=renameat:signal=SIGKILL:when=1"}),
         {"r/a_x", "r/a_x (2)={mark}", "r/a/x", "r/a/y", "r/b/z"}},
    };
    const TempDir clean;
    make_tree(clean.path(), tree);
    const RunResult expected = run({program_under_test(), "--keep-both", (clean.path() / "r").string()});
    ASSERT_EQ(expected.status, 0) << expected.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const TempDir temp;
        make_tree(temp.path(), tree);
        const Snapshot before = tree_of(temp.path());
        const std::string root = (temp.path() / "r").string();
        const RunResult killed =
            run_injected(c.strace_options, {"--keep-both", "--log", (temp.path() / "journal").string(), root});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        std::vector<std::string> left_expected = c.left;
        for (std::string& entry : left_expected) {
            entry = replace_all(entry, "{mark}", reservation_mark_in(temp.path() / "journal"));
        }
        EXPECT_EQ(tree_of(temp.path()), expected_snapshot(left_expected));

        const Snapshot left = tree_of(temp.path());
        const RunResult preview = undo(temp.path(), {"--dry-run", "-v"});
        EXPECT_EQ(tree_of(temp.path()), left);
        const RunResult undone = undo(temp.path(), {"-v"});
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.status, undone.status);
        EXPECT_EQ(tree_of(temp.path()), before);

        const RunResult again = run({program_under_test(), "--keep-both", root});
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(relative_output(again, temp.path().string()), relative_output(expected, clean.path().string()));
        EXPECT_EQ(tree_of(temp.path()), tree_of(clean.path()));
    }
}

// Where every name is said to be taken (strace makes each rename fail so),
// the run gives up after (99999), names the last one tried, and moves
// nothing.
TEST(KeepBothLimit, GivesUpAfterTheLastNumber) {
    const TempDir temp;
    make_tree(temp.path(), {"r/a/x.jpg", "r/b/y"});
    const Snapshot before = snapshot(temp.path());
    const std::string root = (temp.path() / "r").string();
    const RunResult result =
        run_injected({"-e", "trace=renameat2", "-e", "inject=renameat2:error=EEXIST"}, {"--keep-both", root});
    EXPECT_EQ(result.out, move_failed(root + "/a/x.jpg", root + "/a_x (99999).jpg") + banner);
    EXPECT_EQ(result.err, "flatten: cannot move " + root + "/a/x.jpg to " + root +
                              "/a_x (99999).jpg: the new name is taken, and so is every numbered one up to (99999)\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(snapshot(temp.path()), before);
}

}  // namespace
