// Standard output, where every line of the tool goes: the paths of moved
// files and the messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace flatten {

// Writes the parts one after the other, in one write.
template <typename... Parts>
void print(const Parts&... parts) {
    std::string text;
    (text.append(std::string_view(parts)), ...);
    platform::write_output(text);
}

// Makes each printed path end with a NUL instead of a newline, and sends the
// failure messages to standard error, so that standard output is a list of
// paths that any name can be in (--null).
void end_paths_with_nul();

// Makes each move printed name where the file was too, "FROM -> TO", not
// only where it is now (--verbose): a list of new names alone does not say
// which file took which. With NUL-ended paths, FROM and TO are each ended
// by a NUL instead, since " -> " can be in a name.
void print_sources_too();

// While on, a preview shown before a question prints no path, and its
// failure messages go to standard error: standard output keeps only the
// lines of the run that follows the answer.
void hold_paths_back(bool on);

// A move made (or foreseen) on standard output: the path the file is at
// now, `to`, ended as the run asks; with print_sources_too(), `from` first.
// For undo, `from` is the path the run moved it to, `to` the one restored.
void print_move(std::string_view from, std::string_view to);

// A failure message: on standard output, where its lines belong, unless
// paths end with NUL; then on standard error.
void print_message(std::string_view text);

// Takes the status line off the terminal, if one is shown.
void clear_status();

// Shows `text` as the status line on standard error, in place of the last.
void show_status(std::string_view text);

// A reason, a hint or a summary on standard error: "flatten: " and the
// parts, one line, in one write, in place of any status line.
template <typename... Parts>
void say(const Parts&... parts) {
    clear_status();
    std::string text = "flatten: ";
    (text.append(std::string_view(parts)), ...);
    text += '\n';
    platform::write_error(text);
}

// A count with its noun, `one` or `many` as the count asks, the digits
// grouped by thousands: "12,345 files".
std::string counted(std::size_t count, std::string_view one, std::string_view many);

// `text` with every control character (a byte below 0x20, and 0x7F) shown as
// "?", as a terminal should see a name: whoever wrote the tree chose the
// names, and an escape sequence or a newline in one would act on the screen.
std::string terminal_safe(std::string_view text);

// A path or name as printed: made terminal-safe when standard output is a
// terminal, its exact bytes otherwise (a file or a pipe gets the names as
// they are).
std::string shown(std::string_view path);

// A path or name as standard error shows it: made terminal-safe when
// standard error is a terminal, and always on one line.
std::string said(std::string_view path);

// The reason a move failed, right after it did: a name taken, or the
// system's own words.
std::string move_failure_reason();

// Why a move failed when its new name is taken, as the run says it.
inline constexpr std::string_view name_taken = "the new name is taken";

}  // namespace flatten
