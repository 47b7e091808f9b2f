// The run's journal as it is written: each record reaches the file before
// what it records is done, and a write that fails is cut back to the last
// whole record, so that undo reads every record before the failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace flatten {

struct JournalWriter {
    platform::FileState* file = nullptr;  // null when the run keeps none
    std::string path{};
    // What the journal is, where the system says: the walk finds it by that
    // wherever it meets it, and never moves it.
    bool known = false;
    platform::FileIdentity identity{};
    // How long it is in whole records: where a write that fails is cut back
    // to.
    std::uint64_t length = 0;
    // Set once it could not be written: no further file may move, since the
    // journal could not take it back.
    bool broken = false;
};

// Writes records to the journal; when it cannot, says so, cuts the journal
// back to its last whole record, marks it broken and returns false. Once
// broken, it takes no record more.
bool write_journal(JournalWriter& journal, std::string_view records);

// Ends the journal, however the walk ended short of a kill: its last record
// says that every move it holds has a known fate, and it is brought to the
// disk before the program says it is done. False, said, when it cannot.
bool close_journal(JournalWriter& journal);

}  // namespace flatten
