// Reasons of the program's own on Windows, set with SetLastError like the
// system's, so that a failure reads the same whoever found it: last_error
// says them in the program's words. Windows leaves codes with bit 29 set to
// applications; the system never sets one.
#pragma once

#include <windows.h>

namespace platform {

// A journal that would be a device (NUL, CON, nul.txt), a pipe or a console:
// what is written there is lost, so undo would have nothing to read.
inline constexpr DWORD error_not_a_disk_file = 0x20000001;

// A new name that Windows programs would read as another: the system's path
// rules take a final dot or space off ("a_x." names "a_x").
inline constexpr DWORD error_name_read_otherwise = 0x20000002;

// A new name that Windows programs would read as a device: "nul.d_x.txt"
// names NUL in every folder.
inline constexpr DWORD error_name_is_device = 0x20000005;

// A name as Wine shows a Linux name whose bytes are not UTF-8: each byte it
// could not read became U+FFFD, so the name is not the file's own, and may
// be another file's too.
inline constexpr DWORD error_name_unreadable = 0x20000006;

// The file found under a name has another long name: the name given is its
// short (8.3) name, or the name was changed in between.
inline constexpr DWORD error_found_by_another_name = 0x20000003;

// The name of a file led to a file of another directory: the system
// followed a link that it was told to open as itself (Wine does, for a
// link to a file, which it lists as a file).
inline constexpr DWORD error_link_followed = 0x20000004;

}  // namespace platform
