// The thin layer over what differs between operating systems: how paths are
// joined, how directories are opened and read, and how a file is moved
// without ever replacing another. One source file per system implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// How paths are spelled on one system. Plain data, so the naming rules can be
// checked for either system on any machine.
struct PathStyle {
    char separator;                 // joins a directory path and a name
    std::string_view root_endings;  // a root ending in one of these gets no separator added
};

inline constexpr PathStyle posix_style{'/', "/"};
inline constexpr PathStyle windows_style{'\\', "\\/"};

// The style of the system this program was built for.
const PathStyle& native_style();

// An open directory of the walk. On POSIX it holds the directory itself (a
// descriptor), so that nothing below it is found again by path, where someone
// else could have swapped a directory for a link meanwhile. On Windows, whose
// calls take paths, it holds the directory's full path, built from the
// root's and the names as listed, and a handle that keeps the directory from
// being renamed or removed while the walk is inside it.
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

// Whether the walk, called from below `open_root`, may go one level deeper.
// A program that ran out of stack would die with its last moves unreported;
// the walk treats a directory too deep for the stack as one it cannot open.
bool stack_has_room();

// Opens the subdirectory `entry` of an open directory. Never follows a link:
// an entry that is no longer a directory, or is now a link, fails to open.
// Returns an empty handle on failure.
Directory open_subdirectory(const Entry& entry);

// One entry of a directory being read: its own name, and whether it is a
// directory. Links are reported as the entry itself, never as their target.
struct DirectoryEntry {
    std::string name;
    bool is_directory = false;
    // A directory that is a link to another place: Windows lists symbolic
    // links and junctions to directories as directories. The walk numbers it
    // among the subdirectories, as a directory, but never enters it.
    bool is_directory_link = false;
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

// Moves the file (or link, or other non-directory entry) `source` to
// `destination`. Fails, touching neither, when the destination exists.
bool move_file_no_replace(const Entry& source, const Entry& destination);

// Removes the entry if it is an empty regular file, as a move's reservation
// is: where a run was killed between reserving a new name and renaming the
// file over it, undo takes the reservation away. Never a link, never a file
// that holds anything. (Windows moves in one call and leaves none.)
bool remove_reservation(const Entry& entry);

// Whether the open root compares names without regard to case, so that a
// new name is taken when the root holds it in another case. `probe` is the
// case-flipped spelling of a name the root lists but whose flipped spelling
// it does not (empty when there is none): on POSIX it is looked up, after
// what the file system says of itself (FAT and exFAT by their type, a folder
// with ext4's or f2fs's casefold flag). On Windows a folder folds case unless
// it was made case-sensitive. Nothing is created or changed.
bool names_fold_case(const DirectoryState& root, const std::string& probe);

// The form in which two names compare equal where names fold case: each
// character case-folded by the system's rules (simple Unicode folding on
// POSIX, the system's upper-casing on Windows); bytes that spell no
// character are kept as they are.
std::string folded_name(std::string_view name);

// Makes the directory `entry` in its open directory, with the default
// permissions (the umask's on POSIX); never through a link, and never over
// anything already there.
bool make_directory(const Entry& entry);

// The permission bits of an open directory (on Windows, its attributes), as
// a journal records them before the directory is removed.
bool directory_mode(const DirectoryState& directory, std::uint32_t& mode);

// Gives an open directory the permission bits (attributes) `mode`, exactly,
// whatever the umask.
bool set_directory_mode(const DirectoryState& directory, std::uint32_t mode);

// Removes the directory `entry`, which the walk has open as `opened`, if it
// is empty and is still the directory the walk opened. On POSIX through its
// parent's handle (unlinkat refuses a directory that holds anything, and a
// link). On Windows `opened` is closed, since a listing cannot be read beside
// a handle that may delete, and the name opened again, never through a link:
// it is deleted through that handle only when it is the same directory, and
// nothing can be created in it meanwhile.
bool remove_directory(const Entry& entry, Directory& opened);

// Whether this user may remove the directory `entry` from its open
// directory, as far as a check made beforehand can tell. A preview asks.
// When not, `reason` says why, as the removal would.
bool may_remove_directory(const Entry& entry, std::string& reason);

// Whether the last call that failed did so because a name was missing.
bool last_error_is_missing();

// Whether an entry of an open directory exists (a link counts as itself).
bool entry_exists(const Entry& entry);

// Whether this user may move files from `directory` into `root`, as far as a
// check made beforehand can tell. A preview asks; the move may still fail.
// When not, `reason` says why, as the move would.
bool may_move_between(const DirectoryState& directory, const DirectoryState& root, std::string& reason);

// Whether the names and paths of a move are within what the system takes:
// a name no longer than a file system allows, a path no longer than the
// system's calls accept. A preview asks. When not, `reason` says why, as the
// move would.
bool move_within_limits(const Entry& source, const Entry& destination, std::string& reason);

// The full path of a path named by the user, so that it names the same
// place from any working folder. Empty when it cannot be had.
std::string full_path(const std::string& path);

// A file written by the program (a journal); closed when the handle goes.
struct FileState;
struct FileCloser {
    void operator()(FileState* state) const;
};
using File = std::unique_ptr<FileState, FileCloser>;

// Creates a new file, in binary mode; fails rather than open or replace a
// file that already exists. Returns an empty handle on failure.
File create_new_file(const std::string& path);

// Writes all of `data` to the file: it has reached the system when this
// returns true.
bool write_all(FileState& file, std::string_view data);

// A file read by mapping it into memory: its pages are read as they are
// touched and never copied, so a large journal costs little memory.
struct MappedFileState;
struct MappedFileCloser {
    void operator()(MappedFileState* state) const;
};
using MappedFile = std::unique_ptr<MappedFileState, MappedFileCloser>;

// Maps the whole file at `path`, read-only. Returns an empty handle on
// failure.
MappedFile map_file(const std::string& path);

// The bytes of a mapped file (empty for an empty file).
std::string_view mapped_bytes(const MappedFileState& file);

// Lets go of the pages of a mapped file that lie wholly between the offsets
// `from` and `to`: read again, they come back from the file. The program's
// memory then holds only what it still reads.
void release_mapped(const MappedFileState& file, std::uint64_t from, std::uint64_t to);

// Brings what was written to the file to stable storage.
bool sync_file(FileState& file);

// Whether `path` names a directory (through a link, as the walk would
// open it).
bool is_directory(const std::string& path);

// The system's reason for the last call that failed, as a phrase with no
// final full stop ("File exists"). Ask right after the failure.
std::string last_error();

// Writes `text` to standard output. On Windows, when standard output is a
// console, the text is written as characters, so that names show as they are
// whatever the console's own code page; otherwise its bytes are written.
void write_output(std::string_view text);

// Whether some output could not be written (a full disk, a closed pipe).
bool output_lost();

// The system's reason why output could not be written, as last_error gives
// it; empty while none was lost.
std::string output_error();

// Writes `text` to standard error, where reasons, hints, progress and
// summaries go; on a Windows console, as characters.
void write_error(std::string_view text);

// Whether standard error is a terminal (a console): someone is watching.
bool error_is_terminal();

// How many columns the terminal of standard error has; 80 when it cannot
// say.
std::size_t error_terminal_width();

// Whether the last call that failed did so because a name was taken (the
// destination of a move exists).
bool last_error_is_name_taken();

// A stop signal's name ("SIGINT").
std::string signal_name(int signal_number);

// Whether standard output is a terminal (on Windows, a console): someone
// reads it, and a control character in a name would act on the screen.
bool output_is_terminal();

// Catches the signals that ask the program to stop (interrupt, terminate,
// hang-up where the system has them). The handler only records the signal;
// the walk looks at it between steps, so a move under way always completes.
void catch_stop_signals();

// The number of the first stop signal caught, or 0 when none was.
int caught_stop_signal();

}  // namespace platform
