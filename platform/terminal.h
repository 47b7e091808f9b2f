// Standard output and standard error, and whether a person watches them.
//
// POSIX: bytes through the C library's streams; a terminal is told by isatty
// and measured by TIOCGWINSZ. Windows: where a stream is a console, text is
// written as characters (WriteConsoleW), so that names show as they are
// whatever the console's code page; to a file or a pipe, as bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes `text` to standard output. On Windows, when standard output is a
// console, the text is written as characters, so that names show as they are
// whatever the console's own code page; otherwise its bytes are written.
void write_output(std::string_view text);

// Hands what was written to standard output to the system now, rather than
// when a buffer fills: the lines of a directory's moves, once they are made.
void flush_output();

// Whether some output could not be written (a full disk, a closed pipe).
bool output_lost();

// The system's reason why output could not be written, as last_error gives
// it; empty while none was lost.
std::string output_error();

// Whether standard output is a terminal (on Windows, a console): someone
// reads it, and a control character in a name would act on the screen.
bool output_is_terminal();

// Writes `text` to standard error, where reasons, hints, progress and
// summaries go; on a Windows console, as characters.
void write_error(std::string_view text);

// Whether standard error is a terminal (a console): someone is watching.
bool error_is_terminal();

// How many columns the terminal of standard error has; 80 when it cannot
// say.
std::size_t error_terminal_width();

// Whether a person can be asked something: the process has a terminal of
// its own (POSIX: /dev/tty; Windows: a console), whatever its standard
// streams are.
bool terminal_can_answer();

// Asks `question` on that terminal and returns the line typed, without its
// end; nothing when there is no terminal, or it closed before a line.
std::optional<std::string> ask_on_terminal(std::string_view question);

}  // namespace platform
