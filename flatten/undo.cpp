#include "flatten/undo.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "flatten/flatten.h"
#include "flatten/naming.h"
#include "flatten/output.h"
#include "platform/platform.h"

namespace flatten {

namespace {

// The directory that holds a source, opened name by name from the root, and
// made again where it is missing.
// Consecutive moves mostly come from one directory, so the last one opened
// is kept.
struct SourceDirectory {
    std::string below_root;  // its path below the root; empty for the root
    platform::Directory handle;
};

// What an undo holds besides the journal: the directory it has open, and the
// directories it made again (below the root), whose recorded permissions are
// given back once every file is back in them.
struct UndoState {
    const Journal& journal;
    const platform::Directory& root;
    SourceDirectory cached{};
    std::unordered_set<std::string> made{};
};

bool open_source_directory(UndoState& undo, std::string_view below_root) {
    SourceDirectory& cached = undo.cached;
    if (cached.handle && cached.below_root == below_root) return true;
    cached = SourceDirectory{};
    const char separator = platform::native_style().separator;
    std::string path = undo.journal.root;
    platform::Directory current;
    const platform::DirectoryState* parent = undo.root.get();
    std::size_t start = 0;
    while (start < below_root.size()) {
        std::size_t end = below_root.find(separator, start);
        if (end == std::string_view::npos) end = below_root.size();
        const std::string name(below_root.substr(start, end - start));
        path = join_path(path, name);
        const platform::Entry entry{*parent, name, path};
        platform::Directory next = platform::open_subdirectory(entry);
        // A directory that is gone (pruned, or removed once it was emptied)
        // is made again, relative to its parent's handle, parents first; a
        // name that is now a file or a link is never replaced.
        if (!next && platform::last_error_is_missing() && platform::make_directory(entry)) {
            undo.made.emplace(below_root.substr(0, end));
            next = platform::open_subdirectory(entry);
        }
        if (!next) return false;
        current = std::move(next);
        parent = current.get();
        start = end + 1;
    }
    cached.below_root = std::string(below_root);
    cached.handle = below_root.empty() ? platform::Directory{} : std::move(current);
    return true;
}

bool undo_move(UndoState& undo, const JournalMove& move) {
    const Journal& journal = undo.journal;
    const std::string_view source_below_root = move_source(journal, move);
    const std::string_view destination = move_destination(journal, move);
    const char separator = platform::native_style().separator;
    const std::size_t last = source_below_root.rfind(separator);
    const std::string_view below_root =
        last == std::string_view::npos ? std::string_view() : source_below_root.substr(0, last);
    const std::string name(source_below_root.substr(last == std::string_view::npos ? 0 : last + 1));
    const std::string new_name(destination);
    const std::string moved_path = path_in_root(journal.root, destination);
    const std::string source_path = path_in_root(journal.root, source_below_root);
    if (open_source_directory(undo, below_root)) {
        const platform::DirectoryState& directory = undo.cached.handle ? *undo.cached.handle : *undo.root;
        const platform::Entry source{directory, name, source_path};
        const platform::Entry moved{*undo.root, new_name, moved_path};
        // A move that may never have happened is left alone when its file
        // is where it started; it may have been killed after it reserved the
        // new name, and an empty file there is that reservation.
        if (move.fate == Fate::unknown && platform::entry_exists(source)) {
            platform::remove_reservation(moved);
            return true;
        }
        // Tried first, checked after: most moves go back at the cost of the
        // move alone.
        if (platform::move_file_no_replace(moved, source)) {
            print_path(source_path);
            return true;
        }
        // Taken back already: the file is at its source and gone from the root.
        if (platform::entry_exists(source) && !platform::entry_exists(moved)) return true;
    }
    print_failed_move(moved_path, source_path);
    return false;
}

// The directories the run removed, made again before any file goes back:
// the last removed first, so each parent is there before its children.
void make_removed_directories(UndoState& undo) {
    for (auto removal = undo.journal.removals.rbegin(); removal != undo.journal.removals.rend(); ++removal) {
        if (must_stop()) return;
        // One that cannot be made fails the moves below it, which say so.
        open_source_directory(undo, journal_field(undo.journal, removal->at));
    }
}

// The directories made again get the permissions they had when removed,
// once every file is back: children first, since a parent's own may keep
// them out. One made again that the run did not remove keeps the defaults.
bool give_back_permissions(UndoState& undo) {
    bool ok = true;
    for (const JournalRemoval& removal : undo.journal.removals) {
        const std::string_view below_root = journal_field(undo.journal, removal.at);
        if (!undo.made.contains(std::string(below_root))) continue;
        if (open_source_directory(undo, below_root) &&
            platform::set_directory_mode(*undo.cached.handle, removal.mode)) {
            continue;
        }
        say("cannot give ", said(path_in_root(undo.journal.root, below_root)), " its permissions back: ",
            platform::last_error());
        ok = false;
    }
    undo.cached = SourceDirectory{};
    return ok;
}

}  // namespace

bool undo_journal(const Journal& journal, const platform::Directory& root) {
    UndoState undo{journal, root};
    make_removed_directories(undo);
    bool ok = true;
    for (auto move = journal.moves.rbegin(); move != journal.moves.rend(); ++move) {
        if (must_stop()) return false;
        if (move->fate == Fate::not_made) continue;
        if (!undo_move(undo, *move)) ok = false;
    }
    return give_back_permissions(undo) && ok;
}

bool holds_moved_files(const Journal& journal, const platform::DirectoryState& root) {
    return std::any_of(journal.moves.begin(), journal.moves.end(), [&](const JournalMove& move) {
        const std::string name(move_destination(journal, move));
        const std::string path = path_in_root(journal.root, name);
        return move.fate != Fate::not_made && platform::entry_exists({root, name, path});
    });
}

}  // namespace flatten
