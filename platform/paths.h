// How paths are spelled and what a path the user named stands for.
//
// POSIX: "/" joins, and the full path of a relative one is made from the
// working directory, not resolved further (a link named by the user stays as
// named). Windows: "\" joins, "/" also ends a root, and a full path comes from
// the system's own rules for "..", "/" and drive letters.
#pragma once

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

// The full path of a path named by the user, so that it names the same
// place from any working folder. Empty when it cannot be had.
std::string full_path(const std::string& path);

// The full path of the directory a run flattens, as its journal names it
// for undo: where it is, not how it was spelled. On POSIX a ".." is taken
// after what comes before it (a link, or a directory the run may remove),
// so a path holding one is resolved; one without stays as named, links
// kept. On Windows, the full path (the system's rules take ".." as
// spelled).
std::string full_root_path(const std::string& path);

// Whether `path` names a directory (through a link, as the walk would
// open it).
bool is_directory(const std::string& path);

// Whether `path` names something, a link as itself (a dangling one too): a
// name no new file can be made under.
bool name_is_taken(const std::string& path);

}  // namespace platform
