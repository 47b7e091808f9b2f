// The journal of a run: a record of the root and of every move, written ahead
// of the moves so that a run stopped at any moment can be taken back. Pure:
// building and reading its bytes touches no file system.
//
// The file is a sequence of fields, each ended by a NUL byte (a name may hold
// any other byte, newlines too):
//   "flatten journal 1"  what the file is, and the version of its layout
//   ROOT                 the root, as a full path
// then two fields for every move, in the order the moves are made:
//   SOURCE               where the file was: its path below the root, the
//                        names of its directories and its own joined by the
//                        separator of the system that made the journal
//   DESTINATION          its new name, directly in the root
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace flatten {

inline constexpr std::string_view journal_magic = "flatten journal 1";

// The first two fields: what the file is, and the root.
std::string journal_header(std::string_view root);

// Appends the two fields of one move to `batch`.
void append_journal_move(std::string& batch, std::string_view source, std::string_view destination);

struct JournalMove {
    std::string source;       // below the root
    std::string destination;  // a name in the root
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
