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

// Whether Win32 programs read the name `name` as one of the devices they
// find in every folder: CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9
// (also with the superscripts one to three: "COM\u00b9"), CONIN$ and
// CONOUT$, in any case. What counts is the part before the first dot (or
// a stream's colon), with the spaces that end it taken off: with any
// extension, "nul.txt", "Com1 .log", "CON.", "aux.tar.gz", it names the
// device, while "NUL (2).txt" and "nul_x.txt" are names like any other.
bool is_device_name(std::string_view name);

// Whether the last name of `path` names a device, as is_device_name reads
// it ("C:nul" as "nul"). A file of that name is no file on a disk.
bool names_a_device(std::string_view path);

// Whether Win32 programs would read a path ending in `name` as naming
// another file: the system's path rules take a final dot or space off
// ("a_x." names "a_x", which may be someone else's file), though NTFS and
// the "\\?\" paths this program uses hold such names.
bool read_as_another_name(std::string_view name);

}  // namespace platform
