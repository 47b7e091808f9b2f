#include "flatten/undo.h"

#include <algorithm>
#include <string>
#include <string_view>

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

bool open_source_directory(const Journal& journal, const platform::Directory& root, std::string_view below_root,
                           SourceDirectory& cached) {
    if (cached.handle && cached.below_root == below_root) return true;
    cached = SourceDirectory{};
    const char separator = platform::native_style().separator;
    std::string path = journal.root;
    platform::Directory current;
    const platform::DirectoryState* parent = root.get();
    std::size_t start = 0;
    while (start < below_root.size()) {
        std::size_t end = below_root.find(separator, start);
        if (end == std::string_view::npos) end = below_root.size();
        const std::string name(below_root.substr(start, end - start));
        path = join_path(path, name);
        const platform::Entry entry{*parent, name, path};
        platform::Directory next = platform::open_subdirectory(entry);
        // A directory that is gone (removed once it was emptied) is made
        // again, relative to its parent's handle, parents first; a name
        // that is now a file or a link is never replaced.
        if (!next && platform::last_error_is_missing() && platform::make_directory(entry)) {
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

bool undo_move(const Journal& journal, const platform::Directory& root, const JournalMove& move,
               SourceDirectory& cached) {
    const char separator = platform::native_style().separator;
    const std::size_t last = move.source.rfind(separator);
    const std::string_view below_root =
        last == std::string::npos ? std::string_view() : std::string_view(move.source).substr(0, last);
    const std::string name = move.source.substr(last == std::string::npos ? 0 : last + 1);
    const std::string moved_path = path_in_root(journal.root, move.destination);
    const std::string source_path = path_in_root(journal.root, move.source);
    if (open_source_directory(journal, root, below_root, cached)) {
        const platform::DirectoryState& directory = cached.handle ? *cached.handle : *root;
        const platform::Entry source{directory, name, source_path};
        const platform::Entry moved{*root, move.destination, moved_path};
        // A move made is taken back unless that happened already; one that
        // may never have happened, unless its file is where it started.
        if (platform::entry_exists(source)) {
            // A move of unknown fate whose file never left may have been
            // killed after it reserved the new name: an empty file there is
            // that reservation.
            if (move.fate == Fate::unknown) {
                platform::remove_reservation(moved);
                return true;
            }
            if (!platform::entry_exists(moved)) return true;
        }
        if (platform::move_file_no_replace(moved, source)) {
            print_path(source_path);
            return true;
        }
    }
    print_failed_move(moved_path, source_path);
    return false;
}

}  // namespace

bool undo_journal(const Journal& journal, const platform::Directory& root) {
    SourceDirectory cached;
    bool ok = true;
    for (auto move = journal.moves.rbegin(); move != journal.moves.rend(); ++move) {
        if (must_stop()) return false;
        if (move->fate == Fate::not_made) continue;
        if (!undo_move(journal, root, *move, cached)) ok = false;
    }
    return ok;
}

bool holds_moved_files(const Journal& journal, const platform::DirectoryState& root) {
    return std::any_of(journal.moves.begin(), journal.moves.end(), [&](const JournalMove& move) {
        const std::string path = path_in_root(journal.root, move.destination);
        return move.fate != Fate::not_made && platform::entry_exists({root, move.destination, path});
    });
}

}  // namespace flatten
