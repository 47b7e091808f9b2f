#include "flatten/progress.h"

#include <chrono>

#include "flatten/output.h"
#include "platform/terminal.h"

namespace flatten {

namespace {

// Whether a status line is due: at most ten a second.
bool status_due(std::chrono::steady_clock::time_point& next_status) {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_status) return false;
    next_status = now + std::chrono::milliseconds(100);
    return true;
}

// Shows `counts`, then where the work is, cut from the left to fit the
// terminal. On a terminal too narrow for the counts, they are cut short
// too: a line that wraps could not be redrawn in place.
void show_counts_at(std::string line, std::string_view where) {
    const std::size_t width = platform::error_terminal_width();
    if (width <= line.size() + 4) {
        line.resize(width > 1 ? width - 1 : 0);
        return show_status(line);
    }
    const std::size_t room = width - line.size() - 1;
    const std::string place = said(where);
    line += place.size() <= room ? place : "..." + place.substr(place.size() - (room - 3));
    show_status(line);
}

}  // namespace

// The status line: the files moved, the directories done, and where the walk
// is.
void report_progress(RunProgress& progress, const RunOptions& options, std::string_view where) {
    if (!options.show_progress || !status_due(progress.next_status)) return;
    const RunTally& tally = progress.tally;
    show_counts_at("flatten: " + counted(tally.moved, "file", "files") +
                       (options.dry_run ? " to move, " : " moved, ") +
                       counted(tally.directories_done, "directory", "directories") + " done: ",
                   where);
}

void report_undo_progress(UndoTally& tally, const UndoOptions& options, std::string_view where) {
    if (!options.show_progress || !status_due(tally.next_status)) return;
    show_counts_at("flatten: " + counted(tally.moved_back, "file", "files") +
                       (options.dry_run ? " to move back: " : " moved back: "),
                   where);
}

std::string run_summary(const RunTally& tally, const RunOptions& options) {
    std::string summary = (options.dry_run ? "would move " : "moved ") + counted(tally.moved, "file", "files") +
                          " from " + counted(tally.directories_moved_from, "directory", "directories");
    if (options.prune) {
        summary += (options.dry_run ? " and remove " : " and removed ") +
                   counted(tally.directories_removed, "directory", "directories");
        if (tally.directories_kept != 0) summary += " (" + std::to_string(tally.directories_kept) + " kept)";
    }
    if (tally.excluded != 0) summary += ", " + counted(tally.excluded, "entry", "entries") + " excluded";
    if (tally.failed != 0) summary += ", " + std::to_string(tally.failed) + " failed";
    return summary;
}

}  // namespace flatten
