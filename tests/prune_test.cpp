// --prune on small real trees: what the run removes and what it keeps (and
// says it keeps), the preview that foresees it, the journal that records each
// removal ahead of it, and the undo that makes every directory again with
// the permissions it had.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_cases.h"
#include "tree.h"

using namespace testing_tree;
using namespace cli_cases;

namespace {

using namespace std::string_literals;

struct PruneCase {
    CliCase c;                         // its args are the root; its output is the run's
    std::vector<std::string> options;  // besides --prune
    std::vector<Lock> modes = {};      // the directories' permissions before the run
    // The journal's removal records, in order: the directory below the root
    // and its permission bits in octal (not compared on Windows, where they
    // are attributes).
    std::vector<std::pair<std::string, std::string>> removed = {};
};

std::string kept(const std::string& directory) {
    return "flatten: kept {B}/r/" + directory + ": it still holds what did not move\n";
}

// An emptied directory kept since a directory beside it did not flatten:
// removed, it would change the numbers of those beside it, and another run
// would name what is left below them otherwise.
std::string kept_beside(const std::string& directory) {
    return "flatten: kept {B}/r/" + directory + ": it keeps its number while a directory beside it is still to flatten\n";
}

// A directory kept because it could not be listed, said after the reason
// it could not.
std::string unlisted(const std::string& directory) {
    return "flatten: kept {B}/r/" + directory + ": it could not be listed\n";
}

std::vector<PruneCase> prune_cases() {
    const std::string collision = move_failed("{B}/r/a/x", "{B}/r/a_x");
    const std::string cannot_list_c = "flatten: cannot list {B}/r/a/c: Permission denied\n";
    const std::string cannot_move_x =
        "flatten: cannot move {B}/r/a/x to {B}/r/a_x: the new name is taken\n" + keep_both_hint;
    return {
        // Every directory below the root goes, children first, e among them,
        // which was empty before; the root and its own file stay.
        {{"Plain", {"r/keep", "r/a/x", "r/a/b/y", "r/c/z", "r/e/"}, {"{B}/r"}, "{B}/r/0_b_y\n{B}/r/a_x\n{B}/r/c_z\n", 0,
          {"r/keep", "r/0_b_y=r/a/b/y", "r/a_x=r/a/x", "r/c_z=r/c/z"}},
         {},
         {{"r/a", 0751}, {"r/a/b", 0750}, {"r/c", 0700}, {"r/e", 02705}},
         {{"a/b", "750"}, {"a", "751"}, {"c", "700"}, {"e", "2705"}}},
        {{"EmptyBefore", {"r/keep", "r/e/f/", "r/g/"}, {"{B}/r"}, "", 0, {"r/keep"}},
         {},
         {{"r/e", 0755}, {"r/e/f", 0700}, {"r/g", 0555}},
         {{"e/f", "700"}, {"e", "755"}, {"g", "555"}}},
        // The file that cannot move keeps its directory, which says so.
        {{"FailureLeft", {"r/a_x", "r/a/x", "r/a/y", "r/b/z"}, {"{B}/r"}, collision + banner, 1,
          {"r/a_x", "r/a/x", "r/a/y", "r/b/z"}, {}, {}, Systems::both, cannot_move_x + kept("a")},
         {},
         {{"r/a", 0755}, {"r/b", 0755}}},
        // With -k the walk goes on to b, which it empties; b stays, since
        // a is still to flatten, by a run that numbers them as this one.
        {{"FailureLeftKeepGoing", {"r/a_x", "r/a/x", "r/a/y", "r/b/z"}, {"{B}/r"},
          collision + "{B}/r/a_y\n{B}/r/b_z\n" + banner, 1, {"r/a_x", "r/a/x", "r/a_y=r/a/y", "r/b/", "r/b_z=r/b/z"},
          {}, {}, Systems::both, cannot_move_x + kept("a") + kept_beside("b")},
         {"-k"},
         {{"r/a", 0755}, {"r/b", 0700}}},
        // A failure deeper down keeps what its own level emptied, and what
        // the levels above it did; a level that completed below it, or
        // beside it, loses its emptied directories.
        {{"FailureLeftDeepKeepGoing", {"r/0_1_e_z", "r/a/b/x", "r/a/c/d/y", "r/a/c/e/z", "r/a/c/z", "r/f/g/w"}, {"{B}/r"},
          "{B}/r/0_b_x\n{B}/r/0_1_d_y\n" + move_failed("{B}/r/a/c/e/z", "{B}/r/0_1_e_z") + "{B}/r/0_c_z\n{B}/r/1_g_w\n" +
              banner,
          1,
          {"r/0_1_e_z", "r/a/b/", "r/a/c/d/", "r/a/c/e/z", "r/0_b_x=r/a/b/x", "r/0_1_d_y=r/a/c/d/y", "r/0_c_z=r/a/c/z",
           "r/f/", "r/1_g_w=r/f/g/w"},
          {}, {}, Systems::both,
          "flatten: cannot move {B}/r/a/c/e/z to {B}/r/0_1_e_z: the new name is taken\n" + keep_both_hint + kept("a/c/e") +
              kept_beside("a/c/d") + kept("a/c") + kept_beside("a/b") + kept("a") + kept_beside("f")},
         {"-k"},
         {{"r/f/g", 0750}},
         {{"f/g", "750"}}},
        // A directory that cannot be listed stays and says so; the one
        // above it holds it, so it stays too; the walk stops there.
        {{"Unlisted", {"r/keep", "r/a/x", "r/a/c/y", "r/b/z"}, {"{B}/r"},
          "ERROR scanning for {B}/r/a/c/*.*\n{B}/r/a_x\n" + banner, 1,
          {"r/keep", "r/a/c/y", "r/b/z", "r/a_x=r/a/x"}, {{"r/a/c", 0}}, {}, Systems::posix,
          cannot_list_c + unlisted("a/c") + kept("a")},
         {},
         {{"r/a", 0755}, {"r/b", 0755}}},
        // With -k the walk goes on to b, which is emptied, and stays while
        // a is still to flatten.
        {{"UnlistedKeepGoing", {"r/keep", "r/a/x", "r/a/c/y", "r/b/z"}, {"{B}/r"},
          "ERROR scanning for {B}/r/a/c/*.*\n{B}/r/a_x\n{B}/r/b_z\n" + banner, 1,
          {"r/keep", "r/a/c/y", "r/a_x=r/a/x", "r/b/", "r/b_z=r/b/z"}, {{"r/a/c", 0}}, {}, Systems::posix,
          cannot_list_c + unlisted("a/c") + kept("a") + kept_beside("b")},
         {"-k"},
         {{"r/a", 0755}, {"r/b", 0750}}},
        // A directory the runner may not remove (its parent is read-only)
        // stays, with the system's reason; so does that parent, and the
        // directory beside it goes.
        {{"NotRemovable", {"r/keep", "r/a/s/x", "r/t/"}, {"{B}/r"}, "{B}/r/0_s_x\n", 0,
          {"r/keep", "r/a/s/", "r/0_s_x=r/a/s/x"}, {{"r/a", 0555}}, {}, Systems::posix,
          "flatten: kept {B}/r/a/s: Permission denied\n" + kept("a")},
         {},
         {{"r/a/s", 0700}, {"r/t", 0750}},
         {{"a/s", "700"}, {"t", "750"}}},
        // Links are moved like files and never followed: the directory that
        // held them is emptied, and goes.
        {{"HoldsLinks", {"r/keep", "r/a/tofile@../keep", "r/a/up@.."}, {"{B}/r"}, "{B}/r/a_tofile\n{B}/r/a_up\n", 0,
          {"r/keep", "r/a_tofile@../keep", "r/a_up@.."}, {}, {}, Systems::posix},
         {},
         {{"r/a", 0700}},
         {{"a", "700"}}},
        // Windows lists a link to a directory as a directory, and never
        // enters it: the link stays, and so does the folder that holds it.
        {{"HoldsADirectoryLink", {"r/keep", "r/a/x", "r/a/out@../../outside", "r/b/y", "outside/secret"}, {"{B}/r"},
          "{B}/r/a_x\n{B}/r/b_y\n", 0, {"r/keep", "r/a/out@../../outside", "r/a_x=r/a/x", "r/b_y=r/b/y", "outside/secret"},
          {}, {}, Systems::windows, kept("a")},
         {},
         {},
         {{"b", ""}}},
        // The empty 1_c_x holds its number, and its name, until every
        // directory beside it is flattened: z/c/x takes the next name, in
        // the preview too, and 1_c_x goes with z at the end.
        {{"HoldsANameTillItsLevelEnds", {"r/1_c_x/", "r/z/c/x"}, {"{B}/r"}, "{B}/r/1_c_x (2)\n", 0,
          {"r/1_c_x (2)=r/z/c/x"}},
         {"--keep-both"},
         {{"r/1_c_x", 0700}, {"r/z", 0755}, {"r/z/c", 0750}},
         {{"z/c", "750"}, {"1_c_x", "700"}, {"z", "755"}}},
        {{"NamesInAnyScript", {"r/keep", "r/données/日本語/x", "r/Ωmega/😀"}, {"{B}/r"},
          "{B}/r/données_日本語_x\n{B}/r/Ωmega_😀\n", 0,
          {"r/keep", "r/données_日本語_x=r/données/日本語/x", "r/Ωmega_😀=r/Ωmega/😀"}},
         {"--path-names"},
         {{"r/données", 0750}, {"r/données/日本語", 0700}, {"r/Ωmega", 0755}},
         {{"données/日本語", "700"}, {"données", "750"}, {"Ωmega", "755"}}},
    };
}

struct Row {
    Style style;
    PruneCase p;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.p.c.name; }

std::vector<Row> rows(const Style& style) {
    std::vector<Row> chosen;
    for (PruneCase& p : prune_cases()) {
        if (runs_in(style, p.c)) chosen.push_back({style, std::move(p)});
    }
    return chosen;
}

// The removal records of a journal, in order.
std::vector<std::pair<std::string, std::string>> removals_in(const std::string& journal) {
    std::vector<std::pair<std::string, std::string>> removals;
    const std::string record = "\0\0remove\0"s;
    for (auto at = journal.find(record); at != std::string::npos; at = journal.find(record, at + 1)) {
        const std::size_t path = at + record.size();
        const std::size_t mode = journal.find('\0', path) + 1;
        removals.emplace_back(journal.substr(path, mode - 1 - path), journal.substr(mode, journal.find('\0', mode) - mode));
    }
    return removals;
}

class Prune : public ::testing::TestWithParam<Row> {};

TEST_P(Prune, PreviewRunJournalAndUndo) {
    const Row& row = GetParam();
    const CliCase& c = row.p.c;
    Fixture fixture(row.style, c);
    for (const Lock& mode : row.p.modes) ASSERT_EQ(chmod((fixture.base() / mode.dir).c_str(), mode.mode), 0) << mode.dir;
    const std::map<std::string, mode_t> modes_before = directory_modes(fixture.base());
    const Snapshot before = fixture.tree();
    std::vector<std::string> options = row.p.options;
    options.push_back("--prune");

    std::vector<std::string> preview_options = options;
    preview_options.push_back("-n");
    const RunResult preview = fixture.run_with(preview_options);
    EXPECT_EQ(preview.out, fixture.expected_output());
    fixture.expect_errors(preview.err);
    EXPECT_EQ(preview.status, c.status);
    EXPECT_EQ(fixture.tree(), before);

    std::vector<std::string> run_options = options;
    run_options.insert(run_options.end(), {"--log", "{B}/journal"});
    const RunResult result = fixture.run_with(run_options);
    EXPECT_EQ(result.out, fixture.expected_output());
    fixture.expect_errors(result.err);
    EXPECT_EQ(result.status, c.status);
    Snapshot after = fixture.tree();
    const std::string journal = after["journal"];
    after.erase("journal");
    EXPECT_EQ(after, expected_snapshot(c.after));

    std::vector<std::pair<std::string, std::string>> removed = removals_in(journal);
    std::vector<std::pair<std::string, std::string>> expected = row.p.removed;
    for (auto& [path, mode] : expected) {
        path = expand(path, {}, row.style);
        if (row.style.under_wine) mode = "";
    }
    if (row.style.under_wine) {
        for (auto& removal : removed) removal.second = "";
    }
    EXPECT_EQ(removed, expected);

    const RunResult undo_preview = fixture.run_args({"-n", "--undo", "{B}/journal"});
    Snapshot unchanged = fixture.tree();
    unchanged.erase("journal");
    EXPECT_EQ(unchanged, after);
    const RunResult undone = fixture.run_args({"--undo", "{B}/journal"});
    EXPECT_EQ(undo_preview.out, undone.out);
    EXPECT_EQ(undo_preview.status, undone.status);
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_EQ(undone.err, "");
    if (!row.style.under_wine) {
        std::map<std::string, mode_t> modes_after = directory_modes(fixture.base());
        EXPECT_EQ(modes_after, modes_before);
    }
    Snapshot restored = fixture.tree();
    EXPECT_EQ(restored.erase("journal"), 1u);
    EXPECT_EQ(restored, before);
}

const auto row_name = [](const ::testing::TestParamInfo<Row>& info) { return info.param.p.c.name; };

INSTANTIATE_TEST_SUITE_P(Posix, Prune, ::testing::ValuesIn(rows(posix)), row_name);
INSTANTIATE_TEST_SUITE_P(Windows, Prune, ::testing::ValuesIn(rows(windows)), row_name);

// A file put into a directory after the walk's last look at it, while its
// removal is held back (strace delays the call): the removal refuses it, so
// the directory stays with the file, and says that something appeared in
// it. Undo brings the run's file back beside it.
TEST(PruneRace, AFileThatAppearsAfterTheLastLookKeepsItsDirectory) {
    const TempDir temp;
    const fs::path base = temp.path();
    make_tree(base, {"r/keep", "r/a/x"});
    const std::string root = (base / "r").string();
    const std::string journal = (base / "journal").string();
    const std::string errors = (base / "errors").string();
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\" 2>\"$0\"", errors};
    for (const std::string& word :
         under_strace({"-qq", "-o", "/dev/null", "-e", "inject=unlinkat:delay_enter=3000000:when=1"})) {
        command.push_back(word);
    }
    const Spawned spawned = spawn(with_program(command, {"--prune", "--log", journal, root}));
    // The file has moved: the walk is done with a, and its removal waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(base / "r/a/x") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(fs::exists(base / "r/a/x")) << "the run never moved the file";
    write_file(base / "r/a/new", "someone else's");
    const RunResult result = finish(spawned, "");
    EXPECT_EQ(result.out, root + "/a_x\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(errors), "flatten: kept " + root + "/a: it holds something that appeared during the run\n");
    Snapshot after = snapshot(base);
    after.erase("journal");
    after.erase("errors");
    EXPECT_EQ(after, (Snapshot{{"r/", "/"}, {"r/keep", "r/keep"}, {"r/a_x", "r/a/x"}, {"r/a/", "/"},
                               {"r/a/new", "someone else's"}}));
    EXPECT_EQ(removals_in(read_file(journal)).size(), 1u);

    const RunResult undone = run({program_under_test(), "--undo", journal});
    EXPECT_EQ(undone.out, root + "/a/x\n");
    EXPECT_EQ(undone.status, 0);
    after = snapshot(base);
    after.erase("journal");
    after.erase("errors");
    EXPECT_EQ(after, (Snapshot{{"r/", "/"}, {"r/keep", "r/keep"}, {"r/a/", "/"}, {"r/a/x", "r/a/x"},
                               {"r/a/new", "someone else's"}}));
}

}  // namespace
