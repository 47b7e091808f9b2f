// The user's journal folder: every run a person starts keeps its journal
// there, so that a slip can be taken back (--undo-last) and the runs looked
// over (--history). It keeps the newest runs' journals and removes the
// oldest, never one that a run still writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flatten/journal.h"
#include "flatten/journal_names.h"
#include "platform/files.h"

namespace flatten {

// The folder, below the user's state folder; empty, with `reason`, when
// the environment names none.
std::string journal_folder(std::string& reason);

// Makes the folder (and those above it) if it is missing: false, with the
// system's reason left, when it cannot be made.
bool make_journal_folder(const std::string& folder);

// Whether make_journal_folder() and a journal in the folder would succeed,
// asked without making anything: false, with the system's reason left,
// where the making would fail.
bool could_keep_journals_in(const std::string& folder);

// A new journal for a run on the root named `root_name`, started now, made
// in `folder`: its path is set, and the system's reason is left on failure.
platform::File create_kept_journal(const std::string& folder, std::string_view root_name, std::string& path);

// Removes the oldest journals beyond the folder's bound: never the one
// named `own`, nor one that another run holds.
void trim_journal_folder(const std::string& folder, std::string_view own);

// The journals in the folder, newest first, with what their names say.
struct KeptJournal {
    std::string path;
    JournalName name;
};
bool kept_journals(const std::string& folder, std::vector<KeptJournal>& journals);

// Whether the journal at `path` lies in the folder.
bool in_journal_folder(const std::string& path, const std::string& folder);

// Marks the journal at `path` as taken back, by its name; false, with the
// system's reason left, when it cannot.
bool mark_taken_back(const std::string& path, std::string& marked);

// Whether a journal holds anything to take back: a move made (or perhaps
// made) or a directory removed.
bool holds_a_change(const Journal& journal);

// When the run of a journal named with `stamp` started, in local time, for
// people: "2026-12-13 09:40:05".
std::string local_time(std::string_view stamp);

// One line of --history: when, the root, files moved, taken back or not,
// the journal's path, separated by tabs. `journal` is null when the file
// could not be read, and `error` says why.
std::string history_line(const KeptJournal& kept, const Journal* journal, std::string_view error);

}  // namespace flatten
