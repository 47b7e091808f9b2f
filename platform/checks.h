// What a preview asks before it predicts a move or a removal: whether the
// system would allow it, as far as a check made beforehand can tell. Nothing
// is changed; the real step may still fail.
//
// POSIX: this user's access to the directories, the mount each is on,
// the longest name, and the marks that let nothing take a file or folder
// out (chattr's immutable and append-only). Windows: access is decided by
// access lists that no cheap check reads, so only the limits of names and
// paths are checked.
#pragma once

#include <cstdint>
#include <string>

#include "platform/directories.h"

namespace platform {

// What may_take_out() asks of each entry of a directory.
struct TakeOutChecks {
    bool marks = false;         // its file system marks entries immutable or append-only (chattr)
    bool owners_alone = false;  // it lets owners alone take entries out (the sticky bit, as on /tmp)
};

// Whether this user may move files from `directory` into `root`. When not,
// `reason` says why, as the move would, and `after_names` whether the move
// finds that only once it has found its new name free (a permission, a
// directory marked append-only: a taken name is said to be taken first)
// rather than before it looks at the name at all (another mount, a
// read-only file system). When true, `each` says what may_take_out() is to
// ask of each file: whether `directory` lets a file be taken out of it only
// by the file's owner, the directory's, or a process that may act as any
// owner (the sticky bit, as on /tmp and shared folders), and whether its
// file system marks files immutable or append-only. (Windows: true, nothing
// to ask, and no call is made.)
bool may_move_between(const DirectoryState& directory, const DirectoryState& root, std::string& reason,
                      bool& after_names, TakeOutChecks& each);

// Whether this user may give the open directory the permission bits `mode`
// as set_directory_mode() would: it has them already, or this user owns it
// or may act as any owner, on a file system that is not read-only. When
// not, `reason` says why, as the change would. (Windows: true.)
bool may_set_directory_mode(const DirectoryState& directory, std::uint32_t mode, std::string& reason);

// Whether this user may take `entry` out of its directory, as `checks`
// (from may_move_between) ask: it is marked neither immutable nor
// append-only, and where the directory lets owners alone take entries out,
// this user may. When not, `reason` says why, as the move or the removal
// would. One look at the entry, none when nothing is to be asked (and one
// at the directory for an entry of another user's). Windows: true.
bool may_take_out(const Entry& entry, const TakeOutChecks& checks, std::string& reason);

// Whether the names and paths of a move are within what the system takes:
// a name no longer than a file system allows, a path no longer than the
// system's calls accept. When not, `reason` says why, as the move would.
bool move_within_limits(const Entry& source, const Entry& destination, std::string& reason);

// Whether the system, asked about this one move without changing anything,
// sees nothing in its way that no listing shows. On Windows: another
// program holds the file open without sharing its deletion (a trial open
// for deletion, closed at once, finds out), or the new name is another
// entry's short 8.3 name, which no listing shows (system_lets_take, then
// system_finds_name_free). POSIX has nothing to ask that the checks of the
// directories and the listings did not see: true, and no call is made.
// When false, the system's last error says why, as the move would.
bool system_allows_move(const Entry& source, const Entry& destination);

// Whether the system lets a move take the file `source` as it stands now,
// asked without changing anything: on Windows the move's own opening of the
// file for deletion, closed at once, which fails where another program
// holds it open without sharing its deletion, or where the name leads to
// another file (a short name, a link the system followed). Undo's preview
// asks it of each file it would move back. POSIX has nothing to ask: true,
// and no call is made. When false, the last error says why, as the move
// would.
bool system_lets_take(const Entry& source);

// Whether the system, asked about the name `destination` without changing
// anything, finds it free as a move would: on Windows a name that is
// another entry's short 8.3 name, or under Wine a Linux link whose target is
// missing, neither of which a listing shows, is taken. A name the directory
// lists is left to the caller, which knows what the walk or undo has done
// to it. POSIX: true, and no call is made. When false, the last error says
// why, as the move would.
bool system_finds_name_free(const Entry& destination);

// Whether this user may remove the directory `entry` from its open
// directory, and nothing is mounted there. When not, `reason` says why, as
// the removal would.
bool may_remove_directory(const Entry& entry, std::string& reason);

}  // namespace platform
