#include "flatten/undo.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flatten/flatten.h"
#include "flatten/naming.h"
#include "flatten/output.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/moves.h"
#include "platform/paths.h"
#include "platform/tree_changes.h"

namespace flatten {

namespace {

// The directories open from the root down to the one the last move needed:
// consecutive moves (and removals) share most of their path, so each
// directory is opened about once, and the walk holds one per level, as the
// run did.
struct OpenPath {
    std::string below_root;                    // the deepest one's path below the root
    std::vector<platform::Directory> handles;  // one a name of below_root, the root's child first
};

// What an undo holds besides the journal: the directories it has open, and
// the mapped bytes, whose pages it lets go as it reads them.
struct UndoState {
    const Journal& journal;
    const platform::Directory& root;
    const platform::MappedFileState* mapped;
    OpenPath open{};
    std::uint64_t read_from = 0;  // where its reading started, since pages were last let go
};

// The end of the name of a path below the root that starts at `at`.
std::size_t name_end(std::string_view below_root, std::size_t at) {
    return std::min(below_root.find(platform::native_style().separator, at), below_root.size());
}

// Opens the directory `below_root` from the root, name by name, never
// through a link, keeping open what it shares with the last one opened;
// one that is missing is made again, relative to its parent's handle,
// parents first, and a name that is now a file or a link is never replaced.
// Null when it cannot be had. `made_last`, when given, tells whether the
// directory itself was made.
const platform::DirectoryState* open_source_directory(UndoState& undo, std::string_view below_root,
                                                      bool* made_last = nullptr) {
    OpenPath& open = undo.open;
    if (made_last != nullptr) *made_last = false;
    if (open.below_root != below_root) {
        // The leading names both paths share keep their handles.
        const std::string_view last = open.below_root;
        std::size_t kept = 0;
        std::size_t at = 0;
        for (; kept < open.handles.size() && at < below_root.size(); ++kept) {
            const std::size_t end = name_end(below_root, at);
            if (end != name_end(last, at) || below_root.substr(at, end - at) != last.substr(at, end - at)) break;
            at = end + 1;
        }
        open.handles.resize(kept);
        for (; at < below_root.size(); at = name_end(below_root, at) + 1) {
            const std::size_t end = name_end(below_root, at);
            const platform::DirectoryState& parent = open.handles.empty() ? *undo.root : *open.handles.back();
            const std::string name(below_root.substr(at, end - at));
            const std::string path = path_in_root(undo.journal.root, below_root.substr(0, end));
            const platform::Entry entry{parent, name, path};
            platform::Directory next = platform::open_subdirectory(entry);
            if (!next && platform::last_error_is_missing() && platform::make_directory(entry)) {
                if (made_last != nullptr) *made_last = end == below_root.size();
                next = platform::open_subdirectory(entry);
            }
            if (!next) {
                open = OpenPath{};
                return nullptr;
            }
            open.handles.push_back(std::move(next));
        }
        open.below_root = below_root;
    }
    return open.handles.empty() ? undo.root.get() : open.handles.back().get();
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
    if (const platform::DirectoryState* directory = open_source_directory(undo, below_root)) {
        const platform::Entry source{*directory, name, source_path};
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

// The directories the run removed, made again before any file goes back:
// the last removed first, so each parent is there before its children.
// Returns which of them were made (some may be there still).
std::vector<bool> make_removed_directories(UndoState& undo) {
    const std::deque<JournalRemoval>& removals = undo.journal.removals;
    std::vector<bool> made(removals.size());
    undo.read_from = undo.journal.bytes.size();
    for (std::size_t i = removals.size(); i-- > 0;) {
        if (must_stop()) break;
        // One that cannot be made fails the moves below it, which say so.
        bool made_here = false;
        open_source_directory(undo, journal_field(undo.journal, removals[i].at), &made_here);
        made[i] = made_here;
        release_read_pages(undo, removals[i].at);
    }
    return made;
}

// The directories made again get the permissions they had when removed,
// once every file is back: children first, since a parent's own may keep
// them out. One made again that the run did not remove keeps the defaults.
bool give_back_permissions(UndoState& undo, const std::vector<bool>& made) {
    bool ok = true;
    const std::deque<JournalRemoval>& removals = undo.journal.removals;
    undo.read_from = 0;
    for (std::size_t i = 0; i < removals.size(); ++i) {
        if (!made[i]) continue;
        release_read_pages(undo, removals[i].at);
        const std::string_view below_root = journal_field(undo.journal, removals[i].at);
        const platform::DirectoryState* directory = open_source_directory(undo, below_root);
        if (directory != nullptr && platform::set_directory_mode(*directory, removals[i].mode)) continue;
        say("cannot give ", said(path_in_root(undo.journal.root, below_root)), " its permissions back: ",
            platform::last_error());
        ok = false;
    }
    return ok;
}

}  // namespace

bool undo_journal(const Journal& journal, const platform::Directory& root, const platform::MappedFileState* mapped) {
    UndoState undo{journal, root, mapped};
    const std::vector<bool> made = make_removed_directories(undo);
    undo.read_from = journal.bytes.size();
    bool ok = true;
    for (auto move = journal.moves.rbegin(); move != journal.moves.rend(); ++move) {
        if (must_stop()) return false;
        if (move->fate == Fate::not_made) continue;
        if (!undo_move(undo, *move)) ok = false;
        release_read_pages(undo, move->at);
    }
    return give_back_permissions(undo, made) && ok;
}

bool holds_moved_files(const Journal& journal, const platform::DirectoryState& root) {
    return std::any_of(journal.moves.begin(), journal.moves.end(), [&](const JournalMove& move) {
        const std::string name(move_destination(journal, move));
        const std::string path = path_in_root(journal.root, name);
        return move.fate != Fate::not_made && platform::entry_exists({root, name, path});
    });
}

}  // namespace flatten
