// Names and paths as the Windows files of this layer hand them to the
// system. The tool handles names as bytes in the system's ANSI code page,
// which the program's manifest makes UTF-8 (from Windows 10 version 1903
// on). Every call to the system is made with the wide (UTF-16) form of a full
// path behind the "\\?\" prefix, so that every name Windows can hold and
// paths of any length work. A name crosses between the two forms only when
// it comes back to the same bytes: a "best fit" could name another file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest path the wide calls take, in UTF-16 units, and the longest name.
inline constexpr std::size_t longest_path = 32767;
inline constexpr std::size_t longest_name = 255;

// `text`, bytes in the ANSI code page, as UTF-16; false when they are not
// valid there.
bool to_wide(std::string_view text, std::wstring& wide);

// `wide` in the ANSI code page; false unless it converts back exactly. A
// code page that cannot spell a character gives a look-alike ("a" for "ā")
// or "?", which would name another file, or none.
bool to_ansi(std::wstring_view wide, std::string& text);

// `directory`, a backslash unless it ends in one, and `name`.
std::wstring joined(std::wstring_view directory, std::wstring_view name);

// The full form of `path`, from the working folder (or, for "D:x", drive
// D's own current folder), every name kept as written: never by the
// system's rules, which take a final dot or space off a name and so name
// another folder ("trail." as "trail"). See full_path_as_written.
bool full_wide_path(const std::wstring& path, std::wstring& full);

// A path named by the user as the system's calls take it: full, and behind
// the prefix that lifts the limit of MAX_PATH and turns off the rewriting of
// names. Only the user's own path is made full (".." and "/" read as
// Windows reads them, each name kept as written, a final dot or space
// included); the names below it are appended as they were listed.
bool extended_path(const std::string& path, std::wstring& extended);

}  // namespace platform
