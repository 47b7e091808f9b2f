#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "flatten/file_system.h"
#include "flatten/flatten.h"
#include "flatten/journal.h"
#include "flatten/naming.h"
#include "flatten/output.h"
#include "flatten/patterns.h"
#include "flatten/progress.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/moves.h"
#include "platform/names.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/tree_changes.h"

namespace flatten {

// Every file moved must be on the output: once it cannot be written, no
// further file moves.
bool must_stop() { return platform::caught_stop_signal() != 0 || platform::output_lost(); }

void print_failed_move(const std::string& source, const std::string& destination) {
    print_message("\n\n*** Failed to move: " + shown(source) + "\n to " + shown(destination) + "\n\n");
}

namespace {

// A string extended for as long as this lives, then cut back to what it
// was: the walk's path and index path, one level deeper while a
// subdirectory is walked.
class Extension {
public:
    explicit Extension(std::string& text) : text_(text), size_(text.size()) {}
    ~Extension() { text_.resize(size_); }
    Extension(const Extension&) = delete;
    Extension& operator=(const Extension&) = delete;

private:
    std::string& text_;
    std::size_t size_;
};

// How the walk of one directory ended.
enum class Outcome {
    flattened,  // every scan and every move at and below it succeeded
    failed,     // a move failed at or below it, or a scan below it
    unlisted,   // it could not be listed itself
};

std::string take_front(std::deque<std::string>& names) {
    std::string name = std::move(names.front());
    names.pop_front();
    return name;
}

// The new name of a file of the directory at `place`, by the run's rule.
std::string new_name_of(const RunOptions& options, const DirectoryPlace& place, std::string_view name) {
    return options.path_names ? path_name(place, name) : destination_name(place, name);
}

// The part of a path below the run's root, past the root and its separator.
std::string_view below_root(std::string_view root_path, std::string_view path) {
    return path.substr(root_path.size() + 1);
}

// The path of the directory that files move to: the root, or the directory
// at --keep-levels' level that the walk is in.
std::string_view target_path(const WalkPosition& at) { return std::string_view(at.path).substr(0, at.target_size); }

// A new name's path below the root, as the journal records it: the name
// alone when files move to the root.
std::string destination_below_root(std::string_view root_path, const WalkPosition& at, std::string_view new_name) {
    if (at.target_size <= root_path.size()) return std::string(new_name);
    return join_path(below_root(root_path, target_path(at)), new_name);
}

// Whether --exclude leaves the entry `name` where it is.
bool is_excluded(const WalkRun& run, std::string_view name) {
    static constexpr CaseRule system_case{platform::upper_case, platform::lower_case};
    const std::vector<std::string>& patterns = run.options.excludes;
    return !patterns.empty() && matches_any(patterns, name, run.fold_patterns ? &system_case : nullptr);
}

// An entry --exclude leaves: it stays below the directory at hand, which
// --prune therefore keeps, and the summary counts it.
void leave_excluded(PruneAccount& prune, RunTally& tally, std::size_t count) {
    prune.entries_left += count;
    prune.excluded_left += count;
    tally.excluded += count;
}

// The most numbers --keep-both tries before it gives up: a file system that
// says every name is taken must not hold the run forever.
constexpr std::size_t last_number = 99999;

// Turns `new_name` and `destination` into the file's `number`-th name,
// numbered from `first`; false, with the reason, past the last number.
bool take_number(const WalkPosition& at, const std::string& first, std::size_t own_size, std::size_t number,
                 std::string& new_name, std::string& destination, std::string& reason) {
    if (number > last_number) {
        reason = "the new name is taken, and so is every numbered one up to (" + std::to_string(last_number) + ")";
        return false;
    }
    new_name = numbered_name(first, own_size, number);
    destination = path_in_root(target_path(at), new_name);
    return true;
}

// Whether the walk must go no further, whatever --keep-going says.
bool stopped(const WalkRun& run) { return must_stop() || run.journal.broken; }

// A directory a pruning run leaves where it is, said on standard error.
void keep(WalkRun& run, const std::string& path, const std::string& reason) {
    ++run.prune.entries_left;
    ++run.progress.tally.directories_kept;
    say("kept ", said(path), ": ", reason);
}

// An emptied directory of a level with --prune, waiting for the rest of the
// level: what its removal needs once the walk has let it go.
struct Emptied {
    std::string name;
    platform::FileIdentity identity{};  // the directory the walk emptied
    std::uint32_t mode = 0;             // its permission bits, for the journal
    platform::DirectoryOwner owner{};   // and its owner
};

// With --prune: once the walk is done with a directory, one it `emptied`
// (every file below it moved, every directory below it removed) waits in
// `emptied` for the end of its level; one that stays says what it holds, or
// that it could not be listed.
void settle(const platform::Entry& entry, WalkRun& run, const platform::Directory& opened, Outcome outcome,
            bool emptied_it, bool holds_excluded, std::vector<Emptied>& emptied) {
    if (outcome == Outcome::unlisted) return keep(run, entry.path, "it could not be listed");
    if (outcome == Outcome::flattened && !emptied_it && holds_excluded) {
        return keep(run, entry.path, "it holds what --exclude leaves");
    }
    if (outcome != Outcome::flattened || !emptied_it) return keep(run, entry.path, "it still holds what did not move");
    Emptied waiting{entry.name};
    if (!platform::directory_identity(*opened, waiting.identity, waiting.mode, waiting.owner)) {
        return keep(run, entry.path, platform::last_error());
    }
    emptied.push_back(std::move(waiting));
}

// Removes an emptied directory, by its name in its parent; the journal
// learns of it first, with its permission bits. One that holds anything
// stays even if emptied to the walk's eyes, since the removal refuses it.
void remove_emptied(const platform::Entry& entry, WalkRun& run, const Emptied& emptied) {
    // Someone may have put another directory under its name since the walk
    // let it go: that one is not the walk's to remove.
    if (!platform::is_still_directory(entry, emptied.identity)) {
        return keep(run, entry.path, "it is no longer the directory the walk opened");
    }
    if (run.journal.file != nullptr &&
        !write_journal(run.journal, journal_removal(below_root(run.root_path, entry.path), emptied.mode, emptied.owner))) {
        return;
    }
    if (std::string reason; !run.files.remove_directory(entry, emptied.identity, reason)) {
        // Undo must leave it as it is, its permissions too.
        if (run.journal.file != nullptr) write_journal(run.journal, journal_kept());
        return keep(run, entry.path, reason);
    }
    ++run.progress.tally.directories_removed;
}

// The end of a level with --prune. Its emptied directories are removed only
// when every directory of the level flattened (`completed`): a run stopped
// before that leaves each of them in place, so that another run numbers
// their siblings as this one did and gives the files still below them the
// names this run would have. Where one did not flatten, they stay and say
// so. A stopping run removes nothing more and says nothing.
void end_level(WalkRun& run, const platform::DirectoryState& directory, const std::vector<Emptied>& emptied,
               bool completed) {
    for (const Emptied& waiting : emptied) {
        if (stopped(run)) return;
        const Extension path(run.at.path);
        run.at.path.append(1, platform::native_style().separator).append(waiting.name);
        if (!completed) {
            keep(run, run.at.path, "it keeps its number while a directory beside it is still to flatten");
            continue;
        }
        remove_emptied({directory, waiting.name, run.at.path}, run, waiting);
    }
}

Outcome flatten_directory(const WalkFrame& frame, WalkRun& run, const platform::Directory& directory);

// Flattens each subdirectory in sorted order and stops at the first failure:
// no further sibling is visited (with --keep-going, the next one is). Each is
// opened through `directory` and closed as soon as it is flattened, so the
// walk holds one open directory per level. A link to a directory keeps its
// number but is not entered: what it leads to is outside the tree, or the
// tree again; so does a directory --exclude leaves. Above the directories
// that files move to (--keep-levels), no index path is made.
bool flatten_subdirectories(WalkRun& run, const platform::DirectoryState& directory, DirectoryListing& listing) {
    std::deque<std::string>& subdirectories = listing.subdirectories;
    const bool below_target = run.at.level >= run.options.keep_levels;
    const int width = below_target ? index_width(subdirectories.size()) : 0;
    std::size_t counter = 0;
    bool ok = true;
    // The directories that files move to, and those above, stay.
    const bool pruning = run.options.prune && below_target;
    std::vector<Emptied> emptied;
    while (!subdirectories.empty()) {
        if (stopped(run)) return false;
        std::string name = take_front(subdirectories);
        const std::size_t index = counter;
        if (width != 0) ++counter;
        if (is_excluded(run, name)) {
            leave_excluded(run.prune, run.progress.tally, 1);
            continue;
        }
        if (listing.directory_links.contains(name)) {
            ++run.prune.entries_left;
            continue;
        }
        const WalkFrame child{std::move(name), run.at.index_path.size()};
        // The walk stands in the child until the end of this turn.
        const Extension path(run.at.path);
        const Extension index_path(run.at.index_path);
        run.at.path.append(1, platform::native_style().separator).append(child.dir_name);
        append_index(run.at.index_path, index, width);
        const platform::Entry entry{directory, child.dir_name, run.at.path};
        platform::Directory opened;
        if (!platform::stack_has_room()) {
            run.at.unopened_reason = "too deep for the stack";
        } else if (opened = platform::open_subdirectory(entry); !opened) {
            run.at.unopened_reason = platform::last_error();
        }
        const std::size_t left_before = run.prune.entries_left;
        const std::size_t excluded_before = run.prune.excluded_left;
        ++run.at.level;
        const Outcome outcome = flatten_directory(child, run, opened);
        --run.at.level;
        if (pruning && !stopped(run)) {
            settle(entry, run, opened, outcome, run.prune.entries_left == left_before, run.prune.excluded_left != excluded_before,
                   emptied);
        }
        if (outcome != Outcome::flattened) {
            ok = false;
            if (!run.options.keep_going) break;
        }
    }
    if (pruning) end_level(run, directory, emptied, ok);
    return ok;
}

// The journal learns of a directory's moves, in one write, before the first
// of them is made: a run stopped at any moment, even killed, leaves a journal
// that holds every move made (and perhaps some that were not).
bool write_ahead(const DirectoryPlace& place, WalkRun& run, const std::deque<std::string>& files) {
    const std::string_view directory = below_root(run.root_path, place.dir_path);
    std::string batch;
    for (const std::string& name : files) {
        append_journal_move(batch, join_path(directory, name),
                            destination_below_root(run.root_path, run.at, new_name_of(run.options, place, name)));
    }
    return write_journal(run.journal, batch);
}

// A batch that stopped short: its last `count` moves, written ahead, were not
// made, and the journal says so, so that undo never takes them back. The run
// is failing already.
bool not_made(JournalWriter& journal, std::size_t count) {
    if (journal.file != nullptr && !journal.broken) write_journal(journal, journal_not_made(count));
    return false;
}

// Files move to `target` from here down: the root, or a directory at
// --keep-levels' level.
void take_target(WalkRun& run, const platform::DirectoryState& target) {
    run.at.target = &target;
    run.at.target_size = run.at.path.size();
}

// Whether --exclude's patterns ignore case, as the system's rule for the
// root has it.
void take_patterns(WalkRun& run, const platform::DirectoryState& root, const DirectoryListing& listing) {
    if (run.options.excludes.empty()) return;
    run.fold_patterns = platform::patterns_ignore_case(root, case_probe(listing));
}

// A move failed: said, counted and, with --keep-going, recorded as not made
// while the rest of the batch is written ahead again, so that the journal
// still holds every move that may follow. False when the directory's other
// files must stay.
bool move_failed(const DirectoryPlace& place, WalkRun& run, const std::string& source,
                 const std::string& destination, const std::string& reason, const std::deque<std::string>& rest) {
    print_failed_move(source, destination);
    say("cannot move ", said(source), " to ", said(destination), ": ", reason);
    if (reason == name_taken && !run.options.keep_both && !run.keep_both_said) {
        run.keep_both_said = true;
        say("to give such files a numbered name instead (NAME (2).EXT), run with --keep-both");
    }
    ++run.progress.tally.failed;
    if (!run.options.keep_going) return not_made(run.journal, rest.size() + 1);
    if (run.journal.file == nullptr) return true;
    return write_journal(run.journal, journal_not_made(rest.size() + 1)) && write_ahead(place, run, rest);
}

// Makes a move, or says why it failed. A journal learns of each name a move
// makes before the file is whole there (a reservation, a second name), before
// it is made, so that undo of a run killed at any moment knows of it, and
// removes such a name only if it is what the run made.
// With --keep-both, a taken name gives way to the next numbered one, each
// tried by the same move, which never replaces: `new_name` and
// `destination` become the one tried last. The journal learns of each
// before it is tried, as the `back`-th last move written.
bool move(WalkRun& run, const platform::Entry& source, std::size_t own_size, std::size_t back, std::string& new_name,
          std::string& destination, std::string& reason) {
    const auto making_name = [&](platform::MadeName kind, std::uint64_t names_before) {
        const std::string made = destination_below_root(run.root_path, run.at, new_name);
        return write_journal(run.journal, kind == platform::MadeName::second_name
                                              ? journal_linked(made, names_before)
                                              : journal_reserved(made, platform::reservation_mark()));
    };
    const platform::MakingName told = run.journal.file == nullptr ? platform::MakingName() : making_name;
    const std::string first = new_name;
    for (std::size_t number = 2;; ++number) {
        if (platform::refuses_new_name(new_name)) {
            reason = platform::last_error();
            return false;
        }
        MoveRefusal refusal;
        if (run.files.move_file(source, {*run.at.target, new_name, destination}, told, refusal)) return true;
        // The name it would make could not be recorded: the move was not made for it.
        if (run.journal.broken) {
            reason = "the journal could not be written";
            return false;
        }
        if (!run.options.keep_both || !refusal.name_taken) {
            reason = std::move(refusal.reason);
            return false;
        }
        if (!take_number(run.at, first, own_size, number, new_name, destination, reason)) return false;
        if (run.journal.file != nullptr && !write_journal(run.journal, journal_as(back, destination_below_root(run.root_path, run.at, new_name)))) {
            reason = "the journal could not be written";
            return false;
        }
    }
}

// Moves the directory's own files into the target, stopping at the first
// that cannot move: the rest stay where they are (with --keep-going, they
// move).
bool move_files(const WalkFrame& frame, WalkRun& run, const platform::DirectoryState& directory,
                std::deque<std::string>& files, const std::string& journal_name) {
    if (files.empty()) return true;
    const DirectoryPlace place{target_path(run.at), run.at.path, frame.dir_name,
                               std::string_view(run.at.index_path).substr(0, frame.parent_index_size)};
    if (run.journal.file != nullptr && !write_ahead(place, run, files)) return false;
    const std::size_t moved_before = run.progress.tally.moved;
    // Each file's path: the directory's part, made once, then its name.
    std::string source = join_path(run.at.path, "");
    const std::size_t directory_part = source.size();
    bool ok = true;
    while (!files.empty()) {
        if (stopped(run)) return not_made(run.journal, files.size());
        const std::string name = take_front(files);
        source.resize(directory_part);
        source.append(name);
        std::string new_name = new_name_of(run.options, place, name);
        std::string destination = path_in_root(place.root, new_name);
        const platform::Entry from{directory, name, source};
        std::string reason;
        // The run's own journal stays where it is: undo reads it there.
        if (!journal_name.empty() && name == journal_name) reason = "it is the journal of this run";
        const bool moved = reason.empty() && move(run, from, name.size(), files.size() + 1, new_name, destination, reason);
        if (!moved) {
            ok = false;
            if (!move_failed(place, run, source, destination, reason, files)) return false;
            continue;
        }
        if (run.progress.tally.moved == moved_before) ++run.progress.tally.directories_moved_from;
        ++run.progress.tally.moved;
        print_move(source, destination);
        report_progress(run.progress, run.options, run.at.path);
    }
    // The lines of the moves made reach the system at the end of each
    // directory, one write at most: a run killed outright loses no more
    // than the lines of the directory at hand (the journal has them all).
    if (run.progress.tally.moved != moved_before) platform::flush_output();
    return ok;
}

Outcome flatten_directory(const WalkFrame& frame, WalkRun& run, const platform::Directory& directory) {
    if (stopped(run)) return Outcome::failed;
    DirectoryListing listing;
    // A directory that could not be opened fails here; one that could is
    // below an open root.
    if (!scan_directory(directory, run.at.path, listing, run.at.unopened_reason,
                        run.journal.known ? &run.journal.identity : nullptr)) {
        ++run.progress.tally.failed;
        return Outcome::unlisted;
    }
    if (run.at.level == 0) take_patterns(run, *directory, listing);
    if (run.at.level == run.options.keep_levels) take_target(run, *directory);
    run.files.listed(run.at.path, *directory, listing, run.at.level == run.options.keep_levels);
    bool ok = flatten_subdirectories(run, *directory, listing);
    listing.subdirectories = {};
    listing.directory_links = {};
    // Every directory below the target moves its files, even after a
    // failure deeper down; the target's own files stay, and so do those of
    // the levels above it.
    if (run.at.level > run.options.keep_levels) {
        if (!run.options.excludes.empty()) {
            leave_excluded(run.prune, run.progress.tally, std::erase_if(listing.files, [&](const std::string& name) { return is_excluded(run, name); }));
        }
        if (!move_files(frame, run, *directory, listing.files, listing.journal_name)) ok = false;
    }
    run.files.walked(run.at.path);
    if (run.at.level != 0) {
        ++run.progress.tally.directories_done;
        report_progress(run.progress, run.options, run.at.path);
    }
    return ok ? Outcome::flattened : Outcome::failed;
}

}  // namespace

bool flatten_tree(WalkRun& run) {
    run.at.path = run.root_path;
    run.at.index_path.clear();
    run.at.level = 0;
    run.at.target = run.root.get();
    run.at.target_size = run.at.path.size();
    return flatten_directory(WalkFrame{}, run, run.root) == Outcome::flattened;
}

}  // namespace flatten
