// What someone watching a run sees on standard error: a status line while
// the walk goes on, and a summary at the end.
#pragma once

#include <string>
#include <string_view>

#include "flatten/flatten.h"
#include "flatten/undo.h"

namespace flatten {

// Redraws the status line of a run that shows progress, unless it was drawn
// less than a tenth of a second ago.
void report_progress(RunProgress& progress, const RunOptions& options, std::string_view where);

// The same for an undo: the files moved back, and the one at hand.
void report_undo_progress(UndoTally& tally, const UndoOptions& options, std::string_view where);

// One line on what the run did, for someone watching: "moved 12 files from 3
// directories", and how many failures.
std::string run_summary(const RunTally& tally, const RunOptions& options);

}  // namespace flatten
