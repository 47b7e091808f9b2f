// The built program on small real trees: its exact output, exit status and the
// tree it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_cases.h"
#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;
using namespace cli_cases;

namespace {

class Cli : public ::testing::TestWithParam<StyledCase> {};

TEST_P(Cli, OutputStatusAndTree) {
    const auto& [style, c] = GetParam();
    Fixture fixture(style, c);
    const RunResult result = fixture.run_with({});
    EXPECT_EQ(result.out, fixture.expected_output());
    fixture.expect_errors(result.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(fixture.tree(), expected_snapshot(c.after));
}

class WithOptions : public ::testing::TestWithParam<StyledCase> {};

// A preview prints what the run that follows it prints, ends as it ends, and
// moves nothing.
TEST_P(WithOptions, ADryRunForetellsTheRunAndMovesNothing) {
    const auto& [style, c] = GetParam();
    Fixture fixture(style, c);
    const Snapshot before = fixture.tree();
    const RunResult preview = fixture.run_with({"--dry-run"});
    EXPECT_EQ(fixture.tree(), before) << "the preview changed the tree";
    const RunResult result = fixture.run_with({});
    fixture.expect_errors(result.err);
    EXPECT_EQ(preview.out, result.out);
    // The preview foresees the reason too; Wine words some of its own
    // otherwise ("File not found" for a name too long).
    if (style.under_wine) {
        EXPECT_EQ(without_reasons(preview.err), without_reasons(result.err));
    } else {
        EXPECT_EQ(preview.err, result.err);
    }
    EXPECT_EQ(preview.status, result.status);
    EXPECT_EQ(result.out, fixture.expected_output());
}

// A run with a journal is the usual run, and its journal takes it back: the
// tree is as it was before, whether the run succeeded or failed.
TEST_P(WithOptions, ALoggedRunIsTheUsualRunAndUndoTakesItBack) {
    const auto& [style, c] = GetParam();
    Fixture fixture(style, c);
    const Snapshot before = fixture.tree();
    const RunResult result = fixture.run_with({"--log", "{B}/journal"});
    EXPECT_EQ(result.out, fixture.expected_output());
    fixture.expect_errors(result.err);
    EXPECT_EQ(result.status, c.status);
    Snapshot after = fixture.tree();
    ASSERT_EQ(after.count("journal"), 1u) << "no journal was written";
    after.erase("journal");
    EXPECT_EQ(after, expected_snapshot(c.after));

    // Undo is run as the user who made the run, without the case's arguments.
    const RunResult undone = fixture.run_args({"--undo", "{B}/journal"});
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_EQ(undone.err, "");
    Snapshot restored = fixture.tree();
    restored.erase("journal");
    EXPECT_EQ(restored, before);
}

// The sole argument --help, -h, --version or -V (or /? on Windows) with no
// directory of that name, a file of that name included: the help or the
// version on standard output, exit 0, nothing touched.
class HelpAndVersion : public ::testing::TestWithParam<Style> {};

TEST_P(HelpAndVersion, AreGivenWhenNoDirectoryHasTheName) {
    const Style& style = GetParam();
    const std::string help_start =
        "Usage: flatten DIRECTORY\n       flatten --dry-run DIRECTORY\n       flatten --log FILE DIRECTORY\n"
        "       flatten [--dry-run] --undo FILE [DIRECTORY]\n";
    std::vector<std::pair<std::string, std::string>> words = {
        {"--help", help_start}, {"-h", help_start}, {"--version", "flatten " FLATTEN_VERSION "\n"},
        {"-V", "flatten " FLATTEN_VERSION "\n"}};
    if (style.under_wine) words.emplace_back("{/}?", help_start);
    for (const auto& [word, start] : words) {
        SCOPED_TRACE(word);
        const CliCase c{word, {"r/a/x", "--version", "-h"}, {word}, "", 0, {}};
        Fixture fixture(style, c);
        const Snapshot before = fixture.tree();
        const RunResult result = fixture.run_args({word});
        EXPECT_TRUE(result.out.starts_with(replace_all(start, "\n", style.newline))) << result.out;
        if (start == help_start) {
            for (const std::string mentioned : {"--dry-run", "--log FILE", "--undo FILE", "--help", "--version",
                                                "Exit status", "man flatten", "directory named --help"}) {
                EXPECT_NE(result.out.find(mentioned), std::string::npos) << mentioned;
            }
        } else {
            EXPECT_EQ(result.out, replace_all(start, "\n", style.newline));
        }
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture.tree(), before);
    }
}

// Among other words, --help or --version prints that, wherever it stands,
// and moves nothing.
TEST_P(HelpAndVersion, AmongOtherWordsMoveNothing) {
    const Style& style = GetParam();
    const CliCase c{"among", {"r/a/x", "r/b/y"}, {}, "", 0, {}};
    Fixture fixture(style, c);
    const Snapshot before = fixture.tree();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-n", "{B}/r", "--help"}, {"{B}/r", "-h"}, {"--log", "{B}/j", "{B}/r", "--version"}}) {
        SCOPED_TRACE(args.back());
        const RunResult result = fixture.run_args(args);
        const std::string expected = args.back() == "--version" ? "flatten " FLATTEN_VERSION "\n" : "Usage: flatten";
        EXPECT_TRUE(result.out.starts_with(replace_all(expected, "\n", style.newline))) << result.out;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture.tree(), before);
    }
}

// Every wrong command line of the table that writes its fault to standard
// output writes nothing there once -0 (or --null) comes first: its lines go
// to standard error, where a reader of NUL-ended paths never takes them for
// paths. The fault may differ ("-0" and "" is no longer one empty argument),
// the usage line and the status do not.
class NullOnAWrongCommandLine : public ::testing::TestWithParam<StyledCase> {};

TEST_P(NullOnAWrongCommandLine, WritesNothingToStandardOutput) {
    const auto& [style, c] = GetParam();
    Fixture fixture(style, c);
    const Snapshot before = fixture.tree();
    for (const std::string null : {"-0", "--null"}) {
        SCOPED_TRACE(null);
        std::vector<std::string> args = {null};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = fixture.run_args(args);
        EXPECT_EQ(result.out, "");
        // A hint may follow.
        EXPECT_NE(result.err.find(fixture.expected_output()), std::string::npos) << result.err;
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(fixture.tree(), before);
    }
}

// The table's wrong command lines that print to standard output, with at
// least one argument: -0 alone would be the directory.
std::vector<StyledCase> wrong_command_lines(const Style& style) {
    std::vector<StyledCase> chosen;
    for (StyledCase& styled : cases_for(style)) {
        if (styled.c.status == 2 && !styled.c.args.empty() && !styled.c.output.empty()) {
            chosen.push_back(std::move(styled));
        }
    }
    return chosen;
}

const auto case_name = [](const auto& test) { return test.param.c.name; };
INSTANTIATE_TEST_SUITE_P(Posix, HelpAndVersion, ::testing::Values(posix), [](const auto&) { return "Linux"; });
INSTANTIATE_TEST_SUITE_P(Windows, HelpAndVersion, ::testing::Values(windows), [](const auto&) { return "Wine"; });
INSTANTIATE_TEST_SUITE_P(Posix, Cli, ::testing::ValuesIn(cases_for(posix)), case_name);
INSTANTIATE_TEST_SUITE_P(Windows, Cli, ::testing::ValuesIn(cases_for(windows)), case_name);
INSTANTIATE_TEST_SUITE_P(Posix, WithOptions, ::testing::ValuesIn(walk_cases_for(posix)), case_name);
INSTANTIATE_TEST_SUITE_P(Windows, WithOptions, ::testing::ValuesIn(walk_cases_for(windows)), case_name);
INSTANTIATE_TEST_SUITE_P(Posix, NullOnAWrongCommandLine, ::testing::ValuesIn(wrong_command_lines(posix)), case_name);
INSTANTIATE_TEST_SUITE_P(Windows, NullOnAWrongCommandLine, ::testing::ValuesIn(wrong_command_lines(windows)),
                         case_name);

}  // namespace
