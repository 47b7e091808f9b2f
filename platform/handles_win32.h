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
    // Where the pinned directory is within its volume, as the system names
    // it: what a file opened below it must be found at. Empty when the
    // system cannot say.
    std::wstring final_path;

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

// Whether `path`, a final path as final_path gives it, is the entry `name`
// of `directory`: by the directory's final path as it was opened, or, when
// a folder above it was renamed since, as it is now.
bool is_entry_of(std::wstring_view path, const DirectoryState& directory, std::wstring_view name);

// Opens the file (or link) `entry` as a move takes it: for deletion, never
// through a link, never a directory, shared as a rename shares it; and only
// when the system names what it opened as that entry of that directory, so
// that a short name never stands for another file. INVALID_HANDLE_VALUE,
// with the last error set, when not.
HANDLE open_for_move(const Entry& entry);

// Whether the directory that holds `path` lists it as a directory that is
// not a link. Its listing tells a link from a directory everywhere; a
// handle does not under Wine, where it shows the link's target.
bool listed_as_directory(const std::wstring& path);

}  // namespace platform
