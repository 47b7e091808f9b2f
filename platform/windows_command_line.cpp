/*
 * Splits a wide command line into arguments without calling the system. A first pass steps over
 * the program's name, and each later pass skips blanks, then builds one argument until a blank is
 * met outside quotes.
 */
#include "platform/windows_command_line.h"

#include <cstddef>
#include <utility>

namespace platform {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> command_line_arguments(std::wstring_view line) {
    // The program's name: up to the first blank outside quotes, backslashes
    // as they are.
    std::size_t at = 0;
    for (bool quoted = false; at < line.size() && (quoted || !is_blank(line[at])); ++at) {
        if (line[at] == L'"') quoted = !quoted;
    }
    std::vector<std::wstring> arguments;
    for (;;) {
        while (at < line.size() && is_blank(line[at])) ++at;
        if (at == line.size()) return arguments;
        std::wstring argument;
        bool quoted = false;
        for (; at < line.size() && (quoted || !is_blank(line[at])); ++at) {
            if (line[at] == L'\\') {
                std::size_t backslashes = 0;
                while (at < line.size() && line[at] == L'\\') {
                    ++backslashes;
                    ++at;
                }
                // Before a quote, a run of N backslashes gives (N + 1) / 2: two give one and three
                // give two. Otherwise every backslash is kept as written.
                const bool before_quote = at < line.size() && line[at] == L'"';
                argument.append(before_quote ? (backslashes + 1) / 2 : backslashes, L'\\');
                // Steps back onto the run's last backslash, so the loop's ++at lands on the
                // character after the run.
                --at;
            } else if (line[at] == L'"') {
                quoted = !quoted;
            } else {
                argument += line[at];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

}  // namespace platform
