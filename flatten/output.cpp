#include "flatten/output.h"

namespace flatten {

namespace {

bool paths_end_with_nul = false;

}  // namespace

void end_paths_with_nul() { paths_end_with_nul = true; }

void print_path(std::string_view path) {
    std::string line = shown(path);
    line += paths_end_with_nul ? '\0' : '\n';
    platform::write_output(line);
}

void print_message(std::string_view text) {
    if (paths_end_with_nul) {
        platform::write_error(text);
    } else {
        platform::write_output(text);
    }
}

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

std::string said(std::string_view path) {
    // A newline in a name would split its line in two.
    return platform::error_is_terminal() || path.find('\n') != std::string_view::npos ? terminal_safe(path)
                                                                                        : std::string(path);
}

std::string move_failure_reason() {
    return platform::last_error_is_name_taken() ? "the new name is taken" : platform::last_error();
}

}  // namespace flatten
