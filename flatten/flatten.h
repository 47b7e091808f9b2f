// The flattening engine: the scan of one directory and the depth-first walk
// that moves every file below the root up into the root.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "flatten/journal_writer.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace flatten {

class FileSystem;

// What one level of the walk knows of its own directory. It holds no path:
// the run holds one, the directory at hand's, which each level extends by
// its name on the way down and cuts back on the way up, and messages and the
// journal take their paths from it. A level that held its whole path would
// make memory grow with the square of the depth, and a chain of a few
// thousand directories, which anyone who may write in the tree can make,
// would exhaust it.
struct WalkFrame {
    std::string dir_name;               // its own name; empty only for the root
    std::size_t parent_index_size = 0;  // how much of the run's index path is its parent's
};

// One directory's entries, split and sorted in ascending byte order. Names are
// taken from the front as they are handled, so memory shrinks as the walk goes.
struct DirectoryListing {
    std::deque<std::string> subdirectories;
    std::deque<std::string> files;
    // The subdirectories that are links to elsewhere (only Windows lists
    // links as directories): numbered like the others, never entered.
    std::unordered_set<std::string> directory_links;
    // The run's own journal, when the directory holds it (through a bind
    // mount, say, that no check of its folder saw): it is never moved.
    std::string journal_name{};
};

// Lists the open `directory`, whose path is `dir_path`, into `listing`. A
// directory that could not be opened (an empty handle, for
// `unopened_reason`) fails like one that cannot be read: the scan error is
// printed, its reason said on standard error, and false returned, with
// `listing` empty.
bool scan_directory(const platform::Directory& directory, const std::string& dir_path, DirectoryListing& listing,
                    std::string_view unopened_reason = {}, const platform::FileIdentity* journal = nullptr);

// Whether the open `directory`, whose path is `dir_path`, lists any entry
// now; false too when it cannot be read. Nothing is said.
bool lists_anything(const platform::DirectoryState& directory, const std::string& dir_path);

// What a run is told before it starts: the options that shape it.
struct RunOptions {
    // A preview: the run's own steps, asked of a preview's file system,
    // which changes nothing; the summary says what would be done.
    bool dry_run = false;
    // Go on past a failure: after a file that cannot move, the directory's
    // next file; after a directory that cannot be listed, its next sibling.
    bool keep_going = false;
    // New names that keep every directory's name (--path-names), not the
    // index path's.
    bool path_names = false;
    // Remove each directory below the root that the walk leaves empty
    // (--prune), through its parent's handle, once every directory beside
    // it is flattened; one that holds anything stays, and says so.
    bool prune = false;
    // A status line on standard error, for someone watching a run whose
    // output goes elsewhere; redrawn at most ten times a second.
    bool show_progress = false;
    // A file whose new name is taken takes the first free numbered one
    // ("x (2).jpg") instead of failing (--keep-both).
    bool keep_both = false;
    // Entries whose own names match one of these globs stay where they are
    // (--exclude): a directory is not entered, but keeps its number.
    std::vector<std::string> excludes{};
    // The first levels below the root that stay as they are: each
    // directory this many levels below the root is flattened into itself
    // (--keep-levels). 0 flattens the root.
    std::size_t keep_levels = 0;
};

// What a run counts as it goes, for the summary and the status line.
struct RunTally {
    std::size_t moved = 0;                   // files moved (or, in a preview, that would be)
    std::size_t failed = 0;                  // failures met: moves, and directories unlisted
    std::size_t directories_done = 0;        // below the root, walked to the end
    std::size_t directories_moved_from = 0;  // that a file moved out of
    std::size_t directories_removed = 0;     // pruned (or, in a preview, that would be)
    std::size_t directories_kept = 0;        // that a pruning run leaves, since they hold something
    std::size_t excluded = 0;                // entries left where they are by --exclude
};

// Where the walk stands: the directory at hand, its place among its
// siblings level by level, and where its files go.
struct WalkPosition {
    std::string path{};        // the directory at hand's path
    std::string index_path{};  // its index path
    std::size_t level = 0;     // how many levels below the root it is
    // Where files move to: the root, or with --keep-levels the directory at
    // that level that the walk is in, open, and how much of `path` is its
    // path.
    const platform::DirectoryState* target = nullptr;
    std::size_t target_size = 0;
    // Why the directory handed to the next level could not be opened.
    std::string unopened_reason{};
};

// With --prune: the entries below the root known to stay (directories
// kept, links to directories), so that each directory learns whether what
// is below it was all removed; of those, the ones --exclude left, and
// directories that hold them.
struct PruneAccount {
    std::size_t entries_left = 0;
    std::size_t excluded_left = 0;
};

// What someone watching is shown: the tally, and when the status line is
// next redrawn.
struct RunProgress {
    RunTally tally{};
    std::chrono::steady_clock::time_point next_status{};
};

// What the levels of one run share besides their frames: what the run was
// told, its journal, where the walk stands, and what it keeps as it goes.
struct WalkRun {
    const platform::Directory& root;  // the open root
    FileSystem& files;                // the real one, or a preview's
    std::string root_path{};          // the directory named on the command line, byte for byte
    RunOptions options{};
    JournalWriter journal{};
    WalkPosition at{};
    PruneAccount prune{};
    RunProgress progress{};
    // Whether --exclude's patterns ignore case: where the system's rule for
    // the root is to ignore it (Windows, mostly).
    bool fold_patterns = false;
    // Whether the run has said, after a name found taken, that --keep-both
    // would number such files: once is enough.
    bool keep_both_said = false;
};

// Whether a run (or an undo) must go no further: a stop signal was caught, or
// the output that records the moves can no longer be written.
bool must_stop();

// Prints the message of a move that failed, with both paths.
void print_failed_move(const std::string& source, const std::string& destination);

// Flattens the run's root, `root_path` opened as `root` (an empty handle
// when it could not be: its scan fails), and everything below it. True when
// every scan and every move succeeded; each failure's message is already
// printed.
bool flatten_tree(WalkRun& run);

}  // namespace flatten
