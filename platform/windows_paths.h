// Windows paths, read without asking the system: pure, so that what they say
// can be checked on any machine.
#pragma once

#include <string_view>

namespace platform {

// Whether a full path (as GetFullPathNameA or GetFinalPathNameByHandleW
// gives it) names the top of a volume: a drive ("C:\"), a network share
// ("\\server\share"), or a volume by its own name ("\\?\Volume{...}\"),
// trailing separators or not, also behind the "\\?\" and "\\.\" prefixes.
bool is_volume_root(std::string_view full_path);

// Whether the last name of `path` is one of the devices that Win32 programs
// find in every folder: NUL, CON, PRN, AUX, COM1 to COM9, LPT1 to LPT9,
// CONIN$ and CONOUT$, in any case, with trailing spaces and with any
// extension or stream after them ("nul.txt", "Com1 .log"), which Windows
// 10 reads as the device too. A file of that name is no file on a disk.
bool names_a_device(std::string_view path);

// Whether Win32 programs would read a path ending in `name` as naming
// another file: the system's path rules take a final dot or space off
// ("a_x." names "a_x", which may be someone else's file), though NTFS and
// the "\\?\" paths this program uses hold such names.
bool read_as_another_name(std::string_view name);

}  // namespace platform
