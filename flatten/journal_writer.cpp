#include "flatten/journal_writer.h"

#include "flatten/journal.h"
#include "flatten/output.h"
#include "platform/errors.h"

namespace flatten {

namespace {

// What the failed write left of its record is cut off, so that undo reads
// every whole record before it; no move follows a write that did not
// complete.
bool journal_failed(JournalWriter& journal) {
    journal.broken = true;
    const std::string reason = platform::last_error();
    print_message("\n\n*** Failed to write the journal " + shown(journal.path) + ": " + reason + "\n\n");
    if (platform::truncate_file(*journal.file, journal.length)) {
        say("the journal ", said(journal.path), " ends at its last whole record: undo takes back every move made");
    } else {
        say("the journal ", said(journal.path), " may end in the middle of a record (", platform::last_error(),
            "): undo takes back every whole record");
    }
    return false;
}

}  // namespace

bool write_journal(JournalWriter& journal, std::string_view records) {
    if (journal.broken) return false;
    if (!platform::write_all(*journal.file, records)) return journal_failed(journal);
    journal.length += records.size();
    return true;
}

bool close_journal(JournalWriter& journal) {
    if (!write_journal(journal, journal_end())) return false;
    if (platform::sync_file(*journal.file)) return true;
    journal.broken = true;
    print_message("\n\n*** Failed to write the journal " + shown(journal.path) + ": " + platform::last_error() +
                  "\n\n");
    return false;
}

}  // namespace flatten
