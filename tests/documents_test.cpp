// The documents agree with the program: the options that the command line's
// parser takes are those that --help lists, that the manual describes and
// that the bash completion offers. Each set is read from its own file, or
// from the built program, never written down here.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "tree.h"

using namespace testing_tree;

namespace {

using OptionSet = std::set<std::string>;

std::string source_file(const std::string& relative) { return read_file(std::string(FLATTEN_SOURCE_DIR) + "/" + relative); }

// Every word of `text` spelled like an option: one or two hyphens, then a
// letter or digit, then letters, digits and hyphens.
OptionSet option_words(const std::string& text) {
    static const std::regex word(R"((?:^|[^A-Za-z0-9_-])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
    OptionSet words;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        words.insert((*it)[1]);
    }
    return words;
}

// The options --help lists: the first column of its lines that start with
// two spaces and a hyphen ("  -n, --dry-run       print ..."), up to the
// gap before the description. "--" ends the options; it is none.
OptionSet help_options(const std::string& help) {
    OptionSet options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  -")) continue;
        const std::string column = line.substr(2, line.find("  ", 2) - 2);
        for (const std::string& option : option_words(column)) options.insert(option);
    }
    return options;
}

// The options the manual describes: the tag line after each .TP of its
// OPTIONS section (".BR \-n \", \" \-\-dry\-run"), unescaped.
OptionSet manual_options(const std::string& manual) {
    const std::size_t start = manual.find("\n.SH OPTIONS\n");
    const std::size_t end = manual.find("\n.SH ", start + 1);
    std::istringstream lines(manual.substr(start, end - start));
    OptionSet options;
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (tag) options.merge(option_words(replace_all(line, "\\-", "-")));
        tag = line == ".TP";
    }
    return options;
}

// The options the completion offers: every word of its options+=( ... ).
OptionSet completion_options(const std::string& completion) {
    OptionSet options;
    const std::string add = "options+=(";
    for (std::size_t at = completion.find(add); at != std::string::npos; at = completion.find(add, at + 1)) {
        const std::size_t from = at + add.size();
        options.merge(option_words(completion.substr(from, completion.find(')', from) - from)));
    }
    return options;
}

// Whether the parser takes `word` as an option: followed by a directory, or
// by a FILE and a directory, it leaves that directory (and that FILE) as
// such, or asks for the help, the version or undo; or alone asks for what
// needs no directory; or followed by a value
// ("1": a PATTERN and a number of levels alike) and a directory, it leaves
// that directory as such.
bool parser_takes(const std::string& word) {
    std::string fault;
    if (const std::optional<cli::Options> options = cli::parse_options({word, "r"}, fault)) {
        if (options->directory == "r" || options->mode == cli::Mode::help || options->mode == cli::Mode::version ||
            options->mode == cli::Mode::undo) {
            return true;
        }
    }
    // Alone, it asks for something that needs no directory (--history).
    if (const std::optional<cli::Options> alone = cli::parse_options({word}, fault)) {
        if (alone->unless_a_directory == cli::Mode::history || alone->unless_a_directory == cli::Mode::undo_last) {
            return true;
        }
    }
    const std::optional<cli::Options> with_file = cli::parse_options({word, "j", "r"}, fault);
    if (with_file && with_file->journal == "j" && with_file->directory == "r") return true;
    const std::optional<cli::Options> with_value = cli::parse_options({word, "1", "r"}, fault);
    return with_value && with_value->journal.empty() && with_value->directory == "r";
}

// The options the parser takes, out of every word that the parser's source
// spells like one (in its string literals) and every word the documents
// name.
OptionSet parser_options(const std::vector<OptionSet>& named) {
    OptionSet candidates;
    const std::string parser = source_file("cli/options.cpp");
    static const std::regex literal(R"re("(-[^"]*)")re");
    for (auto it = std::sregex_iterator(parser.begin(), parser.end(), literal); it != std::sregex_iterator(); ++it) {
        candidates.insert((*it)[1]);
    }
    for (const OptionSet& set : named) candidates.insert(set.begin(), set.end());
    OptionSet taken;
    for (const std::string& word : candidates) {
        if (word != "--" && parser_takes(word)) taken.insert(word);
    }
    return taken;
}

std::string listed(const OptionSet& options) {
    std::string text;
    for (const std::string& option : options) text += option + " ";
    return text;
}

TEST(Documents, NameTheOptionsTheParserTakes) {
    // In a folder of its own, where no directory is named --help.
    const TempDir temp;
    const RunResult help = run({"sh", "-c", "cd \"$0\" && exec \"$1\" --help", temp.path().string(), program_under_test()});
    ASSERT_EQ(help.status, 0) << help.err;

    const std::vector<std::pair<std::string, OptionSet>> documents = {
        {"--help", help_options(help.out)},
        {"doc/flatten.1.in", manual_options(source_file("doc/flatten.1.in"))},
        {"doc/flatten.bash-completion", completion_options(source_file("doc/flatten.bash-completion"))},
    };
    std::vector<OptionSet> named;
    for (const auto& [where, options] : documents) {
        ASSERT_FALSE(options.empty()) << where << " names no option: it was not read";
        named.push_back(options);
    }
    const OptionSet parser = parser_options(named);
    ASSERT_FALSE(parser.empty());
    for (const auto& [where, options] : documents) {
        EXPECT_EQ(listed(options), listed(parser)) << where << " differs from the options the parser takes";
    }
}

// The readers above find what each document spells, and no more.
TEST(Documents, ReadersTakeOnlyTheOptionColumns) {
    EXPECT_EQ(listed(help_options("Usage: flatten --dry-run DIRECTORY\n"
                                  "  -n, --dry-run       print what the run would print; go on (-k)\n"
                                  "                      -x, --continued\n"
                                  "  --log FILE          keep a journal\n"
                                  "  --                  end the options\n")),
              "--dry-run --log -n ");
    EXPECT_EQ(listed(manual_options(".SH SYNOPSIS\n.B \\-\\-synopsis\n.SH OPTIONS\nWith \\-\\-words.\n.TP\n"
                                    ".BR \\-n \", \" \\-\\-dry\\-run\nPreview, see\n.BR \\-\\-log .\n.TP\n"
                                    ".BI \\-\\-log \" file\"\nWrite.\n.SH EXIT STATUS\n.TP\n.B \\-\\-after\n")),
              "--dry-run --log -n ");
    EXPECT_EQ(listed(completion_options("local used=\" --not \"\n[[ x ]] || options+=(--dry-run -n)\n"
                                        "((COMP_CWORD == 1)) && options+=(--undo --help)\n")),
              "--dry-run --help --undo -n ");
    EXPECT_TRUE(parser_takes("--prune"));
    EXPECT_TRUE(parser_takes("--log"));
    EXPECT_TRUE(parser_takes("-V"));
    EXPECT_FALSE(parser_takes("--bogus"));
    EXPECT_FALSE(parser_takes("-"));
    EXPECT_FALSE(parser_takes("--log needs a FILE, then the directory"));
}

}  // namespace
