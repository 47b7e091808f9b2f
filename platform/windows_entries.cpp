#include "platform/windows_entries.h"

namespace platform {

namespace {

// The values of Windows' own headers, spelled here so that this file builds
// anywhere.
constexpr std::uint32_t attribute_directory = 0x10;
constexpr std::uint32_t attribute_reparse_point = 0x400;
// The bit of a reparse tag that marks it as naming another entry
// (IsReparseTagNameSurrogate).
constexpr std::uint32_t tag_name_surrogate = 0x20000000;

}  // namespace

bool is_directory_link(std::uint32_t attributes, std::uint32_t reparse_tag) {
    if ((attributes & attribute_directory) == 0 || (attributes & attribute_reparse_point) == 0) return false;
    return reparse_tag == 0 || (reparse_tag & tag_name_surrogate) != 0;
}

}  // namespace platform
