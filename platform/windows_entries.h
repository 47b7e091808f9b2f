// What a Windows directory entry is, read from its attributes and reparse
// tag without asking the system: pure, so that it can be checked on any
// machine.
#pragma once

#include <cstdint>

namespace platform {

// Whether an entry that Windows lists as a directory is a link to another
// place (a symbolic link, a junction, a mount point), which the walk must
// never enter: it could lead out of the tree, or back up into it. Other
// reparse points (a synced folder's placeholders, a deduplicated folder) are
// ordinary directories. A tag of 0 on a reparse point means the system did
// not say which it is: taken as a link, the safe side.
bool is_directory_link(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace platform
