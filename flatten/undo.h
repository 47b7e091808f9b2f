// Taking a run back: every move of its journal undone, last first.
#pragma once

#include "flatten/journal.h"

namespace flatten {

// Moves each file of the journal back where it was, last move first, with
// the same no-replace move as the run, and prints each path restored. A move
// whose source is there again (it never happened, or was undone already) is
// skipped. Every directory is reached from the root's handle, never through
// a link, and none is created. Stops at the first failure, whose message is
// printed; true when every move was undone.
bool undo_journal(const Journal& journal);

}  // namespace flatten
