// What an open directory is on Windows, shared by the Windows files of this
// layer: its full path behind "\\?\", and a handle that pins it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/directories.h"

namespace platform {

struct DirectoryState {
    std::wstring path;  // full, behind "\\?\"
    HANDLE pin = INVALID_HANDLE_VALUE;

    DirectoryState() = default;
    DirectoryState(const DirectoryState&) = delete;
    DirectoryState& operator=(const DirectoryState&) = delete;
    ~DirectoryState() {
        if (pin != INVALID_HANDLE_VALUE) CloseHandle(pin);
    }
};

// The wide path of an entry: its directory's path and its name. False when
// the name is not valid in the code page.
bool wide_path(const Entry& entry, std::wstring& path);

// Where what `handle` holds is within its volume, as the system names it:
// its long names, whatever name or link reached it.
bool final_path(HANDLE handle, std::wstring& path);

// Whether two names, or paths, are one as the system compares them, case
// aside.
bool same_name(std::wstring_view a, std::wstring_view b);

// Whether two handles hold one file: the same volume and the same file ID
// (FileIdInfo; where the system lacks it, the volume serial number and the
// file index), whatever names reached them.
bool same_file(HANDLE a, HANDLE b);

// What a handle opened by the name `name` in `directory` holds. The folder
// that holds it is told by its file ID, never by its path's spelling: a
// link that the system followed (Wine follows a Linux link even when told
// not to) leads to another folder, however alike their names. Within the
// folder, the name the system gives the opened file must be `name` itself,
// case included.
enum class Found {
    the_entry,     // that entry itself
    another_name,  // another file of that folder: `name` is its short name
    elsewhere,     // what a link leads to: a file of another folder, or one
                   // whose name differs from `name` in case alone
    unknown,       // the system gives no name for the handle
};
Found what_was_found(HANDLE opened, const DirectoryState& directory, std::wstring_view name);

// Whether `name` is one the walk must not open: under Wine, a name holding
// U+FFFD, which Wine shows for each byte of a Linux name that is not UTF-8
// (two such names may show alike, and neither is the file's own name). The
// last error then says why. On Windows U+FFFD is a character like any
// other.
bool name_unreadable(std::wstring_view name);

// Whether the name `name` of `directory` is taken by what neither a listing
// nor an opening shows: under Wine, a Linux link whose target is missing,
// which Wine does not list and which a rename that must not replace
// replaces. Opening it fails otherwise than for a free name
// (STATUS_NO_SUCH_FILE where a free name gives STATUS_OBJECT_NAME_NOT_FOUND).
// Asked under Wine alone; on Windows false, and no call is made.
bool holds_dangling_link(const DirectoryState& directory, std::wstring_view name);
// The same, of the directory that the handle `directory` holds.
bool holds_dangling_link(HANDLE directory, std::wstring_view name);

// Opens the file (or link) `entry` as a move takes it: for deletion, never
// through a link, never a directory, shared as a rename shares it; and only
// when what it opened is that entry of that directory (what_was_found), so
// that neither a short name nor a link the system followed stands for
// another file; and only when it is a file on a disk (Wine opens a Linux
// FIFO as a pipe, which its rename refuses). INVALID_HANDLE_VALUE,
// with the last error set, when not.
HANDLE open_for_move(const Entry& entry);

// Whether the directory that holds `path` lists it as a directory that is
// not a link. Its listing tells a link from a directory everywhere; a
// handle does not under Wine, where it shows the link's target.
bool listed_as_directory(const std::wstring& path);

}  // namespace platform
