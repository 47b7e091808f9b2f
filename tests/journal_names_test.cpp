// The names of the journals kept in the journal folder: what they say, and
// which go first.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "flatten/journal_names.h"

namespace {

using flatten::journal_file_name;
using flatten::read_journal_name;

// tm_year counts from 1900 and tm_mon from zero, so 11 is December. Each field is padded to two
// digits (08, 04, 05), and shown_stamp rewrites the same digits with a space and colons.
TEST(JournalNames, StampIsLocalTimeInOrderOfItsDigits) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 3;
    when.tm_hour = 8;
    when.tm_min = 4;
    when.tm_sec = 5;
    EXPECT_EQ(flatten::journal_stamp(when), "2026-12-03_080405");
    EXPECT_EQ(flatten::shown_stamp("2026-12-03_080405"), "2026-12-03 08:04:05");
}

// A stamp names a moment of UTC: its seconds since 1970, as the clocks'
// changes cannot reorder them.
TEST(JournalNames, StampNamesSecondsSince1970) {
    // Each row pairs a stamp with the seconds stamp_seconds must return, or nullopt where it must
    // refuse. 951868799 is the last second of a leap day, while 2001 has no February 29, and hour
    // 24, minute 60 and month 13 are out of range.
    const struct {
        std::string stamp;
        std::optional<std::int64_t> seconds;
    } rows[] = {
        {"1970-01-01_000000", 0},
        {"2026-12-13_084005", 1797151205},
        {"2000-02-29_235959", 951868799},
        {"2001-02-29_000000", std::nullopt},
        {"2026-12-13_246000", std::nullopt},
        {"2026-13-01_000000", std::nullopt},
        {"notastamp", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stamp);
        EXPECT_EQ(flatten::stamp_seconds(row.stamp), row.seconds);
    }
}

// For each row the name is built and then read back. Sequence 1 adds nothing after the stamp, and
// other sequences add "-N". Root names with underscores, a hyphen and a number, a ".journal" of
// their own, or non-ASCII letters still come back whole.
TEST(JournalNames, ReadBackWhatTheyWereMadeOf) {
    const struct {
        unsigned sequence;
        std::string root_name;
        std::string name;
    } rows[] = {
        {1, "Photos", "2026-12-13_084005_Photos.journal"},
        {2, "Photos", "2026-12-13_084005-2_Photos.journal"},
        {12, "a_b-3", "2026-12-13_084005-12_a_b-3.journal"},
        {1, "x.journal", "2026-12-13_084005_x.journal.journal"},
        {1, "日本語 写真", "2026-12-13_084005_日本語 写真.journal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(journal_file_name("2026-12-13_084005", row.sequence, row.root_name), row.name);
        const std::optional<flatten::JournalName> read = read_journal_name(row.name);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->stamp, "2026-12-13_084005");
        EXPECT_EQ(read->sequence, row.sequence);
        EXPECT_EQ(read->root_name, row.root_name);
        EXPECT_FALSE(read->taken_back);
        // Marking a name as taken back keeps it readable as a journal with the same root name. The
        // sorting test shows such a name ending in ".undone".
        const std::optional<flatten::JournalName> marked = read_journal_name(flatten::taken_back_name(row.name));
        ASSERT_TRUE(marked);
        EXPECT_TRUE(marked->taken_back);
        EXPECT_EQ(marked->root_name, row.root_name);
    }
}

// Each name breaks the pattern in one place: no ".journal" ending, no underscore before the root
// name, a hyphen in place of the stamp's underscore, five time digits, an empty or non-digit
// sequence, a leading character, or text after ".journal".
TEST(JournalNames, OtherFilesAreNoJournals) {
    for (const std::string name : {"notes.txt", "2026-12-13_084005_Photos", "2026-12-13_084005Photos.journal",
                                   "2026-12-13-084005_Photos.journal", "2026-12-13_08400_Photos.journal",
                                   "2026-12-13_084005-_Photos.journal", "2026-12-13_084005-x_P.journal",
                                   "x2026-12-13_084005_Photos.journal", "2026-12-13_084005_P.journal.old", ".", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_journal_name(name));
    }
}

// 150 copies of "é" make 300 bytes. The name must leave room for ".undone" within 255 bytes, so
// the root part is cut to 200 bytes, which is 100 whole letters. With a one-byte "a" in front, 200
// bytes would end inside a letter, so the cut falls back to 199.
TEST(JournalNames, LongRootNameIsCutAtAWholeCharacter) {
    // Two-byte letters: a cut at an odd byte would split one.
    std::string root_name;
    for (int i = 0; i < 150; ++i) root_name += "é";
    const std::string name = journal_file_name("2026-12-13_084005", 999, root_name);
    EXPECT_LE(name.size(), 255u - std::string(".undone").size());
    const std::optional<flatten::JournalName> read = read_journal_name(name);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->root_name.size(), 200u);
    EXPECT_TRUE(root_name.starts_with(read->root_name));
    const std::string odd = "a" + root_name;
    EXPECT_EQ(read_journal_name(journal_file_name("2026-12-13_084005", 1, odd))->root_name.size(), 199u);
}

// Newer stamps come first. Within one stamp a higher sequence goes first, compared as a number, so
// 10 comes before 2, and the name without a sequence comes last. notes.txt is dropped, and a
// taken-back journal still sorts by its stamp.
TEST(JournalNames, NewestFirstByTimeThenSequenceAndTheOldestBeyondTheBound) {
    const std::vector<std::string> names = {
        "2026-12-13_084005-10_b.journal", "2026-12-13_084005_b.journal", "2025-01-01_000000_a.journal.undone",
        "2026-12-13_084005-2_b.journal",  "notes.txt",                   "2026-12-14_000000_c.journal",
    };
    const std::vector<std::string> sorted = flatten::journals_newest_first(names);
    const std::vector<std::string> expected = {
        "2026-12-14_000000_c.journal", "2026-12-13_084005-10_b.journal", "2026-12-13_084005-2_b.journal",
        "2026-12-13_084005_b.journal", "2025-01-01_000000_a.journal.undone",
    };
    EXPECT_EQ(sorted, expected);
    // The first 3 names are within the bound and the rest come back in order. A bound of 5, equal
    // to the count, leaves none.
    EXPECT_EQ(flatten::journals_beyond(sorted, 3),
              (std::vector<std::string>{"2026-12-13_084005_b.journal", "2025-01-01_000000_a.journal.undone"}));
    EXPECT_TRUE(flatten::journals_beyond(sorted, 5).empty());
}

}  // namespace
