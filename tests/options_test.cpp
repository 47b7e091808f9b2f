// The command line: one argument is always the directory; options come first
// and exist only with more than one argument.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

using cli::Mode;

// Each lone word, even one spelled like an option, is taken as the directory in flatten mode with
// no journal. The only thing its spelling changes is unless_a_directory, which records what the
// word would have asked for. Only the exact spellings --help, -h, --version, -V, --undo-last and
// --history set it. Case variants such as --HELP, bundles such as -hV, and -v (verbose, not a
// mode) keep flatten.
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
        {"-nk", Mode::flatten},    {"-hV", Mode::flatten},
        {"--undo-last", Mode::undo_last}, {"--history", Mode::history},
        {"--no-log", Mode::flatten},      {"--auto-log", Mode::flatten},
    };
    for (const auto& c : cases) {
        // The fault starts as "stale", so the check that it ends empty proves a successful parse
        // clears it rather than leaving it as it was.
        std::string fault = "stale";
        // The posix_style platform is passed because it decides "/?": here it can be a real name,
        // so its fallback stays flatten, unlike the windows_style call below.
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
    // Only the platform style differs from the loop's "/?" row, and with windows_style the
    // fallback becomes help.
    const std::optional<cli::Options> windows = cli::parse_options({"/?"}, fault, platform::windows_style);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->unless_a_directory, Mode::help);
}

// Options may stand before or after the directory, and --log and --undo take their value either as
// the next word or after "=". A word taken as a value is not read again, even when shaped like an
// option, so {"--log", "--dry-run", "-n"} gives journal "--dry-run" and directory "-n". A word
// after "--" is a name.
TEST(ParseOptions, ReadsTheOptionsAroundTheDirectory) {
    const struct {
        std::vector<std::string> args;
        Mode mode;
        const char* directory;
        const char* journal;
        // Default initializers let shorter rows leave out trailing flags, which rows give in the
        // order keep_going, null_ended, prune.
        bool keep_going = false;
        bool null_ended = false;
        bool prune = false;
    } cases[] = {
        {{"--dry-run", "r"}, Mode::dry_run, "r", ""},
        {{"-n", "r"}, Mode::dry_run, "r", ""},
        {{"r", "-n"}, Mode::dry_run, "r", ""},
        // Words that leave no directory: the last is the directory.
        {{"-n", "-n"}, Mode::dry_run, "-n", ""},
        {{"--dry-run", "--log"}, Mode::dry_run, "--log", ""},
        {{"-n", "--"}, Mode::dry_run, "--", ""},
        {{"-n", "-nk"}, Mode::dry_run, "-nk", ""},
        {{"-k0", "-nk"}, Mode::flatten, "-nk", "", true, true},
        {{"--log", "j", "r"}, Mode::flatten, "r", "j"},
        {{"r", "--log", "j"}, Mode::flatten, "r", "j"},
        {{"--log=j", "r"}, Mode::flatten, "r", "j"},
        {{"--log=--x=y", "r"}, Mode::flatten, "r", "--x=y"},
        {{"--log", "--dry-run", "-n"}, Mode::flatten, "-n", "--dry-run"},
        // "--" ends the options.
        {{"--", "-n"}, Mode::flatten, "-n", ""},
        {{"-n", "--", "--help"}, Mode::dry_run, "--help", ""},
        {{"r", "--"}, Mode::flatten, "r", ""},
        {{"-k", "r"}, Mode::flatten, "r", "", true},
        {{"r", "--keep-going", "-n"}, Mode::dry_run, "r", "", true},
        {{"-0", "r"}, Mode::flatten, "r", "", false, true},
        {{"--null", "-k", "--log", "j", "r"}, Mode::flatten, "r", "j", true, true},
        {{"--undo", "j"}, Mode::undo, "", "j"},
        {{"--undo", "--log"}, Mode::undo, "", "--log"},
        {{"--undo=j", "-0"}, Mode::undo, "", "j", false, true},
        {{"--undo", "j", "r"}, Mode::undo, "r", "j"},
        {{"r2", "--undo", "j"}, Mode::undo, "r2", "j"},
        {{"-n", "--undo", "j"}, Mode::undo_dry_run, "", "j"},
        {{"--undo=j", "r", "--dry-run"}, Mode::undo_dry_run, "r", "j"},
        {{"--path-names", "-k", "r"}, Mode::flatten, "r", "", true},
        {{"r", "--prune", "-n"}, Mode::dry_run, "r", "", false, false, true},
        {{"--prune", "--log", "j", "--", "--prune"}, Mode::flatten, "--prune", "j", false, false, true},
    };
    for (const auto& c : cases) {
        std::string fault;
        // This call passes no platform style, unlike the single-word test.
        const std::optional<cli::Options> options = cli::parse_options(c.args, fault);
        ASSERT_TRUE(options) << testing::PrintToString(c.args) << ": " << fault;
        EXPECT_EQ(options->mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(options->directory, c.directory) << testing::PrintToString(c.args);
        EXPECT_EQ(options->journal, c.journal) << testing::PrintToString(c.args);
        EXPECT_EQ(options->prune, c.prune) << testing::PrintToString(c.args);
        EXPECT_EQ(options->keep_going, c.keep_going) << testing::PrintToString(c.args);
        EXPECT_EQ(options->null_ended, c.null_ended) << testing::PrintToString(c.args);
        // In every case here, with two or more words, the fallback mode stays flatten; only a lone
        // word sets it.
        EXPECT_EQ(options->unless_a_directory, Mode::flatten);
    }
}

// Among two or more words, --help or --version asks for that alone, wherever
// it stands (but after "--", where it is a name).
TEST(ParseOptions, HelpOrVersionAmongOtherWords) {
    // The cases put -h or -V before, after and between other valid words, including after --log's
    // FILE and the directory, and the mode is still help or version.
    const struct {
        std::vector<std::string> args;
        Mode mode;
    } cases[] = {
        {{"--help", "r"}, Mode::help},     {{"r", "-h"}, Mode::help},     {{"-n", "--help"}, Mode::help},
        {{"r", "--version"}, Mode::version}, {{"-V", "-n", "r"}, Mode::version}, {{"--log", "j", "r", "-h"}, Mode::help},
    };
    for (const auto& c : cases) {
        std::string fault;
        const std::optional<cli::Options> options = cli::parse_options(c.args, fault);
        ASSERT_TRUE(options) << testing::PrintToString(c.args) << ": " << fault;
        EXPECT_EQ(options->mode, c.mode) << testing::PrintToString(c.args);
    }
}

// Any other arrangement is the usage line, after a line that names what is
// wrong when there is more than one argument.
TEST(ParseOptions, AnyOtherArrangementIsRefusedWithItsFault) {
    // A refused line must set fault to exactly this text. It stays empty for no arguments and for
    // a lone empty word, where only usage is shown. For "Given twice", -n and --dry-run (and -k
    // and --keep-going) are one option, and the fault names the long form. The conflict rows pin
    // down which pairs refuse: --dry-run with --log or --ask, and --ask with --no-log. --undo and
    // --undo-last accept only --dry-run, --null, --verbose and --ask, and --history accepts no
    // option.
    const struct {
        std::vector<std::string> args;
        const char* fault;
    } cases[] = {
        {{}, ""},
        {{""}, ""},
        {{"--dry-run", ""}, "The directory is an empty argument"},
        {{"--quiet", "r"}, "Unknown option: --quiet"},
        {{"r", "--quiet"}, "Unknown option: --quiet"},
        {{"-nr", "r"}, "Unknown option: -nr"},
        {{"--logfile=j", "r"}, "Unknown option: --logfile=j"},
        {{"r", "s"}, "More than one directory: r and s"},
        {{"--", "r", "s"}, "More than one directory: r and s"},
        {{"--dry-run", "--dry-run", "r"}, "Given twice: --dry-run"},
        {{"-n", "--dry-run", "r"}, "Given twice: --dry-run"},
        {{"-k", "--keep-going", "r"}, "Given twice: --keep-going"},
        {{"--log", "r"}, "--log needs a FILE, then the directory"},
        {{"--log", "", "r"}, "--log needs a FILE, not an empty argument"},
        {{"--log=", "r"}, "--log needs a FILE, not an empty argument"},
        {{"--log", "j", "--log", "k", "r"}, "Given twice: --log"},
        {{"--dry-run", "--log", "j", "r"}, "--dry-run and --log cannot go together: a preview moves nothing"},
        {{"--log", "j", "-n", "r"}, "--dry-run and --log cannot go together: a preview moves nothing"},
        {{"--undo", ""}, "--undo needs a journal FILE, not an empty argument"},
        {{"--exclude", "r"}, "--exclude needs a PATTERN, then the directory"},
        {{"--keep-levels", "2"}, "--keep-levels needs a number of levels, then the directory"},
        {{"--undo", "j", "r", "s"}, "--undo takes the journal FILE and at most one directory: s"},
        {{"--undo", "j", "-k"}, "--undo goes with no other option but --dry-run, --null, --verbose and --ask"},
        {{"--undo", "j", "--path-names"},
         "--undo goes with no other option but --dry-run, --null, --verbose and --ask"},
        {{"--path-names", "--path-names", "r"}, "Given twice: --path-names"},
        {{"--undo", "j", "--prune"}, "--undo goes with no other option but --dry-run, --null, --verbose and --ask"},
        {{"--prune", "r", "--prune"}, "Given twice: --prune"},
        {{"-v", "r", "--verbose"}, "Given twice: --verbose"},
        {{"--log", "j", "--no-log", "r"}, "--log, --auto-log and --no-log cannot go together"},
        {{"--auto-log", "r", "--no-log"}, "--log, --auto-log and --no-log cannot go together"},
        {{"--no-log", "--no-log", "r"}, "Given twice: --no-log"},
        {{"--undo-last", "r", "s"}, "--undo-last takes at most one directory: s"},
        {{"--undo-last", "-k"}, "--undo-last goes with no other option but --dry-run, --null, --verbose and --ask"},
        {{"--undo-last", "--no-log", "r"}, "--undo-last goes with no other option but --dry-run, --null, --verbose and --ask"},
        {{"--undo-last", "--undo", "j"}, "--undo and --undo-last cannot go together: --undo-last finds the journal itself"},
        {{"--undo", "j", "--auto-log"}, "--undo goes with no other option but --dry-run, --null, --verbose and --ask"},
        {{"--history", "r"}, "--history takes no directory: r"},
        {{"--history", "-n"}, "--history goes with no other option"},
        {{"--history", "--ask"}, "--history goes with no other option"},
        {{"--ask", "-n", "r"}, "--dry-run and --ask cannot go together: --ask shows the preview, then asks"},
        {{"--undo-last", "--ask", "-n"}, "--dry-run and --ask cannot go together: --ask shows the preview, then asks"},
        {{"--undo", "j", "--dry-run", "--ask"},
         "--dry-run and --ask cannot go together: --ask shows the preview, then asks"},
        {{"--ask", "--no-log", "r"}, "--ask and --no-log cannot go together: a run that asks keeps its journal"},
        {{"--ask", "r", "--ask"}, "Given twice: --ask"},
    };
    for (const auto& c : cases) {
        // Starting from "stale" shows that a refusal overwrites the fault, including clearing it
        // for the two rows that expect an empty one.
        std::string fault = "stale";
        // The optional converts to false when the line is refused.
        EXPECT_FALSE(cli::parse_options(c.args, fault)) << testing::PrintToString(c.args);
        EXPECT_EQ(fault, c.fault) << testing::PrintToString(c.args);
    }
}

// The journal kept for a watched run, asked for or turned off; the last
// run taken back, of any root or of one.
// --ask goes with a run (any of its options) and with both undos.
TEST(ParseOptions, Ask) {
    // --ask is taken beside any run option, with --undo-last and with --undo. In {"--ask",
    // "--auto-log", "--", "--ask"}, the second --ask follows "--", so it is the directory. In the
    // --undo row, -v0 is a bundle of --verbose and --null, both allowed with --undo.
    const struct {
        std::vector<std::string> args;
        Mode mode;
        const char* directory;
    } cases[] = {
        {{"--ask", "r"}, Mode::flatten, "r"},
        {{"r", "--ask", "--prune", "--keep-both", "-k"}, Mode::flatten, "r"},
        {{"--ask", "--log", "j", "r"}, Mode::flatten, "r"},
        {{"--ask", "--auto-log", "--", "--ask"}, Mode::flatten, "--ask"},
        {{"--ask", "--undo-last"}, Mode::undo_last, ""},
        {{"--ask", "--undo-last", "--", "r"}, Mode::undo_last, "r"},
        {{"--undo", "j", "--ask", "-v0"}, Mode::undo, ""},
    };
    for (const auto& c : cases) {
        std::string fault;
        const std::optional<cli::Options> options = cli::parse_options(c.args, fault);
        ASSERT_TRUE(options) << testing::PrintToString(c.args) << ": " << fault;
        EXPECT_TRUE(options->ask) << testing::PrintToString(c.args);
        EXPECT_EQ(options->mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(options->directory, c.directory) << testing::PrintToString(c.args);
    }
    // Alone, it is a directory's name.
    std::string fault;
    // As with any lone word, "--ask" alone is the directory, so the flag stays false.
    const std::optional<cli::Options> alone = cli::parse_options({"--ask"}, fault);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->ask);
    EXPECT_EQ(alone->directory, "--ask");
}

// In {"--no-log", "--auto-log"}, the second word becomes the directory because no other word is
// left for it, so the conflict between the two is never raised. "-n" with --undo-last yields
// undo_last_dry_run. {"--history", "--"} shows "--" ending the options without supplying a
// directory.
TEST(ParseOptions, KeptJournalAndUndoLast) {
    const struct {
        std::vector<std::string> args;
        Mode mode;
        const char* directory;
        // Defaults let rows omit no_log and auto_log, given in that order.
        bool no_log = false;
        bool auto_log = false;
    } cases[] = {
        {{"--no-log", "r"}, Mode::flatten, "r", true},
        {{"r", "--auto-log"}, Mode::flatten, "r", false, true},
        {{"-n", "--auto-log", "r"}, Mode::dry_run, "r", false, true},
        {{"--no-log", "--auto-log"}, Mode::flatten, "--auto-log", true},
        {{"--undo-last", "r"}, Mode::undo_last, "r"},
        {{"-n", "--undo-last"}, Mode::undo_last_dry_run, ""},
        {{"-v0", "--undo-last", "--", "-r"}, Mode::undo_last, "-r"},
        {{"--history", "--"}, Mode::history, ""},
    };
    for (const auto& c : cases) {
        std::string fault;
        const std::optional<cli::Options> options = cli::parse_options(c.args, fault);
        ASSERT_TRUE(options) << testing::PrintToString(c.args) << ": " << fault;
        EXPECT_EQ(options->mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(options->directory, c.directory) << testing::PrintToString(c.args);
        EXPECT_EQ(options->no_log, c.no_log) << testing::PrintToString(c.args);
        EXPECT_EQ(options->auto_log, c.auto_log) << testing::PrintToString(c.args);
    }
}

// --verbose (-v) goes with a run, a preview, undo and undo's preview.
TEST(ParseOptions, VerboseGoesWithEveryRunAndUndo) {
    // In {"-v", "-v"}, the last word is the directory, so it is not a repeat. In {"-v", "--",
    // "-v"}, the second -v is a name after "--".
    const struct {
        std::vector<std::string> args;
        Mode mode;
    } cases[] = {
        {{"-v", "r"}, Mode::flatten},           {{"r", "--verbose"}, Mode::flatten},
        {{"-n", "-v", "r"}, Mode::dry_run},     {{"-v", "--log", "j", "-0", "r"}, Mode::flatten},
        {{"--undo", "j", "-v"}, Mode::undo},    {{"--verbose", "--undo=j", "r2", "-n"}, Mode::undo_dry_run},
        {{"-v", "--", "-v"}, Mode::flatten},    {{"-v", "-v"}, Mode::flatten},
    };
    for (const auto& c : cases) {
        std::string fault;
        const std::optional<cli::Options> options = cli::parse_options(c.args, fault);
        ASSERT_TRUE(options) << testing::PrintToString(c.args) << ": " << fault;
        EXPECT_EQ(options->mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_TRUE(options->verbose) << testing::PrintToString(c.args);
    }
    std::string fault;
    // The optional is dereferenced directly, relying on {"-n", "r"} being accepted; verbose stays
    // false when not asked for.
    EXPECT_FALSE(cli::parse_options({"-n", "r"}, fault)->verbose);
}

// What the parser made of a command line, or the fault it refused it for.
std::string outcome(const std::vector<std::string>& args) {
    std::string fault;
    const std::optional<cli::Options> o = cli::parse_options(args, fault);
    // A refusal is the fault behind a fixed prefix, so two refused lines compare equal only when
    // their faults match.
    if (!o) return "refused: " + fault;
    // The mode is encoded as its integer, and five flags as 0/1 digits in the order keep_going,
    // null_ended, path_names, prune, verbose. ask, no_log, auto_log and unless_a_directory are not
    // in the string, so equal outcomes don't prove those equal.
    return "mode " + std::to_string(static_cast<int>(o->mode)) + ", directory " + o->directory + ", journal " +
           o->journal + ", flags " + std::to_string(o->keep_going) + std::to_string(o->null_ended) +
           std::to_string(o->path_names) + std::to_string(o->prune) + std::to_string(o->verbose);
}

// Short options that take no value mean, bundled in one word, what they
// mean apart: taken or refused alike, with the same fault.
TEST(ParseOptions, BundledShortOptionsAreTheOptionsApart) {
    // Each row is parsed bundled and apart, and both must yield the same outcome string. A repeat
    // inside a bundle still counts twice ("-nn" is "Given twice: --dry-run"). A bundle after "--"
    // is a name.
    const struct {
        std::vector<std::string> bundled;
        std::vector<std::string> apart;
        const char* fault;  // of both; empty when both are taken
    } cases[] = {
        {{"-nk", "r"}, {"-n", "-k", "r"}, ""},
        {{"r", "-k0"}, {"r", "-k", "-0"}, ""},
        {{"-nk0", "r"}, {"-n", "-k", "-0", "r"}, ""},
        {{"-0kn", "--", "-nk"}, {"-0", "-k", "-n", "--", "-nk"}, ""},
        {{"-0n", "--undo", "j"}, {"-0", "-n", "--undo", "j"}, ""},
        {{"-k", "-0n", "r"}, {"-k", "-0", "-n", "r"}, ""},
        // Help and the version among other words ask for that alone.
        {{"-nh", "r"}, {"-n", "-h", "r"}, ""},
        {{"r", "-Vk"}, {"r", "-V", "-k"}, ""},
        {{"-nn", "r"}, {"-n", "-n", "r"}, "Given twice: --dry-run"},
        {{"-n", "-nk", "r"}, {"-n", "-n", "-k", "r"}, "Given twice: --dry-run"},
        {{"-k0", "r", "--null"}, {"-k", "-0", "r", "--null"}, "Given twice: --null"},
        {{"-nk", "--log", "j", "r"}, {"-n", "-k", "--log", "j", "r"},
         "--dry-run and --log cannot go together: a preview moves nothing"},
        {{"-nk", "--undo", "j"}, {"-n", "-k", "--undo", "j"},
         "--undo goes with no other option but --dry-run, --null, --verbose and --ask"},
        {{"-nv", "--undo", "j"}, {"-n", "-v", "--undo", "j"}, ""},
        {{"r", "-v0k"}, {"r", "-v", "-0", "-k"}, ""},
        {{"-v", "-nv", "r"}, {"-v", "-n", "-v", "r"}, "Given twice: --verbose"},
    };
    for (const auto& c : cases) {
        const std::string bundled = outcome(c.bundled);
        EXPECT_EQ(bundled, outcome(c.apart)) << testing::PrintToString(c.bundled);
        // *c.fault != '\0' tests for an empty C string: a non-empty fault must mean refused, an
        // empty one accepted.
        EXPECT_EQ(bundled.starts_with("refused: "), *c.fault != '\0') << testing::PrintToString(c.bundled);
        if (*c.fault != '\0') {
            EXPECT_EQ(bundled, std::string("refused: ") + c.fault);
        }
    }
    // Long forms, in any order around the directory, must match the bundle.
    EXPECT_EQ(outcome({"-nk0", "r"}), outcome({"--null", "r", "--dry-run", "--keep-going"}));
    // Traced from outcome: dry_run's integer, directory r, an empty journal, then keep_going 1,
    // null_ended 1, path_names 0, prune 0, verbose 0, which gives "11000".
    EXPECT_EQ(outcome({"-nk0", "r"}), "mode " + std::to_string(static_cast<int>(Mode::dry_run)) +
                                          ", directory r, journal , flags 11000");
}

// A bundle with a letter that is no short option is unknown as a whole: the
// fault names the word, not the letter.
TEST(ParseOptions, ABundleWithAnUnknownLetterIsRefusedByItsWord) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-nx", "r"}, {"r", "-k-"}, {"-n=1", "r"}, {"-hx", "r"}, {"-0K", "r"}, {"-nk", "-xn", "r"}}) {
        // The bad word is args[1] when the first word is the directory "r" or the valid bundle
        // "-nk", and args[0] otherwise; for example, {"-nk", "-xn", "r"} names "-xn".
        const std::string word = args[0] == "r" || args[0] == "-nk" ? args[1] : args[0];
        EXPECT_EQ(outcome(args), "refused: Unknown option: " + word) << testing::PrintToString(args);
    }
}

// -0 or --null anywhere among two or more words, as an option (alone or
// bundled) or as a name (after "--", or as --log's FILE): a command line refused still sends its
// lines to standard error. Alone, it is the directory.
TEST(MentionsNull, AnywhereAmongTwoOrMoreWords) {
    // A mention needs two or more words, but not a valid position: after "--" or as --log's FILE
    // still counts. "--null=yes" does not count. Inside a bundle, 0 counts unless the bundle has
    // an unknown letter, as in "-x0"; "-00" counts even though it would be refused.
    const struct {
        std::vector<std::string> args;
        bool mentioned;
    } cases[] = {
        {{}, false},
        {{"-0"}, false},
        {{"--null"}, false},
        {{"-0", "r"}, true},
        {{"r", "--null"}, true},
        {{"--bogus", "r", "-0"}, true},
        {{"--", "r", "-0"}, true},
        {{"--log", "-0", "r"}, true},
        {{"-n", "r"}, false},
        {{"--null=yes", "r"}, false},
        // Bundled, it is asked for; twice ("-00") too, though refused.
        {{"-k0", "r"}, true},
        {{"r", "-n0k"}, true},
        {{"-00", "r"}, true},
        {{"-nk", "r"}, false},
        {{"-x0", "r"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::mentions_null(c.args), c.mentioned) << testing::PrintToString(c.args);
    }
}

}  // namespace
