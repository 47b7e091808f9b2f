/*
 * Writes what the tool prints: moved paths and failure messages on standard output or standard
 * error, and a status line on standard error that later lines overwrite. Three flags, set by
 * end_paths_with_nul, print_sources_too and hold_paths_back, decide where print_move and
 * print_message write and how lines end, so they must be set before printing starts. status_length
 * holds the width of the shown status line, which show_status pads over and clear_status blanks.
 */
#include "flatten/output.h"
#include "platform/errors.h"
#include "platform/terminal.h"

#include <cstddef>

namespace flatten {

namespace {

bool paths_end_with_nul = false;
bool moves_name_their_source = false;
bool paths_held_back = false;
std::size_t status_length = 0;  // of the status line shown; 0 when none is

}  // namespace

void clear_status() {
    if (status_length == 0) return;
    // A carriage return, status_length spaces, then another return: a length of 5 gives "\r
    // \r", leaving the cursor at column 0.
    std::string blank(status_length + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    platform::write_error(blank);
    status_length = 0;
}

void show_status(std::string_view text) {
    // Spaces, not a terminal's escape, blank what the last line left: any
    // console takes them.
    std::string line(1, '\r');
    line.append(text);
    // Pads over what a longer previous line left: "3 files" (7) after a 10-character line gets 3
    // spaces.
    if (text.size() < status_length) line.append(status_length - text.size(), ' ');
    platform::write_error(line);
    status_length = text.size();
}

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For 12345 (5 digits), a comma goes before index 2, since (5-2)%3 is 0, giving "12,345";
        // i != 0 keeps 123 free of a leading comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    text += ' ';
    text.append(count == 1 ? one : many);
    return text;
}

void end_paths_with_nul() { paths_end_with_nul = true; }

void print_sources_too() { moves_name_their_source = true; }

void hold_paths_back(bool on) { paths_held_back = on; }

void print_move(std::string_view from, std::string_view to) {
    if (paths_held_back) return;
    std::string line;
    if (moves_name_their_source) {
        line = shown(from);
        line += paths_end_with_nul ? std::string_view("\0", 1) : std::string_view(" -> ");
    }
    line += shown(to);
    line += paths_end_with_nul ? '\0' : '\n';
    platform::write_output(line);
}

void print_message(std::string_view text) {
    if (paths_held_back && platform::error_is_terminal()) {
        // Made for standard output: what would be harmless in a file acts
        // on the screen.
        std::string safe(text);
        for (char& c : safe) {
            const auto byte = static_cast<unsigned char>(c);
            // Unlike terminal_safe, newlines stay so the message still breaks into its lines.
            if (c != '\n' && (byte < 0x20 || byte == 0x7F)) c = '?';
        }
        platform::write_error(safe);
    } else if (paths_end_with_nul || paths_held_back) {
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
    // Compares equal to what print_move's callers test against.
    return platform::last_error_is_name_taken() ? std::string(name_taken) : platform::last_error();
}

}  // namespace flatten
