// The command line: one argument is always the directory; options come first
// and exist only with more than one argument.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

using cli::Mode;

TEST(ParseOptions, OneArgumentIsAlwaysTheDirectory) {
    const struct {
        std::string argument;
        Mode unless_a_directory;  // what it asks for when no such directory exists
    } cases[] = {
        {"r", Mode::flatten},      {"--dry-run", Mode::flatten}, {"-n", Mode::flatten},
        {"--log", Mode::flatten},  {"--undo", Mode::flatten},    {"-", Mode::flatten},
        {"--", Mode::flatten},     {"-x y", Mode::flatten},      {"/?", Mode::flatten},
        {"--help", Mode::help},    {"-h", Mode::help},           {"--version", Mode::version},
        {"-V", Mode::version},     {"-v", Mode::flatten},        {"--HELP", Mode::flatten},
    };
    for (const auto& c : cases) {
        std::string fault = "stale";
        const std::optional<cli::Options> options = cli::parse_options({c.argument}, fault, platform::posix_style);
        ASSERT_TRUE(options) << c.argument;
        EXPECT_EQ(options->mode, Mode::flatten) << c.argument;
        EXPECT_EQ(options->directory, c.argument);
        EXPECT_EQ(options->journal, "");
        EXPECT_EQ(options->unless_a_directory, c.unless_a_directory) << c.argument;
        EXPECT_EQ(fault, "");
    }
    // On Windows no name can hold "?".
    std::string fault;
    const std::optional<cli::Options> windows = cli::parse_options({"/?"}, fault, platform::windows_style);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->unless_a_directory, Mode::help);
}

TEST(ParseOptions, ReadsTheOptionsBeforeTheDirectory) {
    const struct {
        std::vector<std::string> args;
        Mode mode;
        const char* directory;
        const char* journal;
    } cases[] = {
        {{"--dry-run", "r"}, Mode::dry_run, "r", ""},
        {{"-n", "r"}, Mode::dry_run, "r", ""},
        {{"-n", "-n"}, Mode::dry_run, "-n", ""},
        {{"--dry-run", "--log"}, Mode::dry_run, "--log", ""},
        {{"-n", "--help"}, Mode::dry_run, "--help", ""},
        {{"--log", "j", "r"}, Mode::flatten, "r", "j"},
        {{"--log", "--dry-run", "-n"}, Mode::flatten, "-n", "--dry-run"},
        {{"--undo", "j"}, Mode::undo, "", "j"},
        {{"--undo", "--log"}, Mode::undo, "", "--log"},
    };
    for (const auto& c : cases) {
        std::string fault;
        const std::optional<cli::Options> options = cli::parse_options(c.args, fault);
        ASSERT_TRUE(options) << testing::PrintToString(c.args);
        EXPECT_EQ(options->mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(options->directory, c.directory);
        EXPECT_EQ(options->journal, c.journal);
        EXPECT_EQ(options->unless_a_directory, Mode::flatten);
    }
}

// Any other arrangement is the usage line, after a line that names what is
// wrong when there is more than one argument.
TEST(ParseOptions, AnyOtherArrangementIsRefusedWithItsFault) {
    const struct {
        std::vector<std::string> args;
        const char* fault;
    } cases[] = {
        {{}, ""},
        {{""}, ""},
        {{"--dry-run", ""}, "The directory is an empty argument"},
        {{"--verbose", "r"}, "Unknown option: --verbose"},
        {{"--log=j", "r"}, "Unknown option: --log=j"},
        {{"-nr", "r"}, "Unknown option: -nr"},
        {{"--help", "r"}, "Unknown option: --help"},
        {{"r", "s"}, "Not an option: r (options come before the directory)"},
        {{"r", "--dry-run"}, "Not an option: r (options come before the directory)"},
        {{"--dry-run", "--dry-run", "r"}, "Given twice: --dry-run"},
        {{"-n", "--dry-run", "r"}, "Given twice: --dry-run"},
        {{"--log", "r"}, "--log needs a FILE, then the directory"},
        {{"--log", "", "r"}, "--log needs a FILE, not an empty argument"},
        {{"--log", "j", "--log", "k", "r"}, "Given twice: --log"},
        {{"--dry-run", "--log", "j", "r"}, "--dry-run and --log cannot go together: a preview moves nothing"},
        {{"--log", "j", "-n", "r"}, "--dry-run and --log cannot go together: a preview moves nothing"},
        {{"--undo", ""}, "--undo needs a journal FILE, not an empty argument"},
        {{"--undo", "j", "r"}, "--undo takes the journal FILE alone: r"},
    };
    for (const auto& c : cases) {
        std::string fault = "stale";
        EXPECT_FALSE(cli::parse_options(c.args, fault)) << testing::PrintToString(c.args);
        EXPECT_EQ(fault, c.fault) << testing::PrintToString(c.args);
    }
}

}  // namespace
