#include "flatten/undo.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flatten/file_system.h"
#include "flatten/flatten.h"
#include "flatten/naming.h"
#include "flatten/output.h"
#include "flatten/progress.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/moves.h"
#include "platform/paths.h"
#include "platform/tree_changes.h"

namespace flatten {

namespace {

// The directories open from the root down to the one the last step needed:
// consecutive moves (and removals) share most of their path, so each
// directory is opened about once, and undo holds one per level, as the run
// did. In a preview, the deepest of them may be directories that are not
// there yet, which undo would make: they have no handle.
struct OpenPath {
    std::string below_root;                    // the deepest one's path below the root
    std::vector<platform::Directory> handles;  // one a name of below_root, the root's child first
    std::size_t pending = 0;                   // names past the handles that a preview would make
};

// What an undo holds besides the journal: the file system it asks, the
// directories it has open, and the mapped bytes, whose pages it lets go as
// it reads them.
struct UndoState {
    const Journal& journal;
    const platform::Directory& root;
    FileSystem& files;
    const UndoOptions& options;
    UndoTally& tally;
    const platform::MappedFileState* mapped;
    OpenPath open{};
    std::uint64_t read_from = 0;  // where its reading started, since pages were last let go
    // Why the last directory asked for could not be had.
    std::string unreached_reason{};
};

// Where a directory below the root is: open (a handle), or, in a preview,
// yet to be made (no handle); `reached` false when it cannot be had.
struct Place {
    bool reached = false;
    const platform::DirectoryState* directory = nullptr;
};

// An entry of `place`; one of a directory a preview would make names the
// root's handle, and its path tells the file system which it is.
platform::Entry entry_of(const UndoState& undo, const Place& place, const std::string& name,
                         const std::string& path) {
    return {place.directory != nullptr ? *place.directory : static_cast<const platform::DirectoryState&>(*undo.root), name, path};
}

// The end of the name of a path below the root that starts at `at`.
std::size_t name_end(std::string_view below_root, std::size_t at) {
    return std::min(below_root.find(platform::native_style().separator, at), below_root.size());
}

// Opens the directory `below_root` from the root, name by name, never
// through a link, keeping open what it shares with the last one opened;
// one that is missing is made again, relative to its parent's handle,
// parents first, and a name that is now a file or a link is never replaced.
// `made_last`, when given, tells whether the directory itself was made.
// Without `make_missing`, a missing directory is not had.
Place open_source_directory(UndoState& undo, std::string_view below_root, bool* made_last = nullptr,
                            bool make_missing = true) {
    OpenPath& open = undo.open;
    if (made_last != nullptr) *made_last = false;
    if (open.below_root == below_root) {
        if (open.pending != 0) return {true, nullptr};
        return {true, open.handles.empty() ? undo.root.get() : open.handles.back().get()};
    }
    // The leading names both paths share keep their handles.
    const std::string_view last = open.below_root;
    std::size_t kept = 0;
    std::size_t at = 0;
    for (; kept < open.handles.size() + open.pending && at < below_root.size(); ++kept) {
        const std::size_t end = name_end(below_root, at);
        if (end != name_end(last, at) || below_root.substr(at, end - at) != last.substr(at, end - at)) break;
        at = end + 1;
    }
    if (kept <= open.handles.size()) {
        open.handles.resize(kept);
        open.pending = 0;
    } else {
        open.pending = kept - open.handles.size();
    }
    for (; at < below_root.size(); at = name_end(below_root, at) + 1) {
        const std::size_t end = name_end(below_root, at);
        const Place parent{true, open.pending != 0       ? nullptr
                                 : open.handles.empty() ? undo.root.get()
                                                        : open.handles.back().get()};
        const std::string name(below_root.substr(at, end - at));
        const std::string path = path_in_root(undo.journal.root, below_root.substr(0, end));
        const platform::Entry entry = entry_of(undo, parent, name, path);
        platform::Directory next;
        Reached reached = undo.files.open_directory(entry, next, undo.unreached_reason);
        bool made = false;
        if (reached == Reached::missing) {
            if (!make_missing) {
                undo.unreached_reason = "it is not there";
            } else if (undo.files.make_directory(entry, undo.unreached_reason)) {
                made = true;
                reached = undo.files.open_directory(entry, next, undo.unreached_reason);
                if (reached == Reached::missing) undo.unreached_reason = "it is not there";
            }
        }
        if (reached == Reached::opened) {
            open.handles.push_back(std::move(next));
        } else if (reached == Reached::pending) {
            ++open.pending;
        } else {
            open = OpenPath{};
            return {};
        }
        if (made_last != nullptr) *made_last = made && end == below_root.size();
    }
    open.below_root = below_root;
    if (open.pending != 0) return {true, nullptr};
    return {true, open.handles.empty() ? undo.root.get() : open.handles.back().get()};
}

Place root_place(const UndoState& undo) { return {true, undo.root.get()}; }

// How many directories a path below the root names before its last name.
std::size_t directories_in(std::string_view below_root) {
    return static_cast<std::size_t>(std::count(below_root.begin(), below_root.end(), platform::native_style().separator));
}

// The last name of a path below the root.
std::string last_name_of(std::string_view below_root) {
    const std::size_t last = below_root.rfind(platform::native_style().separator);
    return std::string(last == std::string_view::npos ? below_root : below_root.substr(last + 1));
}

// The directory a move's destination is in, once its source's directory is
// open: the root, or (--keep-levels) one of that directory's own parents,
// which the journal's check made sure of. In a preview it may be one that
// undo would make, so that nothing is in it yet.
Place destination_place(const UndoState& undo, std::string_view destination) {
    const std::size_t depth = directories_in(destination);
    if (depth == 0) return root_place(undo);
    if (depth <= undo.open.handles.size()) return {true, undo.open.handles[depth - 1].get()};
    return {true, nullptr};
}

// A step that could not be taken: on standard output as the run reports a
// move, and why on standard error.
bool failed_move(UndoState& undo, const std::string& moved_path, const std::string& source_path,
                 const std::string& reason) {
    print_failed_move(moved_path, source_path);
    say("cannot move back ", said(moved_path), " to ", said(source_path), ": ", reason);
    ++undo.tally.failed;
    return false;
}

// The move that may have been in flight when the run was killed: the first
// of unknown fate whose source is still there (those before it were made,
// those after it not begun). Only it can have left anything under its new
// name.
std::optional<std::size_t> move_in_flight(UndoState& undo) {
    const Journal& journal = undo.journal;
    std::size_t first_unknown = journal.moves.size();
    while (first_unknown > 0 && journal.moves[first_unknown - 1].fate == Fate::unknown) --first_unknown;
    for (std::size_t m = first_unknown; m < journal.moves.size(); ++m) {
        const std::string_view source_below_root = move_source(journal, journal.moves[m]);
        const std::size_t last = source_below_root.rfind(platform::native_style().separator);
        const std::string_view below_root =
            last == std::string_view::npos ? std::string_view() : source_below_root.substr(0, last);
        const std::string name(source_below_root.substr(last == std::string_view::npos ? 0 : last + 1));
        const std::string path = path_in_root(journal.root, source_below_root);
        const Place place = open_source_directory(undo, below_root, nullptr, false);
        if (place.reached && undo.files.exists(entry_of(undo, place, name, path))) {
            return m;
        }
    }
    return std::nullopt;
}

// What a killed run's move in flight left under its new name, if anything:
// a second name of the file (the link the journal recorded, the old name not
// yet removed), or its reservation: the file holding the mark the journal
// recorded, or (older journals) the very empty file it recorded. It goes (in
// a preview, would go); anything else under that name is not the run's. An
// empty file under the name the journal says was being reserved may be
// either: the reservation, made but not yet marked (or, recorded by an older
// journal, given another inode number since: a FUSE file system mounted
// again), or a file of the user's. Nothing tells, so it stays, and undo says
// so and fails. Anything else there under the name the journal says the run
// was linking or reserving (a file put there since, a link of the user's
// own, a file whose name the run found taken) is not the run's: it stays,
// and undo says so, since the journal named it.
bool clear_move_in_flight(UndoState& undo, const platform::Entry& source, const platform::Entry& moved,
                          std::string_view destination) {
    const Journal& journal = undo.journal;
    // What the name holds is read from the real file, which no earlier step
    // of a preview has moved away.
    const bool reserved_here = journal.reserved && journal_field(journal, journal.reserved_at) == destination &&
                               undo.files.untouched(moved);
    const bool reservation =
        reserved_here && (journal.reserved_by_mark
                              ? platform::holds_mark(moved, journal_field(journal, journal.reserved_mark_at))
                              : platform::is_reservation(moved, {journal.reserved_device, journal.reserved_inode}));
    const bool linked_here = journal.linked && journal_field(journal, journal.linked_at) == destination;
    const bool second_name = linked_here && platform::is_second_name(moved, source, journal.linked_names_before);
    if (reservation || second_name) {
        undo.files.remove_file(moved);
        return true;
    }
    if (!reserved_here || !platform::is_empty_file(moved)) {
        if ((reserved_here || linked_here) && undo.files.untouched(moved) && undo.files.exists(moved)) {
            say("left ", said(moved.path), " as it is: it is not ",
                reserved_here ? "the reservation the run was making there"
                              : "the second name the run was giving " + said(source.path));
        }
        return true;
    }
    say("cannot tell whether ", said(moved.path), " is the empty file the run reserved as it was stopped, or a file ",
        "of yours: it is left as it is (remove it if you did not make it, and undo again)");
    ++undo.tally.failed;
    return false;
}

bool undo_move(UndoState& undo, const JournalMove& move, bool in_flight) {
    const Journal& journal = undo.journal;
    const std::string_view source_below_root = move_source(journal, move);
    const std::string_view destination = move_destination(journal, move);
    const std::size_t last = source_below_root.rfind(platform::native_style().separator);
    const std::string_view below_root =
        last == std::string_view::npos ? std::string_view() : source_below_root.substr(0, last);
    const std::string name(source_below_root.substr(last == std::string_view::npos ? 0 : last + 1));
    const std::string new_name = last_name_of(destination);
    const std::string moved_path = path_in_root(journal.root, destination);
    const std::string source_path = path_in_root(journal.root, source_below_root);
    const Place place = open_source_directory(undo, below_root);
    if (!place.reached) return failed_move(undo, moved_path, source_path, undo.unreached_reason);
    // The root, or with --keep-levels a directory above the source's.
    const Place root = destination_place(undo, destination);
    // Asked only where its answer counts before the move: a move made
    // back refuses a taken name by itself, and a look first would cost
    // every move a call.
    const platform::Entry source = entry_of(undo, place, name, source_path);
    const platform::Entry moved = entry_of(undo, root, new_name, moved_path);
    const bool source_there = move.fate == Fate::unknown && undo.files.exists(source);
    // A move that may never have happened is left alone when its file is
    // where it started.
    if (move.fate == Fate::unknown && source_there) {
        if (place.directory == nullptr || root.directory == nullptr) return true;
        if (in_flight && !clear_move_in_flight(undo, source, moved, destination)) return false;
        // An empty file at the source and the new name taken: the move may
        // have been made, and the empty file be what an undo stopped on its
        // way back reserved, where moves reserve names. Nothing tells;
        // neither is touched.
        if (platform::may_reserve_names(*place.directory) && undo.files.untouched(source) &&
            platform::is_empty_file(source) && undo.files.exists(moved)) {
            print_failed_move(moved_path, source_path);
            say("cannot tell whether ", said(source_path), " was moved: it is an empty file, and ", said(moved_path),
                " is there too; neither is touched");
            ++undo.tally.failed;
            return false;
        }
        return true;
    }
    MoveRefusal refusal;
    const bool made = undo.files.move_file(moved, source, {}, refusal);
    const std::string& reason = refusal.reason;
    if (made) {
        print_move(moved_path, source_path);
        ++undo.tally.moved_back;
        report_undo_progress(undo.tally, undo.options, source_path);
        return true;
    }
    // Taken back already: the file is at its source and gone from the root.
    if (undo.files.exists(source) && !undo.files.exists(moved)) {
        return true;
    }
    return failed_move(undo, moved_path, source_path, reason);
}

// A directory the run removed, made again (or found there still) before the
// records written before its removal are taken back: those are the moves
// out of it and the removals of what was below it.
// One it makes gets its owner back at once, before anything is moved into
// it; one that is there already is left to whoever has it now (it may be
// another's, made since the run), and undo says so where that is not the
// owner the journal recorded.
bool make_removed_directory(UndoState& undo, const JournalRemoval& removal) {
    const std::string_view below_root = journal_field(undo.journal, removal.at);
    bool made = false;
    const Place place = open_source_directory(undo, below_root, &made);
    const std::string path = path_in_root(undo.journal.root, below_root);
    if (!place.reached) {
        print_message("\n\n*** Failed to make again: " + shown(path) + "\n\n");
        say("cannot make ", said(path), " again: ", undo.unreached_reason);
        ++undo.tally.failed;
        return false;
    }
    if (!made) {
        platform::FileIdentity identity;
        std::uint32_t mode = 0;
        platform::DirectoryOwner now;
        if (removal.owner.known && place.directory != nullptr &&
            platform::directory_identity(*place.directory, identity, mode, now) &&
            (now.user != removal.owner.user || now.group != removal.owner.group)) {
            say("left ", said(path), " as it is: it was there already, so it keeps its owner (user ",
                std::to_string(now.user), ", group ", std::to_string(now.group), ")");
        }
        return true;
    }
    ++undo.tally.directories_made;
    std::string reason;
    if (undo.files.give_directory_owner(place.directory, path, removal.owner, reason)) return true;
    say("cannot give ", said(path), " back to its owner (user ", std::to_string(removal.owner.user), ", group ",
        std::to_string(removal.owner.group), "): ", reason);
    ++undo.tally.failed;
    return false;
}

// The journal's pages are let go 256 KiB at a time as a pass reads its
// records, going back from the end or on from the start: an undo's memory
// does not grow with the journal.
void release_read_pages(UndoState& undo, std::uint64_t at) {
    constexpr std::uint64_t step = 256 << 10;
    const std::uint64_t from = std::min(at, undo.read_from);
    const std::uint64_t to = std::max(at, undo.read_from);
    if (undo.mapped == nullptr || to - from < step) return;
    platform::release_mapped(*undo.mapped, from, to);
    undo.read_from = at;
}

// Every directory the run removed gets the permissions it had then, once
// every file is back: children first, since a parent's own may keep them
// out. Whether this undo made it or an earlier, interrupted one did, the
// journal says what they were; where they are so already, nothing changes.
bool give_back_permissions(UndoState& undo) {
    bool ok = true;
    const std::deque<JournalRemoval>& removals = undo.journal.removals;
    undo.read_from = 0;
    for (const JournalRemoval& removal : removals) {
        if (must_stop()) return false;
        if (removal.kept) continue;
        release_read_pages(undo, removal.at);
        const std::string_view below_root = journal_field(undo.journal, removal.at);
        const Place place = open_source_directory(undo, below_root, nullptr, false);
        // One that could not be made was said so already.
        if (!place.reached) continue;
        const std::string path = path_in_root(undo.journal.root, below_root);
        std::string reason;
        if (undo.files.give_directory_mode(place.directory, path, removal.mode, reason)) continue;
        say("cannot give ", said(path), " its permissions back: ", reason);
        ++undo.tally.failed;
        ok = false;
    }
    return ok;
}

}  // namespace

bool undo_journal(const Journal& journal, const platform::Directory& root, FileSystem& files,
                  const UndoOptions& options, UndoTally& tally, const platform::MappedFileState* mapped) {
    UndoState undo{journal, root, files, options, tally, mapped};
    const std::optional<std::size_t> in_flight = move_in_flight(undo);
    undo.read_from = journal.bytes.size();
    bool ok = true;
    // The records from the last to the first, moves and removals as they
    // were written: a removal is taken back once everything after it is.
    std::size_t m = journal.moves.size();
    std::size_t r = journal.removals.size();
    while (m > 0 || r > 0) {
        if (must_stop()) return false;
        const bool removal_next = r > 0 && (m == 0 || journal.removals[r - 1].at > journal.moves[m - 1].at);
        if (removal_next) {
            --r;
            if (!journal.removals[r].kept && !make_removed_directory(undo, journal.removals[r])) ok = false;
            release_read_pages(undo, journal.removals[r].at);
            continue;
        }
        --m;
        const JournalMove& move = journal.moves[m];
        if (move.fate != Fate::not_made && !undo_move(undo, move, in_flight == m)) ok = false;
        release_read_pages(undo, move.at);
    }
    return give_back_permissions(undo) && ok;
}

std::string undo_summary(const UndoTally& tally, bool dry_run) {
    std::string summary = (dry_run ? "would move back " : "moved back ") + counted(tally.moved_back, "file", "files");
    if (tally.directories_made != 0) {
        summary += (dry_run ? " and make again " : " and made again ") +
                   counted(tally.directories_made, "directory", "directories");
    }
    if (tally.failed != 0) summary += ", " + std::to_string(tally.failed) + " failed";
    return summary;
}

namespace {

// Whether `below_root` names an entry of `root`, reached name by name from
// it, never through a link.
bool holds(const platform::DirectoryState& root, const std::string& root_path, std::string_view below_root) {
    const platform::DirectoryState* at = &root;
    platform::Directory held;
    std::size_t start = 0;
    for (std::size_t end = name_end(below_root, 0); end < below_root.size(); end = name_end(below_root, start)) {
        const std::string name(below_root.substr(start, end - start));
        platform::Directory next = platform::open_subdirectory({*at, name, path_in_root(root_path, below_root.substr(0, end))});
        if (!next) return false;
        held = std::move(next);
        at = held.get();
        start = end + 1;
    }
    const std::string name(below_root.substr(start));
    return platform::entry_exists({*at, name, path_in_root(root_path, below_root)});
}

}  // namespace

bool holds_every_move(const Journal& journal, const platform::DirectoryState& root, const std::string& root_path) {
    bool any = false;
    for (const JournalMove& move : journal.moves) {
        if (move.fate != Fate::made) continue;
        if (!holds(root, root_path, move_destination(journal, move))) return false;
        any = true;
    }
    return any;
}

bool finds_a_file_of(const Journal& journal, const platform::DirectoryState& root, const std::string& root_path) {
    bool any_moved = false;
    for (const JournalMove& move : journal.moves) {
        if (move.fate == Fate::not_made) continue;
        any_moved = true;
        if (holds(root, root_path, move_destination(journal, move)) ||
            holds(root, root_path, move_source(journal, move))) {
            return true;
        }
    }
    // A run that only removed directories leaves no file to find.
    return !any_moved;
}

bool is_root_of(const Journal& journal, const platform::DirectoryState& root, std::string_view root_name) {
    bool any_moved = false;
    for (const JournalMove& move : journal.moves) {
        if (move.fate == Fate::not_made) continue;
        any_moved = true;
        if (holds(root, journal.root, move_destination(journal, move))) return true;
    }
    if (any_moved || journal.removals.empty()) return false;
    // Nothing moved, directories removed: the root by its name, or by a
    // directory that held one of them and stayed.
    const std::string_view journal_root = journal.root;
    const char separator = platform::native_style().separator;
    std::string_view original = journal_root;
    while (original.size() > 1 && original.back() == separator) original.remove_suffix(1);
    original = original.substr(original.rfind(separator) == std::string_view::npos ? 0 : original.rfind(separator) + 1);
    if (!root_name.empty() && root_name == original) return true;
    for (const JournalRemoval& removal : journal.removals) {
        const std::string_view below_root = journal_field(journal, removal.at);
        const std::size_t last = below_root.rfind(separator);
        if (last == std::string_view::npos) continue;
        const std::string parent(below_root.substr(0, last));
        const std::string first(parent.substr(0, name_end(parent, 0)));
        const std::string path = path_in_root(journal.root, first);
        if (platform::Directory kept = platform::open_subdirectory({root, first, path})) return true;
    }
    return false;
}

}  // namespace flatten
