// Windows paths, read without asking the system: pure, so that what they say
// can be checked on any machine.
#pragma once

#include <string>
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

// The full path of `path`, a path as the user wrote it, in UTF-16: from
// `base`, the full path of the folder a relative path starts from (the
// working folder; for "D:x", drive D's own current folder), with "/" read
// as "\", a run of separators as one, and "." and ".." taken away as
// Windows takes them (".." goes no higher than the drive or the share).
// Every name stays as written: the system's own rules (GetFullPathNameW)
// also take the final dot off every name and the final spaces and dots off
// the last one ("trail." as "trail", "p.\x" as "p\x"), which names another
// folder, while behind "\\?\" such a name is the folder's own. A path
// behind "\\?\" is left as it is. Empty when `path` is empty, or when
// `base` is needed and is no full path.
std::wstring full_path_as_written(std::wstring_view path, std::wstring_view base);

// The drive whose own current folder a path starts from ('D' for "D:x"
// and "D:"), or 0 for a path that is full or starts from the working
// folder.
wchar_t drive_of_relative_path(std::wstring_view path);

}  // namespace platform
