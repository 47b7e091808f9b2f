/*
 * Splits the wide command line itself and turns each argument into bytes in the program's code
 * page.
 */
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/arguments.h"
#include "platform/wide_win32.h"
#include "platform/windows_command_line.h"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (const std::wstring& wide : command_line_arguments(GetCommandLineW())) {
        std::string text;
        // One argument that cannot be spelled in the code page discards those already converted,
        // and every argument then comes from argv instead, its first entry skipped.
        if (!to_ansi(wide, text)) return {argv + 1, argv + argc};
        arguments.push_back(std::move(text));
    }
    return arguments;
}

}  // namespace platform
