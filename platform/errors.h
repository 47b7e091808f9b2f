// Why the last call into the system failed, as words for a person and as
// the few kinds the engine acts on. Ask right after the failure: the next
// call may change it (errno on POSIX, GetLastError on Windows).
#pragma once

#include <string>

namespace platform {

// The system's reason for the last call that failed, as a phrase with no
// final full stop ("File exists").
std::string last_error();

// The system's reason for a call that found a name missing, as last_error()
// gives it: what a preview says where the run will meet it.
std::string missing_error();

// Whether the last call that failed did so because a name was missing.
bool last_error_is_missing();

// Whether the last call that failed did so because a name was taken (the
// destination of a move exists).
bool last_error_is_name_taken();

}  // namespace platform
