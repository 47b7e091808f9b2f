// The journal's layout: what a run writes reads back the same, and anything
// else is refused before a file could be moved.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "flatten/journal.h"

namespace {

using namespace std::string_literals;

TEST(Journal, ReadsBackWhatARunWrites) {
    std::string bytes = flatten::journal_header("/home/me/r");
    flatten::append_journal_move(bytes, "a/c/y.txt", "0_c_y.txt");
    flatten::append_journal_move(bytes, "a/new\nline", "a_new\nline");
    EXPECT_EQ(bytes, "flatten journal 1\0/home/me/r\0a/c/y.txt\0000_c_y.txt\0a/new\nline\0a_new\nline\0"s);
    std::string error;
    const std::optional<flatten::Journal> journal = flatten::parse_journal(bytes, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    EXPECT_EQ(journal->root, "/home/me/r");
    ASSERT_EQ(journal->moves.size(), 2u);
    EXPECT_EQ(journal->moves[0].source, "a/c/y.txt");
    EXPECT_EQ(journal->moves[0].destination, "0_c_y.txt");
    EXPECT_EQ(journal->moves[1].source, "a/new\nline");
}

TEST(Journal, AJournalOfNoMovesIsOne) {
    std::string error;
    const auto journal = flatten::parse_journal(flatten::journal_header("C:\\r"), error, platform::windows_style);
    ASSERT_TRUE(journal) << error;
    EXPECT_TRUE(journal->moves.empty());
}

TEST(Journal, RefusesWhatIsNotAWholeValidJournal) {
    const std::string header = "flatten journal 1\0/r\0"s;
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"", "it is not a journal of flatten"},
        {"hello\nworld\n", "it is not a journal of flatten"},
        {"flatten journal 2\0/r\0"s, "it is not a journal of flatten"},
        {"flatten journal 1"s, "it is not a journal of flatten"},
        {header + "a/x\0a_x"s, "it ends in the middle of a record"},
        {header + "a/x\0"s, "it ends in the middle of a record"},
        {"flatten journal 1\0/r"s, "it ends in the middle of a record"},
        {"flatten journal 1\0\0"s, "it names no root"},
        {header + "\0a_x\0"s, "a record has an empty name"},
        {header + "a/x\0\0"s, "a record has an empty name"},
        {header + "/etc/passwd\0a_x\0"s, "a source is not below the root: /etc/passwd"},
        {header + "a/../../x\0a_x\0"s, "a source is not below the root: a/../../x"},
        {header + "a//x\0a_x\0"s, "a source is not below the root: a//x"},
        {header + "a/x/\0a_x\0"s, "a source is not below the root: a/x/"},
        {header + "./x\0a_x\0"s, "a source is not below the root: ./x"},
        {header + "a/x\0sub/a_x\0"s, "a destination is not a single name in the root: sub/a_x"},
        {header + "a/x\0..\0"s, "a destination is not a single name in the root: .."},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(flatten::parse_journal(c.bytes, error, platform::posix_style)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(Journal, OnWindowsBothSlashesSeparate) {
    const std::string header = "flatten journal 1\0C:\\r\0"s;
    std::string error;
    EXPECT_TRUE(flatten::parse_journal(header + "a\\x\0a_x\0"s, error, platform::windows_style)) << error;
    EXPECT_FALSE(flatten::parse_journal(header + "a\\..\\..\\x\0a_x\0"s, error, platform::windows_style));
    EXPECT_FALSE(flatten::parse_journal(header + "a/x\0a_x\0"s, error, platform::windows_style));
    EXPECT_FALSE(flatten::parse_journal(header + "a\\x\0b/a_x\0"s, error, platform::windows_style));
}

}  // namespace
