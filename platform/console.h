// The window a program started from Explorer gets: a console made for it
// alone, which closes, and takes everything written there with it, the
// moment the program ends.
//
// POSIX: a program always runs in a terminal someone opened, or in none: no
// such window. Windows: told by the processes attached to the console.
#pragma once

#include <string_view>

namespace platform {

// Whether this process runs in a console made for it alone (started from
// Explorer: a menu command, a folder dropped on the program, a shortcut),
// with standard input and standard error on that console: whatever it says
// there vanishes when it ends, unless it waits. Never from a console someone
// typed in (cmd.exe, PowerShell), a script, or with a stream redirected.
// Always false on POSIX.
bool console_is_own();

// Writes `prompt` to the console and waits until a key is pressed there
// (one key going down: not its release, nor a click or a change of focus).
// Keys pressed before the prompt do not count. Returns at once when there is
// no console (or terminal) to read.
void wait_for_key(std::string_view prompt);

}  // namespace platform
