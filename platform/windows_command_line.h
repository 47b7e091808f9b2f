// A Windows command line split into its arguments, without asking the
// system: pure, so that it can be checked on any machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments of `line`, a whole command line as GetCommandLineW gives it,
// the program's own name (the first word) left out. Read as the C runtime
// reads it (spaces and tabs part arguments outside quotes, a quote starts
// or ends quoting, 2N backslashes before a quote are N), except that a
// quote is never part of an argument, since no Windows name can hold one:
// the runtime reads "\"" as an escaped quote, so the top of a drive quoted
// as Explorer quotes it ("T:\") came out as T:"; here a backslash before a
// quote stays a backslash (2N+1 of them are N+1), and the quote starts or
// ends quoting.
std::vector<std::wstring> command_line_arguments(std::wstring_view line);

}  // namespace platform
