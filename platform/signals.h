// The signals that ask the program to stop, caught so that the walk can stop
// between two steps and say what it did.
//
// POSIX: SIGINT, SIGTERM and SIGHUP, with interrupted calls restarted.
// Windows: SIGINT, SIGTERM and SIGBREAK (Ctrl+C, Ctrl+Break, a closed
// console) through the C runtime, which resets a handler once it ran.
#pragma once

#include <string>

namespace platform {

// Catches the signals that ask the program to stop. The handler only records
// the signal; the walk looks at it between steps, so a move under way always
// completes.
void catch_stop_signals();

// The number of the first stop signal caught, or 0 when none was.
int caught_stop_signal();

// A stop signal's name ("SIGINT").
std::string signal_name(int signal_number);

}  // namespace platform
