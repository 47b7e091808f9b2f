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
    for (const std::string directory : {"r", "--dry-run", "-n", "--log", "--undo", "--help", "-", "--", "-x y"}) {
        const std::optional<cli::Options> options = cli::parse_options({directory});
        ASSERT_TRUE(options) << directory;
        EXPECT_EQ(options->mode, Mode::flatten) << directory;
        EXPECT_EQ(options->directory, directory);
        EXPECT_EQ(options->journal, "");
    }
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
        {{"--log", "j", "r"}, Mode::flatten, "r", "j"},
        {{"--log", "--dry-run", "-n"}, Mode::flatten, "-n", "--dry-run"},
        {{"--undo", "j"}, Mode::undo, "", "j"},
        {{"--undo", "--log"}, Mode::undo, "", "--log"},
    };
    for (const auto& c : cases) {
        const std::optional<cli::Options> options = cli::parse_options(c.args);
        ASSERT_TRUE(options) << testing::PrintToString(c.args);
        EXPECT_EQ(options->mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(options->directory, c.directory);
        EXPECT_EQ(options->journal, c.journal);
    }
}

TEST(ParseOptions, AnyOtherArrangementIsTheUsageLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"--dry-run", ""},
        {"--verbose", "r"},
        {"r", "s"},
        {"--dry-run", "--dry-run", "r"},
        {"-n", "--dry-run", "r"},
        {"--log", "r"},
        {"--log", "", "r"},
        {"--log", "j", "--log", "k", "r"},
        {"--dry-run", "--log", "j", "r"},
        {"--log", "j", "-n", "r"},
        {"--undo", ""},
        {"--undo", "j", "r"},
        {"r", "--dry-run"},
        {"-nr", "r"},
    };
    for (const auto& args : cases) EXPECT_FALSE(cli::parse_options(args)) << testing::PrintToString(args);
}

}  // namespace
