// The journal's layout: what a run writes reads back the same, a journal cut
// short reads up to its cut, and anything else is refused before a file
// could be moved.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "flatten/journal.h"

namespace {

using namespace std::string_literals;

// The header of a run's journal, its root on device 2049, inode 131073, ext4.
std::string header_of(std::string_view root) { return flatten::journal_header(root, {2049, 131073}, "ext4"); }

// Every record kind a run writes goes through the writers, the exact bytes are checked, and the
// same bytes are parsed back. A layout 7 header is the tag, the root, its device, its inode and
// its file system, each ended by a NUL. A move is its source then its destination. Every other
// record opens with an empty field and then its keyword.
TEST(Journal, ReadsBackWhatARunWrites) {
    std::string bytes = header_of("/home/me/r");
    flatten::append_journal_move(bytes, "a/c/y.txt", "0_c_y.txt");
    // Fields end in NUL, not newline, so a name holding a newline is written and read back
    // unchanged.
    flatten::append_journal_move(bytes, "a/new\nline", "a_new\nline");
    // A removal is the directory, its mode in octal digits without a leading zero (0755 becomes
    // "755"), then owner and group in decimal. 4294967294 is the largest owner number the refused
    // rows below still accept.
    bytes += flatten::journal_removal("a/c", 0755, {true, 1000, 4294967294u});
    // journal_kept writes only the empty field and "kept", and marks the removal written just
    // before it.
    bytes += flatten::journal_kept();
    // A layout 7 reservation names the destination and a mark of 32 lowercase hexadecimal digits.
    bytes += flatten::journal_reserved("a_new\nline", "0123456789abcdef0123456789abcdef");
    // With the owner not known, owner and group are both written as "-".
    bytes += flatten::journal_removal("b", 0700, {});
    // --keep-levels: a move into a directory above the source's; --keep-both:
    // its new name taken, the next numbered one instead.
    flatten::append_journal_move(bytes, "m/25/01.mp3", "m/25_01.mp3");
    // The "as" record gives the last move the numbered name it finally got. Parsing reports that
    // name as the move's destination, while the move record itself keeps the name first tried.
    bytes += flatten::journal_as(1, "m/25_01 (2).mp3");
    // The literal is split wherever a digit follows "\0", because "\0" takes up to two more octal
    // digits into one escape. Where it is not split, "\0000_c_y.txt" reads as NUL then
    // "0_c_y.txt", the escape taking three zeros.
    EXPECT_EQ(bytes, "flatten journal 7\0/home/me/r\0" "2049\0" "131073\0ext4\0a/c/y.txt\0000_c_y.txt\0a/new\nline\0a_new\nline\0\0remove\0a/c\0"
                     "755\0" "1000\0" "4294967294\0\0kept\0\0reserved\0a_new\nline\0"
                     "0123456789abcdef0123456789abcdef\0\0remove\0b\0" "700\0-\0-\0"
                     "m/25/01.mp3\0m/25_01.mp3\0\0as\0" "1\0m/25_01 (2).mp3\0"s);
    std::string error;
    // parse_journal reports failure as an empty optional with a reason in `error`. The path style
    // decides which separators and which roots are valid.
    const std::optional<flatten::Journal> journal = flatten::parse_journal(bytes, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    EXPECT_EQ(journal->root, "/home/me/r");
    ASSERT_EQ(journal->moves.size(), 3u);
    // A move is resolved against its journal rather than read alone, so `bytes` must outlive
    // `journal`, as it does here.
    EXPECT_EQ(flatten::move_source(*journal, journal->moves[2]), "m/25/01.mp3");
    EXPECT_EQ(flatten::move_destination(*journal, journal->moves[2]), "m/25_01 (2).mp3");
    EXPECT_EQ(flatten::move_source(*journal, journal->moves[0]), "a/c/y.txt");
    EXPECT_EQ(flatten::move_destination(*journal, journal->moves[0]), "0_c_y.txt");
    EXPECT_EQ(flatten::move_source(*journal, journal->moves[1]), "a/new\nline");
    EXPECT_EQ(flatten::move_destination(*journal, journal->moves[1]), "a_new\nline");
    ASSERT_EQ(journal->removals.size(), 2u);
    // journal_field turns a stored position such as `at` back into the text of that field.
    EXPECT_EQ(flatten::journal_field(*journal, journal->removals[0].at), "a/c");
    EXPECT_EQ(journal->removals[0].mode, 0755u);
    EXPECT_TRUE(journal->removals[0].owner.known);
    EXPECT_EQ(journal->removals[0].owner.user, 1000u);
    EXPECT_EQ(journal->removals[0].owner.group, 4294967294u);
    // Written on a system that keeps no owner the journal could give back.
    EXPECT_FALSE(journal->removals[1].owner.known);
    // Written as "700" and read back as octal 0700.
    EXPECT_EQ(journal->removals[1].mode, 0700u);
    // With no record after them, the moves of a killed run.
    EXPECT_EQ(journal->moves[0].fate, flatten::Fate::unknown);
    EXPECT_EQ(journal->moves[1].fate, flatten::Fate::unknown);
    // The "kept" record follows the removal of "a/c", so only that removal is marked.
    EXPECT_TRUE(journal->removals[0].kept);
    ASSERT_TRUE(journal->reserved);
    // The reserved name comes back with its newline intact.
    EXPECT_EQ(flatten::journal_field(*journal, journal->reserved_at), "a_new\nline");
    ASSERT_TRUE(journal->reserved_by_mark);
    EXPECT_EQ(flatten::journal_field(*journal, journal->reserved_mark_at), "0123456789abcdef0123456789abcdef");
    // The bytes end on a whole record, so the journal is not cut.
    EXPECT_FALSE(journal->cut);
}

// What the run reserved, the last reservation only, by its name and what
// the file was; and which removals it kept after all. Both are records of
// layout 4, and names in older ones.
TEST(Journal, KnowsTheLastReservationAndTheRemovalsKept) {
    const std::string header = header_of("/r");
    // Thirty-two lowercase hexadecimal digits: the only shape of mark the refused rows below
    // accept.
    const std::string mark_x(32, 'a');
    const std::string mark_y = "0123456789abcdef0123456789abcdef";
    std::string error;
    // The bytes outlive what is read from them.
    const std::string two_reserved = header + "a/x\0a_x\0a/y\0a_y\0"s + flatten::journal_reserved("a_x", mark_x) +
                                     flatten::journal_reserved("a_y", mark_y);
    // With two reservations the second replaces the first, so only "a_y" and mark_y are reported.
    auto journal = flatten::parse_journal(two_reserved, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_TRUE(journal->reserved);
    EXPECT_EQ(flatten::journal_field(*journal, journal->reserved_at), "a_y");
    EXPECT_EQ(flatten::journal_field(*journal, journal->reserved_mark_at), mark_y);
    // Layout 5 recorded the reservation's device and inode, the largest
    // numbers a file system gives among them.
    const std::string h5 = "flatten journal 5\0/r\0"s;
    // A layout 5 reservation is the name, then a device and an inode in decimal, with no mark.
    const std::string by_inode = h5 + "a/x\0a_x\0\0reserved\0a_x\0" "7\0" "18446744073709551615\0"s;
    journal = flatten::parse_journal(by_inode, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_TRUE(journal->reserved);
    EXPECT_FALSE(journal->reserved_by_mark);
    EXPECT_EQ(journal->reserved_device, 7u);
    // 2^64 - 1 is accepted; one more, 18446744073709551616, is refused among the rows below.
    EXPECT_EQ(journal->reserved_inode, 18446744073709551615u);
    // And its removals no owner.
    const std::string owned_by_none = h5 + "\0remove\0a\0" "700\0"s;
    journal = flatten::parse_journal(owned_by_none, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_EQ(journal->removals.size(), 1u);
    EXPECT_FALSE(journal->removals[0].owner.known);
    // A layout 7 linked record carries the name and how many names the file had before it, here 2.
    const std::string linked = header + "a/x\0a_x\0"s + flatten::journal_linked("a_x", 2);
    journal = flatten::parse_journal(linked, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_TRUE(journal->linked);
    EXPECT_EQ(flatten::journal_field(*journal, journal->linked_at), "a_x");
    EXPECT_EQ(journal->linked_names_before, 2u);
    // Layout 5 wrote the second name once made, and no count of names.
    journal = flatten::parse_journal(h5 + "a/x\0a_x\0\0linked\0a_x\0"s, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_TRUE(journal->linked);
    // A missing count in layout 5 reads as 0, a value the refused rows show layout 7 may not
    // write.
    EXPECT_EQ(journal->linked_names_before, 0u);
    // A journal with moves but no reservation record.
    const std::string none_reserved = header + "a/x\0a_x\0"s;
    journal = flatten::parse_journal(none_reserved, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    EXPECT_FALSE(journal->reserved);
    // Two removals and one kept record: "kept" marks only the removal directly before it, so "a"
    // stays unkept.
    const std::string one_kept = header + flatten::journal_removal("a", 0700, {true, 1, 1}) +
                                 flatten::journal_removal("b", 0755, {true, 1, 1}) + flatten::journal_kept();
    journal = flatten::parse_journal(one_kept, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_EQ(journal->removals.size(), 2u);
    EXPECT_FALSE(journal->removals[0].kept);
    EXPECT_TRUE(journal->removals[1].kept);

    // Each row pairs a journal with the exact reason it must be refused. Layout 3 knows neither
    // "reserved" nor "linked". Layout 4 takes only a single name in the root. Layout 5 wants a
    // device and an inode where layout 7 wants a mark. Numbers take no leading zero and must fit
    // 64 bits. Owner and group are either both numbers below 4294967295 or both "-". A "kept" with
    // no removal before it, a second "kept" in a row, or any "kept" in layout 3 is refused.
    const struct {
        std::string bytes;
        const char* error;
    } refused[] = {
        {"flatten journal 3\0/r\0\0reserved\0a_x\0" "1\0" "2\0"s, "a record is not one that flatten writes"},
        {"flatten journal 4\0/r\0\0reserved\0a/x\0" "1\0" "2\0"s,
         "a destination is not a new name below the root: a/x"},
        {h5 + "\0reserved\0../x\0" "1\0" "2\0"s, "a destination is not a new name below the root: ../x"},
        {h5 + "\0reserved\0a_x\0" "01\0" "2\0"s, "a record is not one that flatten writes"},
        {h5 + "\0reserved\0a_x\0" "1\0" "x\0"s, "a record is not one that flatten writes"},
        {h5 + "\0reserved\0a_x\0" "1\0" "18446744073709551616\0"s, "a record is not one that flatten writes"},
        {h5 + "\0reserved\0a_x\0"s + mark_x + "\0" "1\0"s, "a record is not one that flatten writes"},
        {header + "\0reserved\0../x\0"s + mark_x + "\0"s, "a destination is not a new name below the root: ../x"},
        // A mark as the run writes it: 32 lowercase hexadecimal digits.
        {header + "\0reserved\0a_x\0"s + std::string(32, 'A') + "\0"s, "a record is not one that flatten writes"},
        {header + "\0reserved\0a_x\0"s + std::string(31, 'a') + "\0"s, "a record is not one that flatten writes"},
        {header + "\0reserved\0a_x\0"s + std::string(33, 'a') + "\0"s, "a record is not one that flatten writes"},
        {header + "\0reserved\0a_x\0\0"s, "a record is not one that flatten writes"},
        // An owner and group: two numbers below 2^32, or both unknown.
        {header + "\0remove\0a\0" "700\0" "1\0-\0"s, "a record is not one that flatten writes"},
        {header + "\0remove\0a\0" "700\0" "4294967296\0" "1\0"s, "a record is not one that flatten writes"},
        {header + "\0remove\0a\0" "700\0" "01\0" "1\0"s, "a record is not one that flatten writes"},
        {header + "\0remove\0a\0" "700\0\0\0"s, "a record is not one that flatten writes"},
        {header + "\0kept\0"s, "a record is not one that flatten writes"},
        {"flatten journal 4\0/r\0\0linked\0a/x\0"s, "a destination is not a new name below the root: a/x"},
        {header + "\0linked\0/x\0" "1\0"s, "a destination is not a new name below the root: /x"},
        // The names a file had before its second: a number, one at least.
        {header + "\0linked\0a_x\0" "0\0"s, "a record is not one that flatten writes"},
        {header + "\0linked\0a_x\0" "01\0"s, "a record is not one that flatten writes"},
        {header + "\0linked\0a_x\0\0"s, "a record is not one that flatten writes"},
        {header + "\0linked\0a_x\0" "18446744073709551616\0"s, "a record is not one that flatten writes"},
        // The owner the system reads as no change at all.
        {header + "\0remove\0a\0" "700\0" "4294967295\0" "1\0"s, "a record is not one that flatten writes"},
        {header + "\0remove\0a\0" "700\0" "1\0" "4294967295\0"s, "a record is not one that flatten writes"},
        {"flatten journal 3\0/r\0\0linked\0a_x\0"s, "a record is not one that flatten writes"},
        {header + flatten::journal_removal("a", 0700, {}) + flatten::journal_kept() + flatten::journal_kept(),
         "a record is not one that flatten writes"},
        {"flatten journal 3\0/r\0\0remove\0a\0" "700\0\0kept\0"s, "a record is not one that flatten writes"},
    };
    // One `error` serves every row, so matching it exactly also shows that each refusal writes its
    // own reason over the last one.
    for (const auto& c : refused) {
        EXPECT_FALSE(flatten::parse_journal(c.bytes, error, platform::posix_style)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// A kill or a full disk in the middle of a write cuts the last record short:
// every whole record before it reads, the cut one does not, and the journal
// says it was cut.
TEST(Journal, ReadsACutJournalUpToItsLastWholeRecord) {
    // A layout 4 header, in which a removal carries a mode and no owner.
    const std::string header = "flatten journal 4\0/r\0"s;
    // Each row ends in the middle of a record, and the counts take only the whole records before
    // the cut. "a/x\0" is a move without its destination. "\0end" lacks its closing NUL. A layout
    // 4 removal with its mode counts as whole, so "755\0b/y\0" gives one removal and a cut move.
    // Layout 6 already wants owner and group after the mode, and a count after a linked name, so
    // those rows stop short.
    const struct {
        std::string bytes;
        std::size_t moves;
        std::size_t removals;
    } cases[] = {
        {header + "a/x\0a_x"s, 0, 0},
        {header + "a/x\0"s, 0, 0},
        {header + "a/x\0a_x\0b/y"s, 1, 0},
        {header + "a/x\0a_x\0b/y\0"s, 1, 0},
        {header + "a/x\0a_x\0\0" "1"s, 1, 0},
        {header + "a/x\0a_x\0\0"s, 1, 0},
        {header + "a/x\0a_x\0\0end"s, 1, 0},
        {header + "\0remove\0a\0"s, 0, 0},
        {header + "\0remove\0a\0" "755"s, 0, 0},
        {header + "\0remove\0a\0" "755\0b/y\0"s, 0, 1},
        {header + "\0reserv"s, 0, 0},
        {"flatten journal 1\0/r\0a/x\0a_x\0b/y"s, 1, 0},
        {"flatten journal 3\0/r\0\0remove\0a\0"s, 0, 0},
        {"flatten journal 6\0/r\0\0remove\0a\0" "755\0"s, 0, 0},
        {"flatten journal 6\0/r\0\0remove\0a\0" "755\0" "0\0"s, 0, 0},
        {"flatten journal 6\0/r\0\0reserved\0a_x\0"s, 0, 0},
        {"flatten journal 6\0/r\0a/x\0a_x\0\0linked\0a_x\0"s, 1, 0},
    };
    // Each row must parse, be marked cut and give the counted records. PrintToString escapes the
    // NULs so a failure shows which row it was.
    for (const auto& c : cases) {
        std::string error;
        const auto journal = flatten::parse_journal(c.bytes, error, platform::posix_style);
        ASSERT_TRUE(journal) << testing::PrintToString(c.bytes) << ": " << error;
        EXPECT_TRUE(journal->cut) << testing::PrintToString(c.bytes);
        EXPECT_EQ(journal->moves.size(), c.moves) << testing::PrintToString(c.bytes);
        EXPECT_EQ(journal->removals.size(), c.removals) << testing::PrintToString(c.bytes);
        // What follows no record is of unknown fate: the cut one may have
        // said "not made", never "made".
        for (const auto& move : journal->moves) EXPECT_EQ(move.fate, flatten::Fate::unknown);
    }
}

// Which moves were made: those that no record denies, once a record follows
// them; those after the last record are unknown.
TEST(Journal, TellsWhichMovesWereMade) {
    using flatten::Fate;
    // Builds a move record from any source to the destination "n"; the rows below show the same
    // destination may repeat.
    const auto move = [](const char* source) {
        std::string record;
        flatten::append_journal_move(record, source, "n");
        return record;
    };
    // A layout 7 header, so "end" and not-made records are read.
    const std::string header = header_of("/r");
    // Each row lists the fates of its moves in order. A not-made record of count N marks the N
    // moves just before it not made and settles every earlier move as made; "end" settles the rest
    // as made. In the second row, a/1, b/2, b/3 and b/4, then not-made 2, give made, made, not
    // made, not made; c, then end, gives made.
    const struct {
        const char* label;
        std::string records;
        std::vector<Fate> fates;
    } cases[] = {
        {"a clean run", move("a/1") + move("a/2") + move("b/3") + flatten::journal_end(),
         {Fate::made, Fate::made, Fate::made}},
        {"a failed move and the rest of its batch", move("a/1") + move("b/2") + move("b/3") + move("b/4") +
                                                        flatten::journal_not_made(2) + move("c") + flatten::journal_end(),
         {Fate::made, Fate::made, Fate::not_made, Fate::not_made, Fate::made}},
        {"a whole batch stopped", move("a/1") + move("a/2") + flatten::journal_not_made(2) + flatten::journal_end(),
         {Fate::not_made, Fate::not_made}},
        {"killed after a failure", move("a/1") + flatten::journal_not_made(1) + move("b/2") + move("b/3"),
         {Fate::not_made, Fate::unknown, Fate::unknown}},
        {"killed", move("a/1") + move("b/2"), {Fate::unknown, Fate::unknown}},
        {"nothing moved", flatten::journal_end(), {}},
        // A removal follows the moves out of its directory, and settles
        // nothing: it is no record of what became of them.
        {"removals among the moves",
         move("a/b/1") + flatten::journal_removal("a/b", 0700, {true, 0, 0}) + move("a/2") +
             flatten::journal_not_made(1) + flatten::journal_removal("c", 0755, {true, 0, 0}) + move("d/3"),
         {Fate::made, Fate::not_made, Fate::unknown}},
    };
    // In "removals among the moves", not-made 1 counts the move a/2 alone, not the removal before
    // it, and settles a/b/1 as made. d/3 follows the last settling record, so it stays unknown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        const auto journal = flatten::parse_journal(header + c.records, error, platform::posix_style);
        ASSERT_TRUE(journal) << error;
        std::vector<Fate> fates;
        // The fates are collected in move order, to match the row.
        for (const auto& m : journal->moves) fates.push_back(m.fate);
        EXPECT_EQ(fates, c.fates);
    }
}

// What flatten 1.1.0 wrote: moves only, none of known fate.
TEST(Journal, ReadsTheLayoutOfVersion1) {
    // Layout 1 has no records of fate, so every move stays unknown even though the journal is
    // whole.
    std::string error;
    const std::string bytes = "flatten journal 1\0/r\0a/x\0a_x\0b/y\0b_y\0"s;
    const auto journal = flatten::parse_journal(bytes, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_EQ(journal->moves.size(), 2u);
    EXPECT_EQ(flatten::move_source(*journal, journal->moves[1]), "b/y");
    EXPECT_EQ(journal->moves[0].fate, flatten::Fate::unknown);
    EXPECT_EQ(journal->moves[1].fate, flatten::Fate::unknown);
    // The records of layout 2 are names there, and empty names are refused.
    EXPECT_FALSE(flatten::parse_journal("flatten journal 1\0/r\0a/x\0a_x\0\0end\0"s, error, platform::posix_style));
    EXPECT_EQ(error, "a record has an empty name");
}

// What flatten 1.2.0 wrote: the records of fate, but no removals.
TEST(Journal, ReadsTheLayoutOfVersion2) {
    // In layout 2 a fate record is the empty field and a count, with no keyword. Here "1" marks
    // b/y not made and settles a/x, before it, as made.
    std::string error;
    const std::string bytes = "flatten journal 2\0/r\0a/x\0a_x\0b/y\0b_y\0\0" "1\0\0end\0"s;
    const auto journal = flatten::parse_journal(bytes, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_EQ(journal->moves.size(), 2u);
    EXPECT_EQ(journal->moves[0].fate, flatten::Fate::made);
    EXPECT_EQ(journal->moves[1].fate, flatten::Fate::not_made);
    // Layout 2 has no removals, so a remove record is refused rather than read.
    EXPECT_FALSE(
        flatten::parse_journal("flatten journal 2\0/r\0\0remove\0a\0" "755\0"s, error, platform::posix_style));
    EXPECT_EQ(error, "a record is not one that flatten writes");
}

// A header alone, with a Windows root read in Windows style, is a whole journal with an empty list
// of moves.
TEST(Journal, AJournalOfNoMovesIsOne) {
    std::string error;
    const auto journal = flatten::parse_journal(header_of("C:\\r"), error, platform::windows_style);
    ASSERT_TRUE(journal) << error;
    EXPECT_TRUE(journal->moves.empty());
}

// A journal names its root as its system does: one written on the other
// system is refused before any record is read, saying which wrote it.
TEST(Journal, OneWrittenOnTheOtherSystemIsRefusedSayingWhich) {
    // A root, the style that reads it, and the expected error.
    struct Case {
        std::string root;
        const platform::PathStyle* style;
        std::string error;  // empty: read
    };
    // A drive with a backslash, a lowercase drive with a forward slash, and a UNC share are all
    // Windows roots. A POSIX reader refuses them by naming Windows, and a Windows reader refuses
    // "/home/me/r" by naming POSIX. "r" and the drive-relative "C:r" are not full paths.
    const Case cases[] = {
        {"/home/me/r", &platform::posix_style, ""},
        {"C:\\Users\\me\\r", &platform::windows_style, ""},
        {"z:/r", &platform::windows_style, ""},
        {"\\\\server\\share\\r", &platform::windows_style, ""},
        {"C:\\Users\\me\\r", &platform::posix_style,
         "it was written on Windows (its root is C:\\Users\\me\\r): take it back there"},
        {"\\\\server\\share\\r", &platform::posix_style,
         "it was written on Windows (its root is \\\\server\\share\\r): take it back there"},
        {"/home/me/r", &platform::windows_style,
         "it was written on Linux or another POSIX system (its root is /home/me/r): take it back there"},
        {"r", &platform::posix_style, "its root is not a full path: r"},
        {"C:r", &platform::windows_style, "its root is not a full path: C:r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        // A move that reads as one below the root on either system.
        const std::string bytes = header_of(c.root) + "a" + c.style->separator + "x\0a_x\0"s;
        std::string error;
        const auto journal = flatten::parse_journal(bytes, error, *c.style);
        // A journal comes back exactly when no error is expected.
        EXPECT_EQ(journal.has_value(), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

// A journal of 1.9.0 names its root by its path alone: undo finds it there.
TEST(Journal, ReadsALayout6JournalWithoutItsRootsIdentity) {
    // A layout 6 header ends after the root, so the root's record is unknown; the end record makes
    // the one move made.
    std::string error;
    const auto journal = flatten::parse_journal("flatten journal 6\0/r\0a/x\0a_x\0\0end\0"s, error, platform::posix_style);
    ASSERT_TRUE(journal) << error;
    EXPECT_EQ(journal->root, "/r");
    EXPECT_FALSE(journal->root_record.known);
    ASSERT_EQ(journal->moves.size(), 1u);
    EXPECT_EQ(journal->moves[0].fate, flatten::Fate::made);
}

// Each row pairs a journal with the exact reason it is refused. Unknown layouts (8, 33) and a tag
// with no NUL after it are no journal at all. A header that stops before its root, or before its
// root's record, ends mid-record. A root record needs decimal numbers without leading zeros that
// fit 64 bits, and a non-empty file system name with no space.
TEST(Journal, RefusesWhatIsNotAWholeValidJournal) {
    // Up to layout 4 a destination must be a single name in the root, so "sub/a_x" is refused.
    const std::string header = "flatten journal 3\0/r\0"s;
    // From layout 5 a destination may sit in a directory on the source's path above its own
    // directory. It may not sit in the source's own directory, name a directory on the path, go
    // below it, or use a directory whose name only begins like one on the path ("ab" is not "a").
    // An "as" record must follow its move directly, with count 1, and only from layout 5.
    const std::string h5 = "flatten journal 5\0/r\0"s;
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"", "it is not a journal of flatten"},
        {"hello\nworld\n", "it is not a journal of flatten"},
        {"flatten journal 8\0/r\0"s, "it is not a journal of flatten"},
        {"flatten journal 7\0/r\0"s, "it ends in the middle of a record"},
        {"flatten journal 7\0/r\0" "1\0" "2\0"s, "it ends in the middle of a record"},
        {"flatten journal 7\0/r\0" "01\0" "2\0ext4\0"s, "its root's record is not one that flatten writes"},
        {"flatten journal 7\0/r\0" "1\0" "x\0ext4\0"s, "its root's record is not one that flatten writes"},
        {"flatten journal 7\0/r\0" "1\0" "2\0\0"s, "its root's record is not one that flatten writes"},
        {"flatten journal 7\0/r\0" "1\0" "2\0ext 4\0"s, "its root's record is not one that flatten writes"},
        {"flatten journal 7\0/r\0" "1\0" "18446744073709551616\0ext4\0"s,
         "its root's record is not one that flatten writes"},
        {"flatten journal 33\0/r\0"s, "it is not a journal of flatten"},
        {"flatten journal 2"s, "it is not a journal of flatten"},
        {"flatten journal 2\0/r"s, "it ends in the middle of a record"},
        {header + "\0remove\0/etc\0" "755\0"s, "a directory is not below the root: /etc"},
        {header + "\0remove\0a/..\0" "755\0"s, "a directory is not below the root: a/.."},
        {header + "\0remove\0\0" "755\0"s, "a directory is not below the root: "},
        {header + "\0remove\0a\0" "8\0"s, "a record is not one that flatten writes"},
        {header + "\0remove\0a\0\0"s, "a record is not one that flatten writes"},
        {header + "\0remove\0a\0" "12345670\0"s, "a record is not one that flatten writes"},
        {"flatten journal 2\0\0"s, "it names no root"},
        {header + "a/x\0a_x\0\0" "2\0"s, "a record is not one that flatten writes"},
        {header + "a/x\0a_x\0\0" "0\0"s, "a record is not one that flatten writes"},
        {header + "a/x\0a_x\0\0" "01\0"s, "a record is not one that flatten writes"},
        {header + "a/x\0a_x\0\0" "1x\0"s, "a record is not one that flatten writes"},
        {header + "a/x\0a_x\0\0" "1\0\0" "1\0"s, "a record is not one that flatten writes"},
        {header + "\0end\0a/x\0a_x\0"s, "a record follows its end"},
        {header + "\0end\0a/x"s, "a record follows its end"},
        {"flatten journal 1\0/r\0\0a_x\0"s, "a record has an empty name"},
        {header + "\0a_x\0"s, "a record is not one that flatten writes"},
        {header + "a/x\0\0"s, "a record has an empty name"},
        {header + "/etc/passwd\0a_x\0"s, "a source is not below the root: /etc/passwd"},
        {header + "a/../../x\0a_x\0"s, "a source is not below the root: a/../../x"},
        {header + "a//x\0a_x\0"s, "a source is not below the root: a//x"},
        {header + "a/x/\0a_x\0"s, "a source is not below the root: a/x/"},
        {header + "./x\0a_x\0"s, "a source is not below the root: ./x"},
        {"flatten journal 4\0/r\0a/b/x\0a/b_x\0"s, "a destination is not a single name in the root: a/b_x"},
        // From layout 5, a destination may be in a directory above its
        // source's, and nowhere else.
        {header + "a/x\0sub/a_x\0"s, "a destination is not a single name in the root: sub/a_x"},
        {h5 + "a/x\0sub/a_x\0"s, "a destination is not a new name below the root: sub/a_x"},
        {h5 + "a/x\0a/y\0"s, "a destination is not a new name below the root: a/y"},
        // One of the directories on the way to the source: undo would move
        // that directory into itself.
        {h5 + "a/b/x\0a/b\0"s, "a destination is not a new name below the root: a/b"},
        {h5 + "a/b/x\0a\0"s, "a destination is not a new name below the root: a"},
        {h5 + "a/b/x\0a/b/c/x\0"s, "a destination is not a new name below the root: a/b/c/x"},
        {h5 + "ab/c/x\0a/c_x\0"s, "a destination is not a new name below the root: a/c_x"},
        {h5 + "a/b/x\0a/../b_x\0"s, "a destination is not a new name below the root: a/../b_x"},
        {h5 + "a/b/x\0a//b_x\0"s, "a destination is not a new name below the root: a//b_x"},
        {h5 + "a/b/x\0a/b_x\0\0as\0" "1\0b/b_x (2)\0"s, "a destination is not a new name below the root: b/b_x (2)"},
        {h5 + "a/b/x\0a/b_x\0\0as\0" "2\0a/b_x (2)\0"s, "a record is not one that flatten writes"},
        {h5 + "a/b/x\0a/b_x\0\0" "1\0\0as\0" "1\0a/b_x (2)\0"s, "a record is not one that flatten writes"},
        {h5 + "a/b/x\0a/b_x\0\0as\0" "0\0a/b_x (2)\0"s, "a record is not one that flatten writes"},
        {"flatten journal 4\0/r\0a/x\0a_x\0\0as\0" "1\0a_x (2)\0"s, "a record is not one that flatten writes"},
        {header + "a/x\0..\0"s, "a destination is not a single name in the root: .."},
    };
    // A fresh `error` for each row. Sources are refused when absolute, when they hold "..", "." or
    // an empty name, or when they end in a separator. Not-made counts must lie between 1 and the
    // moves not yet settled. Nothing, not even part of a record, may follow "end".
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(flatten::parse_journal(c.bytes, error, platform::posix_style)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// In Windows style the backslash separates names. A forward slash in a source, a destination or a
// removed directory is refused, and a "..\..\" that leaves the root is refused as on POSIX.
TEST(Journal, OnWindowsBothSlashesSeparate) {
    const std::string header = "flatten journal 3\0C:\\r\0"s;
    std::string error;
    EXPECT_TRUE(flatten::parse_journal(header + "a\\x\0a_x\0"s, error, platform::windows_style)) << error;
    EXPECT_FALSE(flatten::parse_journal(header + "a\\..\\..\\x\0a_x\0"s, error, platform::windows_style));
    EXPECT_FALSE(flatten::parse_journal(header + "a/x\0a_x\0"s, error, platform::windows_style));
    EXPECT_FALSE(flatten::parse_journal(header + "a\\x\0b/a_x\0"s, error, platform::windows_style));
    // The mode "22" reads as octal and is accepted.
    EXPECT_TRUE(flatten::parse_journal(header + "\0remove\0a\\b\0" "22\0"s, error, platform::windows_style));
    EXPECT_FALSE(flatten::parse_journal(header + "\0remove\0a/b\0" "22\0"s, error, platform::windows_style));
}

// From layout 5 on Windows as on Linux, a destination is a single name in
// the root or a new name in a directory above its source's, on the path the
// file came down (--keep-levels), its names joined by backslashes; a slash
// ends a root there, so no name holds one. What a Linux run writes is
// refused there.
TEST(Journal, OnWindowsADestinationBelowTheRootIsInADirectoryAboveItsSource) {
    // A layout 5 header whose root is a Windows drive path.
    const std::string h5 = "flatten journal 5\0C:\\Music\0"s;
    // Accepted destinations: the source's parent's parent (Adele\25_x for Adele\25\x), any higher
    // directory on the path, the root itself, or an "as" name in the same directory as the first
    // try.
    const struct {
        std::string records;
        std::string destination;
    } read[] = {
        {"Adele\\25\\x\0Adele\\25_x\0"s, "Adele\\25_x"},
        {"Adele\\30\\Disc 1\\Extras\\x\0Adele\\30\\0_Extras_x\0"s, "Adele\\30\\0_Extras_x"},
        {"Adele\\30\\Disc 1\\Extras\\x\0Adele\\2_0_Extras_x\0"s, "Adele\\2_0_Extras_x"},
        {"Adele\\25\\x\0" "0_25_x\0"s, "0_25_x"},
        {"Adele\\25\\x\0Adele\\25_x\0\0as\0" "1\0Adele\\25_x (2)\0"s, "Adele\\25_x (2)"},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(testing::PrintToString(c.records));
        const std::string bytes = h5 + c.records;
        std::string error;
        const auto journal = flatten::parse_journal(bytes, error, platform::windows_style);
        ASSERT_TRUE(journal) << error;
        EXPECT_EQ(journal->root, "C:\\Music");
        ASSERT_EQ(journal->moves.size(), 1u);
        EXPECT_EQ(flatten::move_destination(*journal, journal->moves[0]), c.destination);
    }
    std::string error;
    // A layout 5 reservation with device 1 and inode 2, and a layout 5 linked record with no
    // count, both accepted with backslashed names.
    const std::string made = h5 + "Adele\\25\\x\0Adele\\25_x\0\0reserved\0Adele\\25_x\0" "1\0" "2\0"s +
                             "\0linked\0Adele\\25_x\0"s;
    const auto journal = flatten::parse_journal(made, error, platform::windows_style);
    ASSERT_TRUE(journal) << error;
    ASSERT_TRUE(journal->reserved);
    EXPECT_EQ(flatten::journal_field(*journal, journal->reserved_at), "Adele\\25_x");
    ASSERT_TRUE(journal->linked);
    EXPECT_EQ(flatten::journal_field(*journal, journal->linked_at), "Adele\\25_x");

    // The shared beginning of every destination refusal below.
    const std::string destination = "a destination is not a new name below the root: ";
    // Refused destinations: a forward slash, the source itself, the source's own directory or
    // below it, a directory off the source's path ("Adele" is not "Adele 2"), "..", a leading or
    // doubled backslash, and an absolute path through the root. The same rules bind "as",
    // "reserved" and "linked" names. A slashed source is refused as a source, and layout 4 wants a
    // single name.
    const struct {
        std::string bytes;
        std::string error;
    } refused[] = {
        {h5 + "Adele\\25\\x\0Adele/25_x\0"s, destination + "Adele/25_x"},
        {h5 + "Adele\\25\\x\0Adele\\25\\x\0"s, destination + "Adele\\25\\x"},
        {h5 + "Adele\\25\\x\0Adele\\25\\25_x\0"s, destination + "Adele\\25\\25_x"},
        {h5 + "Adele\\25\\x\0Adele\\25\\sub\\x\0"s, destination + "Adele\\25\\sub\\x"},
        {h5 + "Adele\\25\\x\0Beatles\\25_x\0"s, destination + "Beatles\\25_x"},
        {h5 + "Adele 2\\25\\x\0Adele\\25_x\0"s, destination + "Adele\\25_x"},
        {h5 + "Adele\\25\\x\0Adele\\..\\..\\25_x\0"s, destination + "Adele\\..\\..\\25_x"},
        {h5 + "Adele\\25\\x\0\\25_x\0"s, destination + "\\25_x"},
        {h5 + "Adele\\25\\x\0Adele\\\\25_x\0"s, destination + "Adele\\\\25_x"},
        {h5 + "Adele\\25\\x\0C:\\Music\\Adele\\25_x\0"s, destination + "C:\\Music\\Adele\\25_x"},
        {h5 + "Adele\\25\\x\0Adele\\25_x\0\0as\0" "1\0Adele/25_x (2)\0"s, destination + "Adele/25_x (2)"},
        {h5 + "Adele\\25\\x\0Adele\\25_x\0\0as\0" "1\0Beatles\\25_x (2)\0"s, destination + "Beatles\\25_x (2)"},
        {h5 + "\0reserved\0Adele/25_x\0" "1\0" "2\0"s, destination + "Adele/25_x"},
        {h5 + "\0reserved\0..\\25_x\0" "1\0" "2\0"s, destination + "..\\25_x"},
        {h5 + "\0linked\0Adele\\..\\..\\25_x\0"s, destination + "Adele\\..\\..\\25_x"},
        {h5 + "Adele/25/x\0Adele/25_x\0"s, "a source is not below the root: Adele/25/x"},
        {"flatten journal 4\0C:\\Music\0Adele\\25\\x\0Adele\\25_x\0"s,
         "a destination is not a single name in the root: Adele\\25_x"},
    };
    // `error` is reused across rows, so the exact match shows each refusal sets its own reason.
    for (const auto& c : refused) {
        EXPECT_FALSE(flatten::parse_journal(c.bytes, error, platform::windows_style)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
