// The arguments the program was started with.
//
// POSIX: argv, as the system hands it over. Windows: read from the command
// line itself, not from the C runtime's argv, whose reading of "\"" turned
// the top of a drive quoted as Explorer quotes it ("T:\") into T:".
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments, the program's own name left out. On Windows, the command
// line (GetCommandLineW) read as command_line_arguments reads it, each
// argument as bytes in the program's code page; the C runtime's `argv`
// when one of them cannot be spelled there, since a look-alike would name
// another file.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace platform
