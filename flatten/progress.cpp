#include "flatten/progress.h"

#include <chrono>

#include "flatten/output.h"
#include "platform/platform.h"

namespace flatten {

// The status line: the files moved, the directories done, and where the walk
// is, cut from the left to fit the terminal.
void report_progress(WalkRun& run, std::string_view where) {
    if (!run.show_progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < run.next_status) return;
    run.next_status = now + std::chrono::milliseconds(100);
    std::string line = "flatten: " + counted(run.moved, "file", "files") + (run.dry_run ? " to move, " : " moved, ") +
                       counted(run.directories_done, "directory", "directories") + " done: ";
    const std::size_t width = platform::error_terminal_width();
    const std::size_t room = width > line.size() + 4 ? width - line.size() - 1 : 3;
    const std::string place = said(where);
    line += place.size() <= room ? place : "..." + place.substr(place.size() - (room - 3));
    show_status(line);
}

std::string run_summary(const WalkRun& run) {
    std::string summary = (run.dry_run ? "would move " : "moved ") + counted(run.moved, "file", "files") + " from " +
                          counted(run.directories_moved_from, "directory", "directories");
    if (run.failed != 0) summary += ", " + std::to_string(run.failed) + " failed";
    return summary;
}

}  // namespace flatten
