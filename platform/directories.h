// The directories of the walk: the root, each directory below it opened
// through the one above, and the reading of one directory's entries.
//
// POSIX: every directory below the root is opened through its parent's
// descriptor, never following a link, so whoever can write inside the tree
// cannot steer the walk outside it by swapping a directory for a link.
// Windows, the same through handles: each directory below the root is
// opened through its parent's handle, never through a link or junction, and
// listed through its own, which keeps it from being renamed or removed while
// the walk is inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// An open directory of the walk. On POSIX it holds the directory itself (a
// descriptor), so that nothing below it is found again by path, where someone
// else could have swapped a directory for a link meanwhile. On Windows it
// holds a handle, through which what is below it is opened and which keeps
// the directory from being renamed or removed while the walk is inside it,
// and the directory's full path, for the few calls that take only a path.
struct DirectoryState;
struct DirectoryCloser {
    void operator()(DirectoryState* state) const;
};
using Directory = std::unique_ptr<DirectoryState, DirectoryCloser>;

// An entry of an open directory, named both ways: by the directory that holds
// it and its own name there (which the system's calls take), and by the path
// the user sees (which messages print).
struct Entry {
    const DirectoryState& directory;
    const std::string& name;
    const std::string& path;
};

// Opens the root named on the command line; a link named there is followed,
// since the user named it. Also readies the process for a deep walk, which
// holds one open directory and some stack per level: it may hold as many open
// directories as the system allows, and the stack gets room to grow. Returns
// an empty handle on failure.
Directory open_root(const std::string& path);

// Whether the open root is the top of its file system hierarchy, which no
// one can mean to flatten: the root directory of the process on POSIX (as
// named by `path`, however spelled), a drive or a network share on Windows.
bool is_top_of_file_system(const DirectoryState& root, const std::string& path);

// Whether the directory at `path` (a link named there followed, as the
// user meant it) lies below the open root, at any depth: judged by what the
// directories are, not by how the path is spelled. False for the root
// itself, and for a directory that cannot be opened.
bool lies_below(const std::string& path, const DirectoryState& root);

// Whether the walk, called from below `open_root`, may go one level deeper.
// A program that ran out of stack would die with its last moves unreported;
// the walk treats a directory too deep for the stack as one it cannot open.
bool stack_has_room();

// Opens the subdirectory `entry` of an open directory. Never follows a link:
// an entry that is no longer a directory, or is now a link, fails to open.
// Returns an empty handle on failure.
Directory open_subdirectory(const Entry& entry);

// Whether an entry of an open directory exists (a link counts as itself),
// asked of the file system itself, not of a FUSE mount's cache: undo
// decides on it.
bool entry_exists(const Entry& entry);

// What a file is, whatever its name: the device it is on and its number
// there (on Windows, the volume's serial number and the file's index).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Whether the entry (a link counts as itself) is the file `identity` names.
bool is_file(const Entry& entry, const FileIdentity& identity);

// Whether the entry is still the directory `identity` names (the same
// directory on the same device), and not another put in its place since the
// walk let it go. On Windows true: the removal itself checks it, on the
// handle it deletes through.
bool is_still_directory(const Entry& entry, const FileIdentity& identity);

// One entry of a directory being read: its own name, and whether it is a
// directory. Links are reported as the entry itself, never as their target.
struct DirectoryEntry {
    std::string name;
    bool is_directory = false;
    // A directory that is a link to another place: Windows lists symbolic
    // links and junctions to directories as directories. The walk numbers it
    // among the subdirectories, as a directory, but never enters it.
    bool is_directory_link = false;
    // Its number on its file system, where the listing gives it (POSIX);
    // 0 where it does not.
    std::uint64_t inode = 0;
};

// A read of one open directory under way; ended when the handle goes away.
struct EnumerationState;
struct EnumerationCloser {
    void operator()(EnumerationState* state) const;
};
using Enumeration = std::unique_ptr<EnumerationState, EnumerationCloser>;

// Starts reading `directory`, whose search pattern (its path, the separator
// and "*.*") is `pattern`. Returns an empty handle on failure.
Enumeration open_enumeration(const DirectoryState& directory, const std::string& pattern);

enum class Fetch { entry, end, failed };

// Fetches the next entry into `entry`. `end` is the normal end of the
// directory; `failed` means entries may be missing, so the listing is unusable.
Fetch next_entry(EnumerationState& enumeration, DirectoryEntry& entry);

}  // namespace platform
