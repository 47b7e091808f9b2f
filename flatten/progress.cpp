#include "flatten/progress.h"

#include <chrono>

#include "flatten/output.h"
#include "platform/terminal.h"

namespace flatten {

// The status line: the files moved, the directories done, and where the walk
// is, cut from the left to fit the terminal.
void report_progress(WalkRun& run, std::string_view where) {
    if (!run.options.show_progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < run.next_status) return;
    run.next_status = now + std::chrono::milliseconds(100);
    const RunTally& tally = run.tally;
    std::string line = "flatten: " + counted(tally.moved, "file", "files") +
                       (run.options.dry_run ? " to move, " : " moved, ") +
                       counted(tally.directories_done, "directory", "directories") + " done: ";
    const std::size_t width = platform::error_terminal_width();
    const std::size_t room = width > line.size() + 4 ? width - line.size() - 1 : 3;
    const std::string place = said(where);
    line += place.size() <= room ? place : "..." + place.substr(place.size() - (room - 3));
    show_status(line);
}

std::string run_summary(const WalkRun& run) {
    const RunTally& tally = run.tally;
    std::string summary = (run.options.dry_run ? "would move " : "moved ") + counted(tally.moved, "file", "files") +
                          " from " + counted(tally.directories_moved_from, "directory", "directories");
    if (run.options.prune) {
        summary += (run.options.dry_run ? " and remove " : " and removed ") +
                   counted(tally.directories_removed, "directory", "directories");
        if (tally.directories_kept != 0) summary += " (" + std::to_string(tally.directories_kept) + " kept)";
    }
    if (tally.failed != 0) summary += ", " + std::to_string(tally.failed) + " failed";
    return summary;
}

}  // namespace flatten
