// What undo must make of a run killed at one of its calls, checked alike
// on every file system the tests kill runs on.
#pragma once

#include "tree.h"

namespace testing_tree {

// Checks undo of a run killed at `at`, and undo's preview before it: undo
// takes the tree back to `before` and says nothing; but where the kill came
// as the run wrote a reservation's mark, undo cannot tell the empty file
// from the user's, leaves it, says so and ends with status 1, and all else
// is as before. `after` is the tree once undone, without the journal.
// Returns whether the kill was that one.
bool expect_taken_back_after_kill(const TracedCall& at, const Snapshot& before, Snapshot after,
                                  const RunResult& preview, const RunResult& undone);

}  // namespace testing_tree
