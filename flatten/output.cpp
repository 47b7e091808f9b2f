#include "flatten/output.h"

namespace flatten {

std::string terminal_safe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return safe;
}

std::string shown(std::string_view path) {
    return platform::output_is_terminal() ? terminal_safe(path) : std::string(path);
}

}  // namespace flatten
