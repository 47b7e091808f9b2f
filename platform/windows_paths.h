// Windows paths, read without asking the system: pure, so that what they say
// can be checked on any machine.
#pragma once

#include <string_view>

namespace platform {

// Whether a full path (as GetFullPathNameA gives it) names the top of a
// volume: a drive ("C:\"), or a network share ("\\server\share"), trailing
// separators or not, also behind the "\\?\" and "\\.\" prefixes.
bool is_volume_root(std::string_view full_path);

}  // namespace platform
