// The entry: the command line, the guards against the top of a file system
// and the other roots no one means, and the exit status.
//
//   flatten DIRECTORY              flatten it (one argument is always the directory)
//   flatten --dry-run DIRECTORY    print what a run would print; move nothing (also -n)
//   flatten --log FILE DIRECTORY   flatten it, writing a journal of the moves to FILE
//   flatten --undo FILE [DIR]      move every file of the journal FILE back (into DIR, the root moved;
//                                  with --dry-run, print what undo would print; move nothing)
//   flatten --help, flatten --version (when no directory has that name)
//   with -v (--verbose), each line printed is the move: FROM -> TO
//
// Started in a console of its own (from Explorer, on Windows), a run or an
// undo that would move files asks first, as with --ask, and the window waits
// for a key before it closes; with no argument, it says how to use it.
//
// Exit status: 0 when every file was moved (or would be, or was moved back),
// 1 when something failed or the output could not be written, 2 for a wrong
// command line or a root no one means (the top of a file system, a home, a
// folder that holds homes, a system directory, a folder that holds the
// program), and 128 plus the signal's number when a signal stopped it.
#include <algorithm>
#include <memory>
#include <optional>
#include <cstdint>
#include <string_view>
#include <utility>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "flatten/flatten.h"
#include "flatten/preview_file_system.h"
#include "flatten/history.h"
#include "flatten/journal.h"
#include "flatten/output.h"
#include "flatten/progress.h"
#include "flatten/undo.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protected_roots.h"
#include "platform/root_record.h"
#include "platform/signals.h"
#include "platform/state.h"
#include "platform/terminal.h"
#include "platform/tree_changes.h"

namespace {

constexpr int exit_success = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// --ask: a person answers on the terminal, and reads the summaries there
// whatever standard error is.
bool asked_first = false;

// The status of a run that did not succeed: a stop signal's, said with what
// became of the files, or a failure's.
int failed(std::string_view stop_note) {
    flatten::print_message("\n\n***Failed\n");
    const int signal_number = platform::caught_stop_signal();
    if (signal_number == 0) return exit_failed;
    flatten::say("stopped by ", platform::signal_name(signal_number), ": ", stop_note);
    return 128 + signal_number;
}

// What a lone argument that names no directory may have meant, when it is
// spelled like an option; empty otherwise.
std::string hint_for(const std::string& argument) {
    const std::pair<std::string_view, std::string_view> hints[] = {
        {"--undo-last", "to take the last run back: flatten --undo-last"},
        {"--history", "to list the runs kept: flatten --history"},
        {"--ask", "to be asked before anything moves: flatten --ask DIRECTORY"},
        {"--no-log", "to keep no journal: flatten --no-log DIRECTORY"},
        {"--auto-log", "to keep the journal in the journal folder: flatten --auto-log DIRECTORY"},
        {"--undo", "to take a run back: flatten --undo FILE"},
        {"--log", "to keep a journal: flatten --log FILE DIRECTORY"},
        {"--dry-run", "to preview a run: flatten --dry-run DIRECTORY"},
        {"-n", "to preview a run: flatten --dry-run DIRECTORY"},
        {"--keep-going", "to go on past failures: flatten --keep-going DIRECTORY"},
        {"-k", "to go on past failures: flatten --keep-going DIRECTORY"},
        {"--null", "for NUL-ended output: flatten --null DIRECTORY"},
        {"-0", "for NUL-ended output: flatten --null DIRECTORY"},
        {"--verbose", "to see where each file came from: flatten --verbose DIRECTORY"},
        {"-v", "to see where each file came from: flatten --verbose DIRECTORY"},
        {"--prune", "to remove the emptied directories: flatten --prune DIRECTORY"},
        {"--path-names", "to keep directory names: flatten --path-names DIRECTORY"},
        {"--keep-both", "to number a file whose new name is taken: flatten --keep-both DIRECTORY"},
        {"--exclude", "to leave some entries where they are: flatten --exclude PATTERN DIRECTORY"},
        {"--keep-levels", "to flatten below the first levels: flatten --keep-levels N DIRECTORY"},
        {"--", "options go with a directory: flatten [OPTION]... -- DIRECTORY"},
    };
    for (const auto& [option, hint] : hints) {
        if (argument == option || (argument.starts_with(option) && argument[option.size()] == '=')) {
            return std::string(hint);
        }
    }
    return argument.starts_with('-') ? "options go with a directory: flatten [OPTION]... DIRECTORY" : "";
}

// The folder a file named by `path` is in, as the user spelled it. A
// drive's top keeps its separator: "C:" alone is the drive's working folder.
std::string folder_of(const std::string& path) {
    const std::size_t last = path.find_last_of(platform::native_style().root_endings);
    if (last == std::string::npos) return ".";
    const bool drive = platform::native_style().separator == '\\' && last == 2 && path[1] == ':';
    const bool top = last == 0 || drive;
    return path.substr(0, top ? last + 1 : last);
}

// The journal of a run, made before anything moves: it never replaces a
// file, and names the root by a full path that leads to the directory the
// run opened, and by what that directory is, so that undo finds it from any
// working folder and never takes another directory for it. Empty, with the
// reason printed, when it cannot be made. `length` is what it holds then.
// A kept journal comes made, as `made`.
// A root that could not be opened (`opened` null) moves nothing: its
// journal names it by its full path, and by no identity.
platform::File create_journal(const std::string& path, const std::string& root, const platform::DirectoryState* opened,
                              std::uint64_t& length, platform::File made = {}) {
    std::string full_root = opened != nullptr ? "" : platform::full_root_path(root);
    platform::FileIdentity identity;
    std::string kind = "unknown";
    bool changed = false;
    const bool recorded = opened != nullptr ? platform::read_root_record(*opened, root, full_root, identity, kind, changed)
                                            : !full_root.empty();
    std::string reason = changed ? "the way to the directory to flatten changed as the run began" : "";
    if (!recorded && reason.empty()) reason = platform::last_error();
    const std::string header = recorded ? flatten::journal_header(full_root, identity, kind) : "";
    length = header.size();
    platform::File journal = std::move(made);
    if (!journal && recorded) journal = platform::create_new_file(path);
    if (journal && recorded && platform::write_all(*journal, header)) return journal;
    if (reason.empty()) reason = platform::last_error();
    // Made but not written: no journal, and the name stays free.
    if (journal) {
        journal.reset();
        platform::remove_unless_held(path);
    }
    flatten::print_message("Cannot create the journal " + flatten::shown(path) + ": " + reason +
                           ". Nothing was moved.\n");
    return platform::File{};
}

// The last name of a path: what a folder is called, wherever it is.
// "." and ".." are read by their place in the path ("/a/b/.." is called
// "a"), so that a run on "." keeps a journal named after its folder.
std::string last_name(const std::string& path) {
    const std::string full = platform::full_path(path);
    const std::string_view separators = platform::native_style().root_endings;
    std::vector<std::string_view> names;
    for (std::size_t start = 0; start <= full.size();) {
        std::size_t end = full.find_first_of(separators, start);
        if (end == std::string::npos) end = full.size();
        const std::string_view name = std::string_view(full).substr(start, end - start);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    return names.empty() ? full : std::string(names.back());
}

// Whether the folder `path`, which may not be there yet, is or would be
// below the root: the nearest folder of its path that is there is the root
// or lies below it. Made first, it would be below the root whatever the
// answer.
bool would_lie_below(const std::string& path, const platform::DirectoryState& root, const std::string& root_path) {
    std::string there = path;
    while (!platform::is_directory(there)) {
        const std::string above = folder_of(there);
        if (above == there) return false;
        there = above;
    }
    platform::FileIdentity here;
    platform::FileIdentity top;
    const bool is_root = platform::directory_identity(there, here) && platform::directory_identity(root_path, top) &&
                         here.device == top.device && here.inode == top.inode;
    return (is_root && there != path) || platform::lies_below(there, root);
}

// What the open root is when it is one no run flattens (the top of a file
// system, a home, a folder of homes, a system directory, a folder that holds
// this program): said as "a system directory"; empty when it is none.
// `kind` is what it is, for the way round.
std::string refused_root(const platform::DirectoryState& root_directory, const std::string& root,
                         std::optional<platform::ProtectedKind>& kind) {
    kind.reset();
    if (platform::is_top_of_file_system(root_directory, root)) return "the top of a file system";
    kind = platform::protected_kind_of(root_directory);
    if (!kind) return "";
    switch (*kind) {
        case platform::ProtectedKind::home:
            return "a home directory";
        case platform::ProtectedKind::homes:
            return "a folder that holds home directories";
        case platform::ProtectedKind::system:
            return "a system directory";
        case platform::ProtectedKind::program:
            break;
    }
    return "a folder that holds this program";
}

// Whether the open root is a home, a folder that holds homes, a system
// directory or a folder that holds this program, which a slip reaches (a
// variable that came out empty or wrong, a script run as root, the folder
// the program was unpacked in) and no one means: said, as the top of a file
// system is, with what to do instead. No option allows it either.
bool refused_as_protected(const platform::DirectoryState& root_directory, const std::string& root) {
    std::optional<platform::ProtectedKind> refused;
    const std::string what = refused_root(root_directory, root, refused);
    if (what.empty()) return false;
    flatten::print_message("Refusing to flatten " + what + ": " + flatten::shown(root) + "\n");
    // Said alone: there is no folder of its own to flatten instead.
    if (!refused) return true;
    std::string_view inside = root;
    const std::string_view separators = platform::native_style().root_endings;
    while (inside.size() > 1 && separators.find(inside.back()) != std::string_view::npos) inside.remove_suffix(1);
    // Each home in a folder of homes is refused too: the way round is a
    // folder inside one of them. The program, moved, would no longer start
    // where it was installed: the way round is a folder beside it.
    const std::string below = *refused == platform::ProtectedKind::homes
                                  ? "USER" + std::string(1, platform::native_style().separator) + "FOLDER"
                                  : "FOLDER";
    const std::string instead = *refused == platform::ProtectedKind::program
                                    ? "flatten a folder inside it that does not hold the program instead: flatten "
                                    : "flatten a folder inside it instead: flatten ";
    flatten::say(instead, flatten::said(std::string(inside) + platform::native_style().separator + below));
    return true;
}

// What a stopped run leaves, and what to do next. Another run gives the
// files still to move the names this one would have given (--prune keeps
// every directory that holds a number they depend on); a journal is never
// written over, so the next run needs a new one (a journal kept in the
// journal folder is new each run), and a kept one takes this run back.
std::string stop_note(const flatten::WalkRun& run, bool kept) {
    const std::string files = flatten::counted(run.progress.tally.moved, "file", "files");
    if (run.options.dry_run) return "the preview stopped after " + files + "; nothing was moved";
    if (kept && run.journal.file != nullptr) {
        return files + " moved, the rest stay where they are; run again to go on, or take them back with "
                       "flatten --undo-last";
    }
    return files + " moved, the rest stay where they are; run again" +
           (run.journal.file != nullptr ? ", with a new journal," : "") + " to go on";
}

// A preview made before a question (--ask): it prints no path, says its
// summary whoever watches, ends without the failure banner, and leaves its
// tally in `tally`.
struct Asking {
    flatten::RunTally tally{};
    std::optional<platform::FileIdentity> opened{};  // the root the preview opened
};

// `expected`, for the run after a question: the root the preview opened.
int flatten_root(const cli::Options& options, Asking* asking = nullptr,
                 const platform::FileIdentity* expected = nullptr) {
    const std::string& root = options.directory;
    const platform::Directory root_directory = platform::open_root(root);
    // Flattening "/" or a whole drive would pour every file of the machine
    // into one folder: no one means that, and no option allows it.
    if (root_directory && refused_as_protected(*root_directory, root)) return exit_usage;
    // The run after a question acts on the directory asked about, or on
    // none: a link or a folder on the way may have changed meanwhile.
    platform::FileIdentity opened;
    const bool known = (asking != nullptr || expected != nullptr) && root_directory &&
                       platform::identity_of(*root_directory, opened);
    if (asking != nullptr && known) asking->opened = opened;
    if (expected != nullptr && (!known || opened.device != expected->device || opened.inode != expected->inode)) {
        flatten::print_message("Cannot flatten " + flatten::shown(root) +
                               ": it is no longer the directory asked about (a link or a folder on its way "
                               "changed while the question waited). Nothing was moved.\n");
        return exit_failed;
    }
    // Said by the scan of the root, which fails.
    const std::string unopened_reason = root_directory ? "" : platform::last_error();
    // Someone watches standard error while the output goes elsewhere; a
    // preview before a question holds its paths back.
    const bool watched = platform::error_is_terminal();
    const bool summarised = watched || asked_first;
    const std::unique_ptr<flatten::FileSystem> files = options.mode == cli::Mode::dry_run
                                                           ? flatten::preview_file_system(root)
                                                           : flatten::real_file_system();
    flatten::WalkRun run{.root = root_directory,
                         .files = *files,
                         .root_path = root,
                         .options = {.dry_run = options.mode == cli::Mode::dry_run,
                                     .keep_going = options.keep_going,
                                     .path_names = options.path_names,
                                     .prune = options.prune,
                                     .show_progress = watched && (!platform::output_is_terminal() || asking != nullptr),
                                     .keep_both = options.keep_both,
                                     .excludes = options.excludes,
                                     .keep_levels = options.keep_levels}};
    run.at.unopened_reason = unopened_reason;
    platform::File journal;
    // Every run a person starts keeps a journal, so that a slip can be taken
    // back; a script asks for one, and anyone may do without. A person is
    // told by the terminal the process has, whatever its output is
    // redirected to ("| tee log", "2>&1 | less").
    const bool keeps = options.journal.empty() && !options.no_log && root_directory &&
                       (options.auto_log || watched || platform::terminal_can_answer());
    const bool kept = keeps && options.mode == cli::Mode::flatten;
    std::string kept_folder;
    const auto cannot_keep = [&](const std::string& folder, const std::string& reason) {
        flatten::print_message("Cannot keep a journal in " + flatten::shown(folder) + ": " + flatten::shown(reason) +
                               ". Nothing was moved.\n");
        // A run that asks keeps a journal.
        if (asking != nullptr) {
            flatten::say("keep the journal elsewhere: flatten --ask --log FILE DIRECTORY");
        } else {
            flatten::say("to run without a journal: flatten --no-log DIRECTORY; or keep it elsewhere: "
                         "flatten --log FILE DIRECTORY");
        }
        return exit_failed;
    };
    // A preview keeps none, but foresees a folder the run would refuse.
    if (keeps) {
        std::string reason;
        kept_folder = flatten::journal_folder(reason);
        if (!kept_folder.empty() && would_lie_below(kept_folder, *root_directory, root)) {
            flatten::print_message("Cannot create the journal in " + flatten::shown(kept_folder) +
                                   ": it would be below the directory to flatten, and moved with its files. "
                                   "Nothing was moved.\n");
            flatten::say("keep the journal outside it (--log FILE), or run without one (--no-log)");
            return exit_usage;
        }
        if (!kept_folder.empty()) {
            kept ? flatten::make_journal_folder(kept_folder, reason)
                 : flatten::could_keep_journals_in(kept_folder, reason);
        }
        if (!reason.empty()) return cannot_keep(kept_folder.empty() ? "the journal folder" : kept_folder, reason);
        if (!kept) kept_folder.clear();
    }
    const std::string journal_path = kept ? kept_folder + platform::native_style().separator : options.journal;
    if (!journal_path.empty()) {
        // The run would move it into the root, and undo could not find it.
        // Where the system takes it: on Windows "Z:j" is in drive Z's
        // working folder, whatever this one is.
        const std::string full = platform::full_path(journal_path);
        if (root_directory && platform::lies_below(folder_of(full.empty() ? journal_path : full), *root_directory)) {
            flatten::print_message("Cannot create the journal " + flatten::shown(journal_path) +
                                   ": it would be below the directory to flatten, and moved with its files. "
                                   "Nothing was moved.\n");
            flatten::say("keep the journal in the directory itself, or outside it");
            return exit_usage;
        }
    }
    // The preview before a question foresees where the journal goes, and
    // makes none; a journal is never written over.
    if (!kept && !journal_path.empty() && asking != nullptr && platform::name_is_taken(journal_path)) {
        flatten::print_message("Cannot create the journal " + flatten::shown(journal_path) +
                               ": the name is taken. Nothing was moved.\n");
        flatten::say("a journal is never written over: name a new file");
        return exit_failed;
    }
    if (!journal_path.empty() && options.mode == cli::Mode::flatten) {
        std::string path = options.journal;
        // A folder that is there but takes no file is said as the preview
        // says it.
        if (kept) {
            journal = flatten::create_kept_journal(kept_folder, last_name(root), path);
            if (!journal) return cannot_keep(kept_folder, platform::last_error());
        }
        journal = create_journal(path, root, root_directory.get(), run.journal.length, std::move(journal));
        if (!journal) return exit_failed;
        // Undo, and the trim of the journal folder, leave it while it is
        // written.
        platform::hold_file(*journal);
        run.journal.file = journal.get();
        run.journal.path = path;
        run.journal.known = platform::file_identity(*journal, run.journal.identity);
    }
    platform::catch_stop_signals();
    // What was refused before the walk stays where it goes without a
    // question.
    if (asking != nullptr) flatten::hold_paths_back(true);
    bool ok = flatten::flatten_tree(run);
    flatten::hold_paths_back(false);
    if (run.journal.file != nullptr && !run.journal.broken && !flatten::close_journal(run.journal)) ok = false;
    flatten::clear_status();
    // A kept journal of a run that changed nothing would only stand in the
    // way of the run before it.
    const bool changed = run.progress.tally.moved != 0 || run.progress.tally.directories_removed != 0;
    if (kept && !changed && !run.journal.broken && run.journal.file != nullptr) {
        journal.reset();
        run.journal.file = nullptr;
        platform::remove_unless_held(run.journal.path);
    }
    // A journal kept makes the oldest beyond the folder's bound go.
    if (kept && run.journal.file != nullptr) {
        flatten::trim_journal_folder(kept_folder, run.journal.path.substr(kept_folder.size() + 1));
    }
    if (summarised && root_directory) {
        std::string summary = flatten::run_summary(run.progress.tally, run.options);
        if (kept && run.journal.file != nullptr) {
            summary += "; journal " + flatten::said(run.journal.path) + " (flatten --undo-last takes it back)";
        }
        flatten::say(summary);
    }
    if (asking != nullptr) {
        asking->tally = run.progress.tally;
        if (ok || platform::caught_stop_signal() == 0) return ok ? exit_success : exit_failed;
    }
    if (ok) return exit_success;
    if (!root_directory && options.lone_argument) {
        if (const std::string hint = hint_for(root); !hint.empty()) {
            flatten::say("no directory named ", flatten::said(root), "; ", hint);
        }
    }
    return failed(stop_note(run, kept));
}

// Nothing when the person says yes to `question`; else the exit status of
// a "no" (anything but y or yes), a terminal that closed, or a stop signal
// (Ctrl-C) while asking, with nothing moved.
std::optional<int> refusal(const std::string& question) {
    const std::optional<std::string> answer = platform::ask_on_terminal(question);
    std::string word;
    if (answer) {
        for (const char c : *answer) {
            if (c != ' ' && c != '\t' && c != '\r') word += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
    }
    if (word == "y" || word == "yes") return std::nullopt;
    if (const int signal_number = platform::caught_stop_signal(); signal_number != 0) {
        flatten::say("stopped by ", platform::signal_name(signal_number), ": nothing was moved");
        return 128 + signal_number;
    }
    flatten::say(answer ? "not answered yes: nothing was moved" : "no answer: nothing was moved");
    return exit_failed;
}

// --ask: the preview, with no path printed, its summary and every problem
// on standard error; then the question, and the run on yes, keeping its
// journal. Nothing to move asks nothing.
int flatten_asked(cli::Options options) {
    if (options.journal.empty()) options.auto_log = true;
    cli::Options preview = options;
    preview.mode = cli::Mode::dry_run;
    Asking asking;
    const int previewed = flatten_root(preview, &asking);
    const flatten::RunTally& tally = asking.tally;
    if (previewed != exit_success && previewed != exit_failed) return previewed;
    if (tally.moved == 0 && tally.directories_removed == 0) {
        // A preview stopped before the walk (its journal folder, say) has
        // said why.
        if (tally.failed == 0 && previewed == exit_success) {
            flatten::say("nothing to move in ", flatten::said(options.directory));
        }
        return previewed;
    }
    if (previewed == exit_failed) {
        flatten::say(options.keep_going ? "the run would go on past the problems above"
                                        : "the run would stop at the problem above, with the files before it moved");
    }
    std::string question = "Flatten " + flatten::said(options.directory) + ": move " +
                           flatten::counted(tally.moved, "file", "files") + " from " +
                           flatten::counted(tally.directories_moved_from, "folder", "folders");
    if (tally.directories_removed != 0) {
        question += " and remove " + flatten::counted(tally.directories_removed, "emptied folder", "emptied folders");
    }
    if (const std::optional<int> status = refusal(question + "? [y/N] ")) return *status;
    if (!asking.opened) return exit_failed;
    return flatten_root(options, nullptr, &*asking.opened);
}

// Says why a journal is not taken back; the status that goes with it.
int cannot_undo_from(const std::string& path, const std::string& error) {
    flatten::print_message("Cannot undo from " + flatten::shown(path) + ": " + flatten::shown(error) +
                           ". Nothing was moved.\n");
    return exit_failed;
}

// The bytes of a journal to take back, as they are now: those checked are
// those acted on, whatever becomes of the file. Empty, with `error`, for one
// that cannot be read or that a run still writes (what it has not yet
// recorded would stay moved); asked before the bytes are taken, so that
// they are never those of a run that ended meanwhile.
platform::MappedFile take_journal(const std::string& path, std::string& error) {
    if (platform::is_held(path)) {
        error = "a run is still writing it; take it back once that run has ended";
        return {};
    }
    platform::MappedFile content = platform::snapshot_file(path);
    if (!content) error = "it cannot be read: " + platform::last_error();
    return content;
}

// Takes back the run of the journal at `journal_file`; into `moved_to`,
// where the root was moved, when not empty.
// `all_taken_back` tells whether every whole record was: a journal cut
// short still ends in a failure, but there is nothing more to take back.
// With `asking`, a preview made before a question, as for a run. With
// `taken`, the journal's bytes as take_journal took them before. The root
// opened is left in `opened`; with `expected` (the undo after a question),
// it must be the root its preview opened.
int undo(const std::string& journal_file, const std::string& moved_to, bool dry_run, bool& all_taken_back,
         bool last = false, flatten::UndoTally* asking = nullptr, const platform::MappedFileState* taken = nullptr,
         platform::FileIdentity* opened = nullptr, const platform::FileIdentity* expected = nullptr) {
    all_taken_back = false;
    cli::Options options;
    options.directory = moved_to;
    options.journal = journal_file;
    const std::string journal_path = flatten::shown(options.journal);
    std::string error;
    std::optional<flatten::Journal> journal;
    platform::MappedFile own;
    if (taken == nullptr) {
        own = take_journal(options.journal, error);
        taken = own.get();
    }
    if (taken != nullptr) {
        // The check of every record reads the journal once through: what it
        // has read is let go until needed.
        journal = flatten::parse_journal(platform::mapped_bytes(*taken), error, platform::native_style(),
                                         [&](std::size_t read) { platform::release_mapped(*taken, 0, read); });
    }
    if (!journal) return cannot_undo_from(options.journal, error);
    // A kill or a full disk in the middle of a write: every whole record is
    // taken back, and the cut one held no move made.
    const auto said_cut = [&] {
        if (!journal->cut) return;
        flatten::say("the journal ", flatten::said(options.journal),
                     " ends in the middle of a record (the run was killed, or its disk was full): every whole "
                     "record ", dry_run ? "would be" : "was",
                     " taken back; the cut one recorded no move made, since no move follows a write "
                     "that did not complete");
    };
    // A run that moved and removed nothing leaves nothing to take back, root
    // or none.
    const bool any_moved = std::any_of(journal->moves.begin(), journal->moves.end(),
                                       [](const flatten::JournalMove& move) { return move.fate != flatten::Fate::not_made; });
    if (!any_moved && journal->removals.empty()) {
        all_taken_back = true;
        if (!journal->cut) return exit_success;
        said_cut();
        return failed("");
    }
    // A root moved elsewhere: the run is taken back there, if the files it
    // moved are there.
    const bool moved_root = !options.directory.empty();
    const std::string root_name = moved_root ? last_name(options.directory) : "";
    const platform::Directory root = platform::open_root(moved_root ? options.directory : journal->root);
    if (!root) {
        flatten::print_message("Cannot undo from " + journal_path + ": its root " +
                               flatten::shown(moved_root ? options.directory : journal->root) +
                               " is not there (was it moved or renamed?). Nothing was moved.\n");
        if (!moved_root) {
            flatten::say("if the root was moved, name where it is: ",
                         last ? "flatten --undo-last DIRECTORY"
                              : "flatten --undo " + flatten::said(journal_file) + " DIRECTORY");
        }
        return exit_failed;
    }
    // Never into a directory no run flattens, whatever the journal says.
    std::optional<platform::ProtectedKind> kind;
    if (const std::string what = refused_root(*root, moved_root ? options.directory : journal->root, kind);
        !what.empty()) {
        flatten::print_message("Cannot undo from " + journal_path + ": its root " +
                               flatten::shown(moved_root ? options.directory : journal->root) + " is " + what +
                               ", which no run flattens. Nothing was moved.\n");
        return exit_usage;
    }
    // --undo-last DIRECTORY finds the run again by what its root is.
    const std::string elsewhere = "if the run's root is elsewhere now, name it: " +
                                  (last ? std::string("flatten --undo-last DIRECTORY")
                                        : "flatten --undo " + flatten::said(journal_file) + " DIRECTORY");
    platform::FileIdentity here;
    const bool known = platform::identity_of(*root, here);
    const auto is = [&](const platform::FileIdentity& other) {
        return known && here.device == other.device && here.inode == other.inode;
    };
    // Where the file system may number the root anew (FAT, FUSE), the
    // run's files found in it tell it, below.
    if (!moved_root && journal->root_record.known && flatten::identity_lasts(journal->root_record.kind) &&
        !is(journal->root_record.identity)) {
        flatten::print_message("Cannot undo from " + journal_path + ": its root " + flatten::shown(journal->root) +
                               " is now another directory than the one the run flattened (was the root moved, or a "
                               "link on its way changed?). Nothing was moved.\n");
        flatten::say(elsewhere);
        return exit_failed;
    }
    if (expected != nullptr && !is(*expected)) {
        flatten::print_message("Cannot undo from " + journal_path + ": its root " +
                               flatten::shown(moved_root ? options.directory : journal->root) +
                               (!(asked_first && asking == nullptr)
                                    ? " is no longer the directory named (a link or a folder on its way changed "
                                      "meanwhile). Nothing was moved.\n"
                                    : " is no longer the directory asked about (a link or a folder on its way changed "
                                      "while the question waited). Nothing was moved.\n"));
        return exit_failed;
    }
    if (opened != nullptr && known) *opened = here;
    // An empty mount point, or a folder of the same name: undo would only
    // make the run's directories there.
    if (!moved_root && !flatten::finds_a_file_of(*journal, *root, journal->root)) {
        flatten::print_message("Cannot undo from " + journal_path + ": none of the files the run moved is in its root " +
                               flatten::shown(journal->root) + ", under its new name or back where it was. "
                               "Nothing was moved.\n");
        flatten::say(elsewhere);
        return exit_failed;
    }
    if (moved_root) {
        const bool recognised = flatten::is_root_of(*journal, *root, root_name);
        journal->root = options.directory;
        if (!recognised) {
            flatten::print_message("Cannot undo from " + journal_path + " into " + flatten::shown(journal->root) +
                                   ": it holds none of the files the run moved. Nothing was moved.\n");
            return exit_failed;
        }
    }
    platform::catch_stop_signals();
    const bool watched = platform::error_is_terminal();
    const flatten::UndoOptions undo_options{
        .dry_run = dry_run, .show_progress = watched && (!platform::output_is_terminal() || asking != nullptr)};
    flatten::UndoTally tally;
    if (asking != nullptr) flatten::hold_paths_back(true);
    const std::unique_ptr<flatten::FileSystem> files =
        dry_run ? flatten::preview_file_system(journal->root) : flatten::real_file_system();
    const bool ok = flatten::undo_journal(*journal, root, *files, undo_options, tally, taken);
    flatten::hold_paths_back(false);
    flatten::clear_status();
    if (watched || asking != nullptr || asked_first) flatten::say(flatten::undo_summary(tally, dry_run));
    said_cut();
    all_taken_back = ok;
    if (asking != nullptr) {
        *asking = tally;
        if (platform::caught_stop_signal() == 0) return ok && !journal->cut ? exit_success : exit_failed;
    }
    if (ok && !journal->cut) return exit_success;
    return failed("the rest of the journal is not taken back; run the undo again to go on");
}

// A journal of the journal folder whose run was taken back is marked so,
// and the next --undo-last goes one run further back.
int mark_if_kept(int status, bool all_taken_back, const std::string& journal_file, bool dry_run) {
    if (!all_taken_back || dry_run) return status;
    std::string reason;
    const std::string folder = flatten::journal_folder(reason);
    if (folder.empty() || !flatten::in_journal_folder(journal_file, folder)) return status;
    std::string marked;
    if (flatten::mark_taken_back(journal_file, marked)) return status;
    flatten::say("cannot mark the journal ", flatten::said(journal_file), " as taken back (",
                 platform::last_error(), "): the next --undo-last would try it again; rename it to ",
                 flatten::said(marked));
    return status == exit_success ? exit_failed : status;
}

// --ask, for an undo: its preview and summary, then the question about
// `what`, and the undo on yes. `declined` tells whether the person said
// anything but yes, so that nothing was tried.
// `chosen`, when given: the root --undo-last chose the run by.
int undo_asked(const std::string& journal_file, const std::string& moved_to, bool& all_taken_back, bool& declined,
               bool last, const std::string& what, const platform::MappedFileState* taken = nullptr,
               const platform::FileIdentity* chosen = nullptr) {
    // What is asked about is what is done: one reading of the journal for
    // the preview and the undo.
    platform::MappedFile own;
    if (taken == nullptr) {
        std::string error;
        own = take_journal(journal_file, error);
        if (!own) return cannot_undo_from(journal_file, error);
        taken = own.get();
    }
    flatten::UndoTally tally;
    platform::FileIdentity opened;
    const int previewed = undo(journal_file, moved_to, true, all_taken_back, last, &tally, taken, &opened, chosen);
    all_taken_back = false;
    if (previewed != exit_success && previewed != exit_failed) return previewed;
    if (tally.moved_back == 0 && tally.directories_made == 0) return previewed;
    if (previewed == exit_failed) {
        flatten::say("the undo would leave what is said above as it is, and take back the rest");
    }
    std::string question = "Take back " + what + ": move " + flatten::counted(tally.moved_back, "file", "files") + " back";
    if (tally.directories_made != 0) {
        question += " and make " + flatten::counted(tally.directories_made, "folder", "folders") + " again";
    }
    if (const std::optional<int> status = refusal(question + "? [y/N] ")) {
        declined = true;
        return *status;
    }
    return undo(journal_file, moved_to, false, all_taken_back, last, nullptr, taken, nullptr, &opened);
}

int undo(const cli::Options& options) {
    const bool dry_run = options.mode == cli::Mode::undo_dry_run;
    bool all_taken_back = false;
    bool declined = false;
    const int status =
        options.ask ? undo_asked(options.journal, options.directory, all_taken_back, declined, false,
                                 "the run of the journal " + flatten::said(options.journal))
                    : undo(options.journal, options.directory, dry_run, all_taken_back);
    return mark_if_kept(status, all_taken_back, options.journal, dry_run);
}

// The journal folder, or a message and nothing when there is none.
std::optional<std::string> known_journal_folder(std::string_view what) {
    std::string reason;
    std::string folder = flatten::journal_folder(reason);
    if (!folder.empty()) return folder;
    flatten::print_message(std::string(what) + ": no journal folder: " + reason + ".\n");
    return std::nullopt;
}

// The journal folder, when only this user controls it; else a message
// ("Nothing was moved." after it when `moves`) and nothing.
std::optional<std::string> trusted_journal_folder(std::string_view what, bool moves) {
    std::optional<std::string> folder = known_journal_folder(what);
    if (!folder) return folder;
    const std::string distrust = flatten::journal_folder_distrust(*folder);
    if (distrust.empty()) return folder;
    flatten::print_message("Cannot use the journal folder " + flatten::shown(*folder) + ": " +
                           flatten::shown(distrust) + (moves ? ". Nothing was moved.\n" : ".\n"));
    return std::nullopt;
}

// The journals of the folder, newest first, each read; false, with the
// message said, when the folder cannot be listed (a folder not made yet
// holds none).
bool read_kept_runs(const std::string& folder, std::vector<flatten::KeptRun>& runs, bool& missing) {
    std::vector<flatten::KeptJournal> journals;
    missing = false;
    if (!flatten::kept_journals(folder, journals)) {
        missing = platform::last_error_is_missing();
        if (missing) return true;
        flatten::print_message("Cannot read the journal folder " + flatten::shown(folder) + ": " +
                               platform::last_error() + ". Nothing was moved.\n");
        return false;
    }
    for (flatten::KeptJournal& kept : journals) runs.push_back(flatten::read_kept_run(std::move(kept)));
    return true;
}

// Says why --undo-last DIRECTORY found no directory there: a later run
// that removed it is named, to be taken back first.
int no_directory_to_take_back(const cli::Options& options, const std::vector<flatten::KeptRun>& runs) {
    const std::string error = platform::last_error();
    flatten::print_message("Cannot take back the last run on " + flatten::shown(options.directory) + ": " + error +
                           ". Nothing was moved.\n");
    if (platform::is_directory(options.directory)) return exit_failed;
    // Where it was: in its folder, which is there, resolved as a run's root is.
    std::string where = platform::resolved_directory(folder_of(platform::full_path(options.directory)));
    if (!where.empty()) {
        if (where.back() != platform::native_style().separator) where += platform::native_style().separator;
        where += last_name(options.directory);
        if (const std::optional<std::size_t> later = flatten::run_that_removed(runs, where)) {
            const std::string root = runs[*later].journal->root;
            flatten::say("a later run on ", flatten::said(root), " removed it: take that back first (flatten "
                         "--undo-last ", flatten::said(root), ")");
            return exit_failed;
        }
    }
    flatten::say("to take back the run of a journal FILE: flatten --undo FILE");
    return exit_failed;
}

// --undo-last [DIRECTORY]: the newest run not yet taken back (on that
// directory, by what it is, however spelled; or moved there) is taken back.
// A journal that cannot be read stops it: the runs before it may depend on
// it being taken back first.
int undo_last(const cli::Options& options) {
    const bool dry_run = options.mode == cli::Mode::undo_last_dry_run;
    const std::optional<std::string> folder = trusted_journal_folder("Nothing to take back", true);
    if (!folder) return exit_failed;
    std::vector<flatten::KeptRun> runs;
    bool missing = false;
    if (!read_kept_runs(*folder, runs, missing)) return exit_failed;
    const bool any_root = options.directory.empty();
    platform::Directory there;
    std::optional<platform::FileIdentity> wanted;
    if (!any_root) {
        there = platform::open_root(options.directory);
        platform::FileIdentity identity;
        if (!there || !platform::identity_of(*there, identity)) return no_directory_to_take_back(options, runs);
        wanted = identity;
    }
    const std::unique_ptr<flatten::RunFinder> finder = flatten::system_run_finder(there.get(), options.directory);
    const flatten::RunChoice choice = flatten::choose_run(runs, wanted, *finder);
    there.reset();
    switch (choice.outcome) {
        case flatten::RunChoice::Outcome::blocked: {
            const flatten::KeptRun& run = runs[choice.chosen];
            const std::string error =
                run.held ? "a run is still writing it; take it back once that run has ended" : run.error;
            flatten::print_message("Cannot undo from " + flatten::shown(run.kept.path) + ": " + flatten::shown(error) +
                                   ". Nothing was moved.\n");
            // What is no journal at all can only be moved out of the way.
            const bool a_journal =
                run.content && platform::mapped_bytes(*run.content).starts_with("flatten journal ");
            if (!run.held && a_journal) {
                flatten::say("the runs before it are not taken back while it stands: take it back with --undo "
                             "FILE, or move it out of ", flatten::said(*folder));
            } else if (!run.held) {
                flatten::say("the runs before it are not taken back while it stands: move it out of ",
                             flatten::said(*folder));
            }
            return exit_failed;
        }
        case flatten::RunChoice::Outcome::later: {
            const std::string root = runs[choice.chosen].journal->root;
            flatten::print_message("Cannot take back the last run on " + flatten::shown(options.directory) +
                                   ": a later run moved files out of it. Nothing was moved.\n");
            flatten::say("a later run on ", flatten::said(root), " reached into it: take that back first (flatten "
                         "--undo-last ", flatten::said(root), ")");
            return exit_failed;
        }
        case flatten::RunChoice::Outcome::several: {
            flatten::print_message("Cannot tell which run to take back into " + flatten::shown(options.directory) +
                                   ": it holds every file of " + std::to_string(choice.candidates.size()) +
                                   " runs whose roots are gone. Nothing was moved.\n");
            for (const std::size_t at : choice.candidates) {
                const flatten::KeptRun& run = runs[at];
                flatten::print_message(flatten::history_line(run.kept, &*run.journal, ""));
            }
            flatten::say("take one back by its journal: flatten --undo FILE ", flatten::said(options.directory));
            return exit_failed;
        }
        case flatten::RunChoice::Outcome::none: {
            const bool any_kept = std::any_of(runs.begin(), runs.end(),
                                              [](const flatten::KeptRun& run) { return !run.not_a_journal; });
            if (!any_root) {
                flatten::print_message("No run on " + flatten::shown(options.directory) + " to take back in " +
                                       flatten::shown(*folder) + ".\n");
            } else if (!any_kept) {
                flatten::print_message("No run to take back: no journal is kept in " + flatten::shown(*folder) + ".\n");
            } else {
                flatten::print_message("No run to take back: every journal kept in " + flatten::shown(*folder) +
                                       " is taken back.\n");
            }
            if (choice.moved_away) {
                flatten::say("a run whose root is no longer where it was, and whose files are not all there, is "
                             "taken back by its journal: flatten --undo FILE DIRECTORY (flatten --history lists them)");
            } else if (!any_kept) {
                flatten::say("a run keeps its journal there when it is started from a terminal, or with --auto-log; "
                             "a run with --log FILE is taken back by flatten --undo FILE");
            }
            return exit_failed;
        }
        case flatten::RunChoice::Outcome::chosen:
            break;
    }
    flatten::KeptRun& run = runs[choice.chosen];
    const std::string journal_file = run.kept.path;
    // Undo opens the root again, by its path: it must be the directory the
    // run was chosen by.
    const platform::FileIdentity* chosen_by = wanted ? &*wanted : nullptr;
    const std::string moved_to = choice.moved ? options.directory : "";
    const std::string run_of = "the run of " + flatten::local_time(run.kept.name.stamp) + " on " +
                               flatten::said(run.journal->root) +
                               (choice.moved ? ", moved to " + flatten::said(options.directory) : "");
    run.journal.reset();
    if (platform::error_is_terminal() || options.ask) {
        flatten::say(dry_run ? "would take back " : options.ask ? "to take back: " : "taking back ", run_of,
                     " (journal ", flatten::said(run.kept.path), ")");
    }
    bool all_taken_back = false;
    bool declined = false;
    // The bytes chosen by are the bytes taken back; let go before the
    // journal is marked (on Windows, held, it could not be renamed).
    const int status =
        options.ask ? undo_asked(run.kept.path, moved_to, all_taken_back, declined, true, run_of, run.content.get(),
                                 chosen_by)
                    : undo(run.kept.path, moved_to, dry_run, all_taken_back, true, nullptr, run.content.get(), nullptr,
                           chosen_by);
    runs.clear();
    // It stays the newest run not taken back: say how to go on, unless
    // the person chose not to.
    if (!all_taken_back && !dry_run && !declined && status == exit_failed) {
        flatten::say("this run stays the newest not taken back until its undo succeeds: mend what failed and "
                     "run flatten --undo-last again, or move ", flatten::said(journal_file), " out of ",
                     flatten::said(*folder), " to go on with the runs before it");
    }
    return mark_if_kept(status, all_taken_back, journal_file, dry_run);
}

// --history: the journals kept, newest first, one line each.
int history() {
    const std::optional<std::string> folder = trusted_journal_folder("No history", false);
    if (!folder) return exit_failed;
    std::vector<flatten::KeptJournal> journals;
    if (!flatten::kept_journals(*folder, journals)) {
        if (platform::last_error_is_missing()) {
            flatten::say("no run has kept a journal in ", flatten::said(*folder), " yet");
            return exit_success;
        }
        flatten::print_message("Cannot read the journal folder " + flatten::shown(*folder) + ": " +
                               platform::last_error() + "\n");
        return exit_failed;
    }
    if (journals.empty()) flatten::say("no run has kept a journal in ", flatten::said(*folder), " yet");
    for (flatten::KeptJournal& kept : journals) {
        const flatten::KeptRun run = flatten::read_kept_run(std::move(kept));
        const std::string error = run.held ? "a run is still writing it" : run.error;
        flatten::print(flatten::history_line(run.kept, run.held || !run.journal ? nullptr : &*run.journal, error));
    }
    return exit_success;
}

const char* const help_text =
    "Usage: flatten DIRECTORY\n"
    "       flatten --dry-run DIRECTORY\n"
    "       flatten --log FILE DIRECTORY\n"
    "       flatten [--dry-run] --undo FILE [DIRECTORY]\n"
    "       flatten [--dry-run] --undo-last [DIRECTORY]\n"
    "       flatten --ask [OPTION]... DIRECTORY\n"
    "       flatten --history\n"
    "Moves every file in the subdirectories of DIRECTORY, at any depth, up into\n"
    "DIRECTORY, under a new name that keeps it apart, and prints each new path.\n"
    "It never replaces a file, and stops at the first failure (unless -k).\n"
    "\n"
    "  -n, --dry-run       print what the run (or undo) would print; move nothing\n"
    "  -k, --keep-going    go on past a failure: every problem, in one run\n"
    "  -0, --null          end each path with a NUL, not a newline, and send\n"
    "                      every message to standard error (for xargs -0)\n"
    "  -v, --verbose       print each move as SOURCE -> DESTINATION, and undo's\n"
    "                      as the moved path -> the path restored (with -0,\n"
    "                      the two paths each ended by a NUL)\n"
    "  --path-names        name each file by the names of its directories\n"
    "                      (Adele/25/01.mp3 becomes Adele_25_01.mp3)\n"
    "  --keep-both         when a new name is taken, take the first free one of\n"
    "                      NAME (2).EXT, NAME (3).EXT, ... instead of failing\n"
    "  --exclude PATTERN   leave where it is each file or directory whose name\n"
    "                      matches the shell pattern (*, ?, [...]); a directory\n"
    "                      left is not entered; may be given again\n"
    "  --keep-levels N     keep the first N levels of directories as they are,\n"
    "                      and flatten each directory N levels down into itself\n"
    "                      (Music/Adele/25/01.mp3 becomes Music/Adele/25_01.mp3)\n"
    "  --prune             remove the directories the run leaves empty, each\n"
    "                      once those beside it are flattened (never the\n"
    "                      directory itself, a link, or one that holds\n"
    "                      anything: those stay, and say why; with\n"
    "                      --keep-levels, only those below level N)\n"
    "  --log FILE          keep a journal of the moves in FILE, a new file\n"
    "  --undo FILE         move every file of the journal FILE back; with a\n"
    "                      DIRECTORY, into it: where the root was moved to\n"
    "  --undo-last         take back the newest run not yet taken back (with a\n"
    "                      DIRECTORY, the newest run on it) from the journal\n"
    "                      folder; the next --undo-last goes one run further back\n"
    "  --history           list the journals kept, newest first: when, the root,\n"
    "                      files moved, taken back or not, the journal\n"
    "  --ask               first show the preview's summary and every problem,\n"
    "                      then ask on the terminal; run (or undo) only on yes,\n"
    "                      keeping the journal\n"
    "  --no-log            keep no journal, even when someone watches\n"
    "  --auto-log          keep the journal in the journal folder even when no\n"
    "                      one watches (for scripts and file managers)\n"
    "  -h, --help          print this help\n"
    "  -V, --version       print the version\n"
    "  --                  end the options: the next word is the directory\n"
    "Options may stand before or after the directory; --log=FILE,\n"
    "--undo=FILE, --exclude=PATTERN and --keep-levels=N work too; -n, -k, -0\n"
    "and -v may be bundled (-nk is -n -k). Quote a PATTERN ('.*') so that the\n"
    "shell does not expand it.\n"
    "Why each problem happened is said on standard error.\n"
    "\n"
    "A run started from a terminal (a command typed at a prompt, wherever its\n"
    "output goes) keeps its journal in the journal folder,\n"
    "JOURNAL_FOLDER,\n"
    "which keeps the last 100 runs and is used only while it is yours alone.\n"
    "Took the wrong folder? flatten --undo-last puts it back; with the\n"
    "folder named, it finds the run on it by what it is, wherever it was moved.\n"
    "\n"
    "One argument is always the directory: if a directory named --help (or\n"
    "-h, --version, -V, --undo-last, --history) exists, that one argument\n"
    "flattens it.\n"
    "\n"
    "Exit status: 0 every file moved; 1 something failed; 2 a wrong command\n"
    "line, or a directory no one means to flatten whole: the top of a file\n"
    "system, a home, a folder that holds homes, a system directory or a\n"
    "folder that holds flatten itself (a folder inside one is flattened,\n"
    "unless it is one too), or a journal whose root is one of them;\n"
    "128+N stopped by signal N.\n"
    "See the manual: man flatten (README.txt on Windows).\n";

// The help, with where the journal folder is on this system.
std::string help() {
    std::string text = help_text;
    const std::string_view placeholder = "JOURNAL_FOLDER";
    text.replace(text.find(placeholder), placeholder.size(), platform::journal_folder_described());
    return text;
}

const char* const usage_line = "Give directory path to flatten as argument.\n";

// `own_window`: the process runs in a console made for it alone.
int run(int argc, char** argv, bool own_window) {
    std::string fault;
    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    std::optional<cli::Options> options = cli::parse_options(args, fault);
    // An empty directory would read the top of the file system and move its
    // files into the working directory.
    if (!options) {
        if (cli::mentions_null(args)) flatten::end_paths_with_nul();
        if (!fault.empty()) flatten::print_message(flatten::shown(fault) + "\n");
        flatten::print_message(usage_line);
        return exit_usage;
    }
    if (options->unless_a_directory != cli::Mode::flatten && !platform::is_directory(options->directory)) {
        options->mode = options->unless_a_directory;
        // The word asked for something: it names no directory.
        options->directory.clear();
    }
    if (options->null_ended) flatten::end_paths_with_nul();
    if (options->verbose) flatten::print_sources_too();
    // Started from Explorer (a folder dropped on flatten.exe, a menu entry),
    // no one saw a command typed: what would move files asks first.
    const bool moves = options->mode == cli::Mode::flatten || options->mode == cli::Mode::undo ||
                       options->mode == cli::Mode::undo_last;
    if (own_window && moves) options->ask = true;
    if (options->ask) {
        // Refused before anything is read: a script has no one to answer.
        if (!platform::terminal_can_answer()) {
            flatten::print_message("Cannot ask: no terminal to answer on. Nothing was moved.\n");
            flatten::say("preview with flatten --dry-run, then run without --ask");
            return exit_usage;
        }
        asked_first = true;
    }
    switch (options->mode) {
        case cli::Mode::help:
            flatten::print(help());
            return exit_success;
        case cli::Mode::version:
            flatten::print("flatten " FLATTEN_VERSION "\n");
            return exit_success;
        case cli::Mode::undo:
        case cli::Mode::undo_dry_run:
            return undo(*options);
        case cli::Mode::undo_last:
        case cli::Mode::undo_last_dry_run:
            return undo_last(*options);
        case cli::Mode::history:
            return history();
        case cli::Mode::flatten:
            if (options->ask) return flatten_asked(*options);
            break;
        case cli::Mode::dry_run:
            break;
    }
    return flatten_root(*options);
}

// Said in a window of its own, opened by a double click on flatten.exe:
// whoever did that has no console to type a command in.
const char* const window_usage =
    "flatten moves every file in the folders inside a folder up into that\n"
    "folder, and can take that back.\n"
    "\n"
    "To flatten a folder, drag it onto flatten.exe. Or run install.cmd, beside\n"
    "flatten.exe, once: Explorer then shows \"Flatten this folder...\" and\n"
    "\"Undo the last flatten here\" when you right-click a folder. Each asks\n"
    "before it moves anything.\n"
    "\n"
    "README.txt, beside flatten.exe, tells more.\n";

int finish(int status) {
    const bool output_lost = std::fflush(stdout) != 0 || platform::output_lost();
    if (!output_lost) return status;
    flatten::say("cannot write the output: ", platform::output_error());
    return status == exit_success ? exit_failed : status;
}

}  // namespace

int main(int argc, char** argv) {
    // Asked first: what attaches to the console later does not change
    // whose it is.
    const bool own_window = platform::console_is_own();
    if (!own_window) return finish(run(argc, argv, false));
    // The window closes with the program: what it says stays until read.
    const int status = argc > 1 ? finish(run(argc, argv, true)) : (platform::write_error(window_usage), exit_usage);
    platform::wait_for_key("\nPress any key to close this window.");
    return status;
}
