// The command line, read without touching anything: one argument is always
// the directory; options exist only when there are more, and come first.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Mode {
    flatten,  // flatten DIRECTORY, or --log FILE DIRECTORY
    dry_run,  // --dry-run DIRECTORY (or -n): the run's output, nothing moved
    undo,     // --undo FILE: every move of a journal taken back
};

struct Options {
    Mode mode = Mode::flatten;
    std::string directory;  // empty for undo
    std::string journal;    // --log's or --undo's FILE; empty when none
};

// The options that `args` (the arguments after the program's name) ask for,
// or nothing when they make no valid command line: the usage line then.
std::optional<Options> parse_options(const std::vector<std::string>& args);

}  // namespace cli
