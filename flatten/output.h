// Standard output, where every line of the tool goes: the paths of moved
// files and the messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace flatten {

// Writes the parts one after the other, in one write.
template <typename... Parts>
void print(const Parts&... parts) {
    std::string text;
    (text.append(std::string_view(parts)), ...);
    platform::write_output(text);
}

}  // namespace flatten
