// --exclude on small real trees: an excluded file stays where it is and is
// not printed, an excluded directory is not entered and keeps its number
// among its siblings, --prune keeps (and says it keeps) what holds an
// excluded entry; the preview foresees the run, the journal records only
// the moves made, and undo gives the tree back. Which names a pattern picks
// follows the root's rule for case: bytes on Linux, a folder that ignores
// case on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli_cases.h"
#include "flatten/journal.h"
#include "platform/paths.h"
#include "tree.h"

using namespace testing_tree;
using namespace cli_cases;

namespace {

struct ExcludeCase {
    CliCase c;  // its args are the root; its output the run's, its errors the kept lines
    std::vector<std::string> options;  // the patterns, and the rest
};

// A directory --prune keeps since --exclude left something in it (or in one
// below it).
std::string kept(const std::string& directory) {
    return "flatten: kept {B}/r/" + directory + ": it holds what --exclude leaves\n";
}

std::vector<ExcludeCase> exclude_cases() {
    return {
        {{"AFileStays", {"r/keep", "r/a/x.jpg", "r/a/Thumbs.db", "r/b/y.jpg"}, {"{B}/r"},
          "{B}/r/a_x.jpg\n{B}/r/b_y.jpg\n", 0,
          {"r/keep", "r/a/Thumbs.db", "r/b/", "r/a_x.jpg=r/a/x.jpg", "r/b_y.jpg=r/b/y.jpg"}},
         {"--exclude", "Thumbs.db"}},
        // Nothing below .git is read: its files would otherwise move as
        // .git_HEAD and 0_1f_e3.
        {{"ADirectoryIsNotEntered", {"r/a/x", "r/a/.git/HEAD", "r/a/.git/objects/1f/e3", "r/a/src/m.c"}, {"{B}/r"},
          "{B}/r/src_m.c\n{B}/r/a_x\n", 0,
          {"r/a/.git/HEAD", "r/a/.git/objects/1f/e3", "r/a/src/", "r/src_m.c=r/a/src/m.c", "r/a_x=r/a/x"}},
         {"--exclude", ".git"}},
        // Not entered means not even opened: a directory that could not be
        // listed is no failure once excluded.
        {{"AnUnreadableDirectoryIsNotOpened", {"r/a/x", "r/a/.private/secret", "r/b/y"}, {"{B}/r"},
          "{B}/r/a_x\n{B}/r/b_y\n", 0, {"r/a/.private/secret", "r/a_x=r/a/x", "r/b/", "r/b_y=r/b/y"},
          {{"r/a/.private", 0}}},
         {"--exclude", ".private"}},
        // m keeps its number 1, so n's files are named 2_..., as in a run
        // without the pattern (next row): a new name never depends on what
        // was left.
        {{"SiblingsKeepTheirNumbers", {"r/l/a/x", "r/m/b/y", "r/n/c/z"}, {"{B}/r"}, "{B}/r/0_a_x\n{B}/r/2_c_z\n", 0,
          {"r/l/a/", "r/m/b/y", "r/n/c/", "r/0_a_x=r/l/a/x", "r/2_c_z=r/n/c/z"}},
         {"--exclude", "m"}},
        {{"SiblingsWithoutThePattern", {"r/l/a/x", "r/m/b/y", "r/n/c/z"}, {"{B}/r"},
          "{B}/r/0_a_x\n{B}/r/1_b_y\n{B}/r/2_c_z\n", 0,
          {"r/l/a/", "r/m/b/", "r/n/c/", "r/0_a_x=r/l/a/x", "r/1_b_y=r/m/b/y", "r/2_c_z=r/n/c/z"}},
         {}},
        // What systems and editors leave behind, each kind of pattern, given
        // as separate words and with "="; a pattern matches whole names only
        // (x.tmp.txt moves).
        {{"PatternsOfEachKind",
          {"r/a/photo.jpg", "r/a/.DS_Store", "r/a/Thumbs.db", "r/a/x.tmp", "r/a/x.tmp.txt", "r/a/desktop.ini",
           "r/a/.thumbs/t1.jpg", "r/b/Desktop.ini", "r/b/notes.txt", "r/b/~lock.tmp"},
          {"{B}/r"}, "{B}/r/a_photo.jpg\n{B}/r/a_x.tmp.txt\n{B}/r/b_notes.txt\n", 0,
          {"r/a/.DS_Store", "r/a/Thumbs.db", "r/a/x.tmp", "r/a/desktop.ini", "r/a/.thumbs/t1.jpg", "r/b/Desktop.ini",
           "r/b/~lock.tmp", "r/a_photo.jpg=r/a/photo.jpg", "r/a_x.tmp.txt=r/a/x.tmp.txt",
           "r/b_notes.txt=r/b/notes.txt"}},
         {"--exclude", ".*", "--exclude", "Thumbs.db", "--exclude=*.tmp", "--exclude=[Dd]esktop.ini"}},
        // What holds an excluded entry, at any depth below it, stays and
        // says so: a, c/d and c (through c/d), and f, whose .git was not
        // entered; the emptied b, c/e and the empty g go.
        {{"PruneKeepsWhatHoldsExcludedEntries",
          {"r/keep", "r/a/x", "r/a/Thumbs.db", "r/b/y", "r/c/d/Thumbs.db", "r/c/e/z", "r/f/.git/HEAD", "r/g/"},
          {"{B}/r"}, "{B}/r/a_x\n{B}/r/b_y\n{B}/r/2_e_z\n", 0,
          {"r/keep", "r/a/Thumbs.db", "r/c/d/Thumbs.db", "r/f/.git/HEAD", "r/a_x=r/a/x", "r/b_y=r/b/y",
           "r/2_e_z=r/c/e/z"},
          {}, {}, Systems::both, kept("a") + kept("c/d") + kept("c") + kept("f")},
         {"--exclude", "Thumbs.db", "--exclude", ".*", "--prune"}},
        // The root's own files stay in any case; its excluded directory is
        // not entered (.git/refs/main would move as refs_main).
        {{"InTheRoot", {"r/Thumbs.db", "r/keep", "r/.git/HEAD", "r/.git/refs/main", "r/a/x"}, {"{B}/r"}, "{B}/r/a_x\n",
          0, {"r/Thumbs.db", "r/keep", "r/.git/HEAD", "r/.git/refs/main", "r/a/", "r/a_x=r/a/x"}},
         {"--exclude", ".*", "--exclude", "Thumbs.db"}},
        // The root is never removed, so it says nothing of what it holds.
        {{"InTheRootWithPrune", {"r/Thumbs.db", "r/.git/HEAD", "r/.git/refs/main", "r/a/x"}, {"{B}/r"}, "{B}/r/a_x\n",
          0, {"r/Thumbs.db", "r/.git/HEAD", "r/.git/refs/main", "r/a_x=r/a/x"}},
         {"--exclude", ".*", "--exclude", "Thumbs.db", "--prune"}},
        // .cache is at the kept level: not entered, so x is not flattened
        // into it (x_y); below Adele, .thumbs is not entered and 25 leaves
        // its Thumbs.db.
        {{"KeepLevels",
          {"r/.cache/x/y", "r/Adele/cover.jpg", "r/Adele/.thumbs/t", "r/Adele/25/01 Hello.mp3", "r/Adele/25/Thumbs.db"},
          {"{B}/r"}, "{B}/r/Adele/25_01 Hello.mp3\n", 0,
          {"r/.cache/x/y", "r/Adele/cover.jpg", "r/Adele/.thumbs/t", "r/Adele/25/Thumbs.db",
           "r/Adele/25_01 Hello.mp3=r/Adele/25/01 Hello.mp3"}},
         {"--keep-levels", "1", "--exclude", ".*", "--exclude", "Thumbs.db"}},
        // Only directories below the kept level are pruned: 25 holds what
        // is excluded, 21 goes.
        {{"KeepLevelsWithPrune",
          {"r/.cache/x/y", "r/Adele/.thumbs/t", "r/Adele/21/02 Rolling.mp3", "r/Adele/25/01 Hello.mp3",
           "r/Adele/25/Thumbs.db"},
          {"{B}/r"}, "{B}/r/Adele/21_02 Rolling.mp3\n{B}/r/Adele/25_01 Hello.mp3\n", 0,
          {"r/.cache/x/y", "r/Adele/.thumbs/t", "r/Adele/25/Thumbs.db",
           "r/Adele/21_02 Rolling.mp3=r/Adele/21/02 Rolling.mp3",
           "r/Adele/25_01 Hello.mp3=r/Adele/25/01 Hello.mp3"},
          {}, {}, Systems::both, kept("Adele/25")},
         {"--keep-levels", "1", "--exclude", ".*", "--exclude", "Thumbs.db", "--prune"}},
        // On Linux a pattern picks names by their bytes, as its shells do:
        // thumbs.db is another name, and moves.
        {{"CaseMattersOnPosix", {"r/a/Thumbs.db", "r/a/thumbs.db", "r/a/x"}, {"{B}/r"},
          "{B}/r/a_thumbs.db\n{B}/r/a_x\n", 0, {"r/a/Thumbs.db", "r/a_thumbs.db=r/a/thumbs.db", "r/a_x=r/a/x"}, {}, {},
          Systems::posix},
         {"--exclude", "Thumbs.db"}},
        // A Windows folder that ignores case takes thumbs.db for Thumbs.db,
        // and the pattern for the name; either way round, and past ASCII.
        {{"CaseIgnoredOnWindows", {"r/a/thumbs.db", "r/a/x"}, {"{B}/r"}, "{B}/r/a_x\n", 0,
          {"r/a/thumbs.db", "r/a_x=r/a/x"}, {}, {}, Systems::windows},
         {"--exclude", "Thumbs.db"}},
        {{"CaseIgnoredOnWindowsTheOtherWay", {"r/a/THUMBS.DB", "r/a/ÉTÉ.JPG", "r/a/x"}, {"{B}/r"}, "{B}/r/a_x\n", 0,
          {"r/a/THUMBS.DB", "r/a/ÉTÉ.JPG", "r/a_x=r/a/x"}, {}, {}, Systems::windows},
         {"--exclude", "thumbs.db", "--exclude", "été.*"}},
        // A range that runs across letters and other characters keeps them
        // all where case is ignored: "[0-z]" holds "_" and "Q" ("q"), and
        // "[_-z]" holds "Q" by its lower case. (Upper-casing the pattern's
        // text instead would make them "[0-Z]" and "[_-Z]".)
        {{"CaseIgnoredInARangeOnWindows", {"r/~d/_x", "r/~d/Q", "r/~d/y", "r/~e/_x", "r/~e/Q", "r/~e/~y"}, {"{B}/r"},
          "{B}/r/~e_~y\n", 0, {"r/~d/_x", "r/~d/Q", "r/~d/y", "r/~e/_x", "r/~e/Q", "r/~e_~y=r/~e/~y"}, {}, {},
          Systems::windows},
         {"--exclude", "[0-z]*", "--exclude", "[_-z]"}},
    };
}

struct Row {
    Style style;
    ExcludeCase e;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.e.c.name; }

std::vector<Row> rows(const Style& style) {
    std::vector<Row> chosen;
    for (ExcludeCase& e : exclude_cases()) {
        if (runs_in(style, e.c)) chosen.push_back({style, std::move(e)});
    }
    return chosen;
}

using Move = std::tuple<std::string, std::string, bool>;  // source, destination, made

// The moves that the case's tree after the run shows ("new=old"), as the
// journal records them: below the root, with the style's separator.
std::vector<Move> moves_shown(const CliCase& c, const Style& style) {
    const std::string root = c.args.back().substr(std::string("{B}/").size()) + "/";
    std::vector<Move> moves;
    for (const std::string& entry : c.after) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        moves.emplace_back(expand(entry.substr(equals + 1 + root.size()), {}, style),
                           expand(entry.substr(root.size(), equals - root.size()), {}, style), true);
    }
    std::ranges::sort(moves);
    return moves;
}

// Every directory of `before` that `after` no longer has, below the root.
std::set<std::string> directories_gone(const Snapshot& before, const Snapshot& after, const std::string& root,
                                       const Style& style) {
    std::set<std::string> gone;
    for (const auto& [path, content] : before) {
        if (content != "/" || path == root + "/" || after.contains(path)) continue;
        gone.insert(expand(path.substr(root.size() + 1, path.size() - root.size() - 2), {}, style));
    }
    return gone;
}

class Exclude : public ::testing::TestWithParam<Row> {};

TEST_P(Exclude, PreviewRunJournalAndUndo) {
    const Row& row = GetParam();
    const CliCase& c = row.e.c;
    Fixture fixture(row.style, c);
    const Snapshot before = fixture.tree();

    std::vector<std::string> preview_options = row.e.options;
    preview_options.push_back("-n");
    const RunResult preview = fixture.run_with(preview_options);
    EXPECT_EQ(fixture.tree(), before) << "the preview changed the tree";

    std::vector<std::string> run_options = row.e.options;
    run_options.insert(run_options.end(), {"--log", "{B}/journal"});
    const RunResult result = fixture.run_with(run_options);
    EXPECT_EQ(result.out, fixture.expected_output());
    // What is kept is said in the tool's own words, on Windows too.
    EXPECT_EQ(result.err, expand(c.errors, fixture.base(), row.style));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(preview.out, result.out);
    EXPECT_EQ(preview.err, result.err);
    EXPECT_EQ(preview.status, result.status);
    Snapshot after = fixture.tree();
    const std::string bytes = after["journal"];
    after.erase("journal");
    EXPECT_EQ(after, expected_snapshot(c.after));

    // The journal holds the moves made and nothing of what was excluded;
    // its removals are the directories that went.
    std::string error;
    const std::optional<flatten::Journal> journal =
        flatten::parse_journal(bytes, error, row.style.under_wine ? platform::windows_style : platform::posix_style);
    ASSERT_TRUE(journal) << error;
    std::vector<Move> recorded;
    for (const flatten::JournalMove& move : journal->moves) {
        recorded.emplace_back(std::string(flatten::move_source(*journal, move)),
                              std::string(flatten::move_destination(*journal, move)), move.fate == flatten::Fate::made);
    }
    std::ranges::sort(recorded);
    EXPECT_EQ(recorded, moves_shown(c, row.style));
    std::set<std::string> removed;
    for (const flatten::JournalRemoval& removal : journal->removals) {
        EXPECT_FALSE(removal.kept);
        removed.insert(std::string(flatten::journal_field(*journal, removal.at)));
    }
    EXPECT_EQ(removed, directories_gone(before, after, "r", row.style));

    const RunResult undo_preview = fixture.run_args({"-n", "--undo", "{B}/journal"});
    Snapshot unchanged = fixture.tree();
    unchanged.erase("journal");
    EXPECT_EQ(unchanged, after);
    const RunResult undone = fixture.run_args({"--undo", "{B}/journal"});
    EXPECT_EQ(undo_preview.out, undone.out);
    EXPECT_EQ(undo_preview.status, undone.status);
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_EQ(undone.err, "");
    Snapshot restored = fixture.tree();
    EXPECT_EQ(restored.erase("journal"), 1u);
    EXPECT_EQ(restored, before);
}

const auto row_name = [](const ::testing::TestParamInfo<Row>& info) { return info.param.e.c.name; };

INSTANTIATE_TEST_SUITE_P(Posix, Exclude, ::testing::ValuesIn(rows(posix)), row_name);
INSTANTIATE_TEST_SUITE_P(Windows, Exclude, ::testing::ValuesIn(rows(windows)), row_name);

// Someone watching learns how many entries were left where they are: an
// excluded file or directory counts once (what is in the directory is never
// looked at), in the root or below it. A script sees none of it.
TEST(ExcludeOnATerminal, TheSummaryCountsWhatWasLeft) {
    const std::vector<std::string> three_left = {"r/a/x", "r/a/Thumbs.db", "r/b/.git/HEAD", "r/b/.git/config",
                                                 "r/.cache/c"};
    const struct {
        std::vector<std::string> tree;
        std::vector<std::string> options;
        std::string summary;
    } cases[] = {
        {three_left, {"--exclude", "Thumbs.db", "--exclude", ".*"},
         "moved 1 file from 1 directory, 3 entries excluded"},
        {three_left, {"-n", "--exclude", "Thumbs.db", "--exclude=.*"},
         "would move 1 file from 1 directory, 3 entries excluded"},
        {{"r/a/x", "r/a/Thumbs.db"}, {"--exclude", "Thumbs.db"}, "moved 1 file from 1 directory, 1 entry excluded"},
        {{"r/a/x", "r/a/Thumbs.db", "r/b/y"}, {"--prune", "--exclude", "Thumbs.db"},
         "moved 2 files from 2 directories and removed 1 directory (1 kept), 1 entry excluded"},
        // A pattern that picks nothing adds nothing.
        {{"r/a/x", "r/a/Thumbs.db"}, {"--exclude", "*.tmp"}, "moved 2 files from 1 directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        const TempDir temp;
        make_tree(temp.path(), c.tree);
        // Without a journal, whose path the summary would name.
        std::vector<std::string> command = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/null", program_under_test(),
                                            "--no-log"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.push_back((temp.path() / "r").string());
        const RunResult screen = run_on_terminal(command);
        EXPECT_EQ(screen.status, 0);
        EXPECT_NE(screen.out.find("flatten: " + c.summary + "\r\n"), std::string::npos) << screen.out;
    }
    const TempDir temp;
    make_tree(temp.path(), three_left);
    const RunResult piped = run({program_under_test(), "--exclude", "Thumbs.db", (temp.path() / "r").string()});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
