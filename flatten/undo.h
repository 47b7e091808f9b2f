// Taking a run back: every move of its journal undone, last first.
#pragma once

#include "flatten/journal.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace flatten {

// Moves each file of the journal back where it was, last move first, with
// the same no-replace move as the run, and prints each path restored. A move
// the journal says was not made is left alone; one already taken back (its
// file is at its source again, and gone from the root) is skipped; one whose
// fate is unknown is skipped when its source is there, and an empty file
// under its new name (the reservation of a move killed half-way) removed.
// Every directory is reached from `root`, the journal's root opened, never
// through a link. Before any file goes back, the directories the run
// removed are made again, parents first; so is any other that is missing
// (removed by hand), when a move needs it. Those the run removed get their
// recorded permissions back once every file is in them; the others keep
// the defaults. A move that cannot be taken back is reported and the rest
// go on; true when every move was undone. A stop signal ends it early.
// `mapped`, when given, holds the journal's bytes: the pages read are let go
// as it goes.
bool undo_journal(const Journal& journal, const platform::Directory& root,
                  const platform::MappedFileState* mapped = nullptr);

// Whether `root` holds the files the journal's run moved, as a root that was
// moved elsewhere must: at least one of the new names of its moves made (or
// perhaps made) is there. A folder that holds none of them is another.
bool holds_moved_files(const Journal& journal, const platform::DirectoryState& root);

}  // namespace flatten
