// The ways a walk fails, each without --keep-going (the walk stops at the
// first failure) and with it (the walk goes on past every failure): the
// output, the exit status and the tree; the preview that foresees the run;
// and the journal that takes it back exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_cases.h"
#include "tree.h"

using namespace testing_tree;
using namespace cli_cases;

namespace {

const std::string long_name(255, 'n');

struct FailureCase {
    CliCase without;  // the run without --keep-going
    CliCase with;     // the same tree with --keep-going: only output and tree differ
    bool foreseeable = true;  // whether a preview can tell
};

// The case with --keep-going differs in its output, tree and reasons.
FailureCase failure_case(CliCase without, std::string errors, std::string output_with,
                         std::vector<std::string> after_with, std::string errors_with, bool foreseeable = true) {
    without.errors = std::move(errors);
    CliCase with = without;
    with.name += "KeepGoing";
    with.output = std::move(output_with);
    with.after = std::move(after_with);
    with.errors = std::move(errors_with);
    return {std::move(without), std::move(with), foreseeable};
}

std::string cannot_move(const std::string& source, const std::string& destination, const std::string& reason) {
    return "flatten: cannot move {B}/r/" + source + " to {B}/r/" + destination + ": " + reason + "\n";
}

std::vector<FailureCase> failure_cases() {
    const std::vector<std::string> example = {"r/keep.txt", "r/a/x.txt", "r/a/c/y.txt", "r/a/d/w.txt", "r/b/z.txt"};
    return {
        // c cannot be listed: without -k, d and b are not visited.
        failure_case({"UnreadableDirectory", example, {"{B}/r"},
                      "ERROR scanning for {B}/r/a/c/*.*\n{B}/r/a_x.txt\n" + banner, 1,
                      {"r/keep.txt", "r/a/c/y.txt", "r/a/d/w.txt", "r/b/z.txt", "r/a_x.txt=r/a/x.txt"}, {{"r/a/c", 0}}},
                     "flatten: cannot list {B}/r/a/c: Permission denied\n",
                     "ERROR scanning for {B}/r/a/c/*.*\n{B}/r/0_d_w.txt\n{B}/r/a_x.txt\n{B}/r/b_z.txt\n" + banner,
                     {"r/keep.txt", "r/a/c/y.txt", "r/a/d/", "r/b/", "r/0_d_w.txt=r/a/d/w.txt", "r/a_x.txt=r/a/x.txt",
                      "r/b_z.txt=r/b/z.txt"},
                     "flatten: cannot list {B}/r/a/c: Permission denied\n"),
        failure_case({"NameTooLong", {"r/a/" + long_name, "r/a/y", "r/b/z"}, {"{B}/r"},
                      move_failed("{B}/r/a/" + long_name, "{B}/r/a_" + long_name) + banner, 1,
                      {"r/a/" + long_name, "r/a/y", "r/b/z"}},
                     cannot_move("a/" + long_name, "a_" + long_name, "File name too long"),
                     move_failed("{B}/r/a/" + long_name, "{B}/r/a_" + long_name) + "{B}/r/a_y\n{B}/r/b_z\n" + banner,
                     {"r/a/" + long_name, "r/b/", "r/a_y=r/a/y", "r/b_z=r/b/z"},
                     cannot_move("a/" + long_name, "a_" + long_name, "File name too long")),
        failure_case({"Collision", {"r/a_x", "r/a/x", "r/a/y", "r/b/z"}, {"{B}/r"},
                      move_failed("{B}/r/a/x", "{B}/r/a_x") + banner, 1, {"r/a_x", "r/a/x", "r/a/y", "r/b/z"}},
                     cannot_move("a/x", "a_x", "the new name is taken") + keep_both_hint,
                     move_failed("{B}/r/a/x", "{B}/r/a_x") + "{B}/r/a_y\n{B}/r/b_z\n" + banner,
                     {"r/a_x", "r/a/x", "r/b/", "r/a_y=r/a/y", "r/b_z=r/b/z"},
                     cannot_move("a/x", "a_x", "the new name is taken") + keep_both_hint),
        // The first rename meets a file that is gone (made so by strace):
        // nothing a preview could know.
        failure_case({"FileVanished", {"r/a/x", "r/a/y", "r/b/z"}, {"{B}/r"},
                      move_failed("{B}/r/a/x", "{B}/r/a_x") + banner, 1, {"r/a/x", "r/a/y", "r/b/z"}, {},
                      under_strace({"-qq", "-o", "/dev/null", "-e", "inject=renameat2:error=ENOENT:when=1"})},
                     cannot_move("a/x", "a_x", "No such file or directory"),
                     move_failed("{B}/r/a/x", "{B}/r/a_x") + "{B}/r/a_y\n{B}/r/b_z\n" + banner,
                     {"r/a/x", "r/b/", "r/a_y=r/a/y", "r/b_z=r/b/z"},
                     cannot_move("a/x", "a_x", "No such file or directory"), false),
        failure_case({"ReadOnlySourceFolder", {"r/a/x", "r/a/y", "r/b/z"}, {"{B}/r"},
                      move_failed("{B}/r/a/x", "{B}/r/a_x") + banner, 1, {"r/a/x", "r/a/y", "r/b/z"}, {{"r/a", 0555}}},
                     cannot_move("a/x", "a_x", "Permission denied"),
                     move_failed("{B}/r/a/x", "{B}/r/a_x") + move_failed("{B}/r/a/y", "{B}/r/a_y") + "{B}/r/b_z\n" + banner,
                     {"r/a/x", "r/a/y", "r/b/", "r/b_z=r/b/z"},
                     cannot_move("a/x", "a_x", "Permission denied") + cannot_move("a/y", "a_y", "Permission denied")),
    };
}

struct Row {
    Style style;
    CliCase c;
    std::vector<std::string> options;  // {} or {"-k"}
    bool foreseeable;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.c.name; }

// The rows for a style: under Wine, those that need neither a lock nor a
// fault injected.
std::vector<Row> rows(const Style& style, bool foreseeable_only = false) {
    std::vector<Row> all;
    for (FailureCase& f : failure_cases()) {
        if (foreseeable_only && !f.foreseeable) continue;
        if (style.under_wine && (!f.without.locks.empty() || !f.without.wrapper.empty())) continue;
        all.push_back({style, std::move(f.without), {}, f.foreseeable});
        all.push_back({style, std::move(f.with), {"-k"}, f.foreseeable});
    }
    return all;
}

const auto row_name = [](const ::testing::TestParamInfo<Row>& info) { return info.param.c.name; };

class Failure : public ::testing::TestWithParam<Row> {};

// The run: its output, status and tree.
TEST_P(Failure, TheRunStopsOrGoesOn) {
    const Row& row = GetParam();
    Fixture fixture(row.style, row.c);
    const RunResult result = fixture.run_with(row.options);
    EXPECT_EQ(result.out, fixture.expected_output());
    fixture.expect_errors(result.err);
    EXPECT_EQ(result.status, row.c.status);
    EXPECT_EQ(fixture.tree(), expected_snapshot(row.c.after));
}

class FailurePreview : public ::testing::TestWithParam<Row> {};

// The preview prints what the run prints and moves nothing.
TEST_P(FailurePreview, ForeseesTheRun) {
    const Row& row = GetParam();
    Fixture fixture(row.style, row.c);
    const Snapshot before = fixture.tree();
    std::vector<std::string> options = row.options;
    options.push_back("-n");
    const RunResult preview = fixture.run_with(options);
    EXPECT_EQ(fixture.tree(), before);
    EXPECT_EQ(preview.out, fixture.expected_output());
    fixture.expect_errors(preview.err);
    EXPECT_EQ(preview.status, row.c.status);
}

// The journal of the run takes it back exactly, failed moves and all.
TEST_P(Failure, UndoTakesTheRunBackExactly) {
    const Row& row = GetParam();
    Fixture fixture(row.style, row.c);
    const Snapshot before = fixture.tree();
    std::vector<std::string> options = row.options;
    options.insert(options.end(), {"--log", "{B}/journal"});
    const RunResult result = fixture.run_with(options);
    EXPECT_EQ(result.out, fixture.expected_output());
    fixture.expect_errors(result.err);
    EXPECT_EQ(result.status, row.c.status);
    // Undo meets no injected fault.
    const RunResult undone = fixture.run_args({"--undo", "{B}/journal"}, false);
    EXPECT_EQ(undone.status, 0) << undone.out;
    Snapshot restored = fixture.tree();
    EXPECT_EQ(restored.erase("journal"), 1u);
    EXPECT_EQ(restored, before);
}

INSTANTIATE_TEST_SUITE_P(Posix, Failure, ::testing::ValuesIn(rows(posix)), row_name);
INSTANTIATE_TEST_SUITE_P(Windows, Failure, ::testing::ValuesIn(rows(windows)), row_name);
// No preview can know of a file that goes away during the run.
INSTANTIATE_TEST_SUITE_P(Posix, FailurePreview, ::testing::ValuesIn(rows(posix, true)), row_name);
INSTANTIATE_TEST_SUITE_P(Windows, FailurePreview, ::testing::ValuesIn(rows(windows, true)), row_name);

}  // namespace
