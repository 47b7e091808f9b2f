// Taking a run back: every move of its journal undone, last first.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "flatten/journal.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace flatten {

class FileSystem;

// What an undo is told before it starts.
struct UndoOptions {
    // A preview: each step is predicted instead of made, from what is on
    // disk and what the steps before it would have changed; its lines and
    // its result are those of the undo that follows.
    bool dry_run = false;
    // A status line on standard error, for someone watching.
    bool show_progress = false;
};

// What an undo counts as it goes, for the status line and the summary.
struct UndoTally {
    std::size_t moved_back = 0;         // files moved back (or that would be)
    std::size_t directories_made = 0;   // removed by the run, made again
    std::size_t failed = 0;             // moves not taken back, directories not made
    std::chrono::steady_clock::time_point next_status{};
};

// Takes the run back, record by record, from the last to the first: each
// move with the same no-replace move as the run, printing each path
// restored; each directory the run removed made again once every record
// after its removal is taken back (so a name the removal freed, and a later
// move took, is free again first). A move the journal says was not made is
// left alone; one already taken back (its file is at its source again, and
// gone from the root) is skipped; one whose fate is unknown is skipped when
// its source is there. Of those, only the one that may have been in flight
// when the run was killed (the first whose source is still there) may have
// left something under its new name: its reservation, an empty file, is
// removed where the journal says the run reserved names, and a second name
// of its very file (a link made, the old name not yet removed) goes.
// Every directory is reached from `root`, the journal's root opened, never
// through a link; a source directory that is missing is made again, parents
// first. Once every file is back, each directory the run removed gets its
// recorded permissions, whether this undo made it or an earlier one did. A
// move that cannot be taken back, or a directory that cannot be made, is
// reported (on standard output as the run reports a move, and why on
// standard error) and the rest go on; true when every step was taken. A stop
// signal ends it early. Every step is asked of `files`: the real file system,
// or a preview's. `mapped`, when given, holds the journal's bytes: the pages
// read are let go as it goes.
bool undo_journal(const Journal& journal, const platform::Directory& root, FileSystem& files,
                  const UndoOptions& options, UndoTally& tally, const platform::MappedFileState* mapped = nullptr);

// One line on what an undo did, for someone watching.
std::string undo_summary(const UndoTally& tally, bool dry_run);

// Whether `root` (named `root_path` in messages) holds, under its new name,
// every file the run moved (and at least one): what a root moved there
// holds, untouched since.
bool holds_every_move(const Journal& journal, const platform::DirectoryState& root, const std::string& root_path);

// Whether undo finds at least one file of the run in `root`, under its new
// name or back where it was: otherwise the directory is not the run's root
// (an empty mount point, a folder of the same name), and undo would only
// make the run's directories there. True for a run that moved no file.
bool finds_a_file_of(const Journal& journal, const platform::DirectoryState& root, const std::string& root_path);

// Whether `root` is the journal's root, moved: it holds at least one of the
// new names of the moves made (or perhaps made); or, for a journal that
// moved nothing but removed directories, it bears the journal's root's name
// or holds the parent of a directory that was removed.
bool is_root_of(const Journal& journal, const platform::DirectoryState& root, std::string_view root_name);

}  // namespace flatten
