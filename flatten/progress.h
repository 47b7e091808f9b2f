// What someone watching a run sees on standard error: a status line while
// the walk goes on, and a summary at the end.
#pragma once

#include <string>
#include <string_view>

#include "flatten/flatten.h"

namespace flatten {

// Redraws the status line of a run that shows progress, unless it was drawn
// less than a tenth of a second ago.
void report_progress(WalkRun& run, std::string_view where);

// One line on what the run did, for someone watching: "moved 12 files from 3
// directories", and how many failures.
std::string run_summary(const WalkRun& run);

}  // namespace flatten
