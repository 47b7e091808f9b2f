// The journal of a run: a record of the root and of every move, written ahead
// of the moves so that a run stopped at any moment can be taken back. Pure:
// building and reading its bytes touches no file system.
//
// The file is a sequence of fields, each ended by a NUL byte (a name may hold
// any other byte, newlines too):
//   "flatten journal 2"  what the file is, and the version of its layout
//   ROOT                 the root, as a full path
// then records of two fields each, in the order written:
//   SOURCE DESTINATION   a move, written before it is made. SOURCE is where
//                        the file was: its path below the root, the names of
//                        its directories and its own joined by the separator
//                        of the system that made the journal; DESTINATION its
//                        new name, directly in the root
//   "" COUNT             the last COUNT moves written (decimal) were not
//                        made: a move failed, or the run stopped, there
//   "" "end"             the run ended here: every move above that no record
//                        denies was made
// Only a run killed outright leaves no "end": the moves written after its
// last record of two empty-led fields may or may not have been made.
// Layout 1 (flatten 1.1.0) has moves only, and no move's fate is known.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace flatten {

inline constexpr std::string_view journal_magic = "flatten journal 2";
inline constexpr std::string_view journal_magic_1 = "flatten journal 1";

// The first two fields: what the file is, and the root.
std::string journal_header(std::string_view root);

// Appends the two fields of one move to `batch`.
void append_journal_move(std::string& batch, std::string_view source, std::string_view destination);

// The record that the last `count` moves written were not made.
std::string journal_not_made(std::size_t count);

// The record that the run ended.
std::string journal_end();

// What became of a move written ahead.
enum class Fate {
    made,
    not_made,
    unknown,  // written last by a run that was killed, or by a journal of layout 1
};

struct JournalMove {
    std::string source;       // below the root
    std::string destination;  // a name in the root
    Fate fate = Fate::unknown;
};

struct Journal {
    std::string root;
    std::vector<JournalMove> moves;  // in the order made
};

// Reads a journal. When the bytes are not one, or are truncated or corrupt,
// returns nothing and says why in `error`: every record is checked before
// anything can be moved back.
std::optional<Journal> parse_journal(std::string_view bytes, std::string& error,
                                     const platform::PathStyle& style = platform::native_style());

}  // namespace flatten
