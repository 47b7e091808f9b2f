// The entry: the command line, the top-of-file-system guard, and the exit
// status.
//
//   flatten DIRECTORY              flatten it (one argument is always the directory)
//   flatten --dry-run DIRECTORY    print what a run would print; move nothing (also -n)
//   flatten --log FILE DIRECTORY   flatten it, writing a journal of the moves to FILE
//   flatten --undo FILE            move every file of the journal FILE back
//
// Exit status: 0 when every file was moved (or would be, or was moved back),
// 1 when something failed or the output could not be written, 2 for a wrong
// command line or a root that is the top of a file system, and 128 plus the
// signal's number when a signal stopped it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "flatten/flatten.h"
#include "flatten/journal.h"
#include "flatten/output.h"
#include "flatten/undo.h"
#include "platform/platform.h"

namespace {

constexpr int exit_success = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// The status of a run that did not succeed: a stop signal's, or a failure's.
int failed() {
    flatten::print("\n\n***Failed\n");
    if (const int signal_number = platform::caught_stop_signal(); signal_number != 0) return 128 + signal_number;
    return exit_failed;
}

int flatten_root(const cli::Options& options) {
    const std::string& root = options.directory;
    const platform::Directory root_directory = platform::open_root(root);
    // Flattening "/" or a whole drive would pour every file of the machine
    // into one folder: no one means that, and no option allows it.
    if (root_directory && platform::is_top_of_file_system(*root_directory, root)) {
        flatten::print("Refusing to flatten the top of a file system: ", root, "\n");
        return exit_usage;
    }
    flatten::WalkRun run{root_directory, options.mode == cli::Mode::dry_run, {}, nullptr, ""};
    platform::File journal;
    if (!options.journal.empty()) {
        // A journal is made before anything moves, and never replaces a file.
        const std::string full_root = platform::full_path(root);
        if (!full_root.empty()) journal = platform::create_new_file(options.journal);
        if (!journal || !platform::write_all(*journal, flatten::journal_header(full_root))) {
            flatten::print("Cannot create the journal ", options.journal, ": nothing was moved.\n");
            return exit_failed;
        }
        run.journal = journal.get();
        run.journal_path = options.journal;
    }
    platform::catch_stop_signals();
    bool ok = flatten::flatten_directory(flatten::WalkFrame{root, root, "", "", ""}, run, root_directory);
    // However the walk ended, short of a kill, the journal now tells of
    // every move it holds whether it was made.
    if (run.journal != nullptr && !flatten::write_journal(run, flatten::journal_end())) ok = false;
    return ok ? exit_success : failed();
}

int undo(const cli::Options& options) {
    std::string content;
    std::string error = "it cannot be read";
    std::optional<flatten::Journal> journal;
    if (platform::read_whole_file(options.journal, content)) journal = flatten::parse_journal(content, error);
    if (!journal) {
        flatten::print("Cannot undo from ", options.journal, ": ", error, ". Nothing was moved.\n");
        return exit_failed;
    }
    content = {};
    // A run that moved nothing leaves nothing to take back, root or none.
    const bool any_moved = std::any_of(journal->moves.begin(), journal->moves.end(),
                                       [](const flatten::JournalMove& move) { return move.fate != flatten::Fate::not_made; });
    if (!any_moved) return exit_success;
    const platform::Directory root = platform::open_root(journal->root);
    if (!root) {
        flatten::print("Cannot undo from ", options.journal, ": its root ", journal->root,
                       " is not there (was it moved or renamed?). Nothing was moved.\n");
        return exit_failed;
    }
    platform::catch_stop_signals();
    if (flatten::undo_journal(*journal, root)) return exit_success;
    return failed();
}

int run(int argc, char** argv) {
    const std::optional<cli::Options> options = cli::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    // An empty directory would read the top of the file system and move its
    // files into the working directory.
    if (!options) {
        flatten::print("Give directory path to flatten as argument.\n");
        return exit_usage;
    }
    return options->mode == cli::Mode::undo ? undo(*options) : flatten_root(*options);
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    const bool output_lost = std::fflush(stdout) != 0 || platform::output_lost();
    if (output_lost && status == exit_success) return exit_failed;
    return status;
}
