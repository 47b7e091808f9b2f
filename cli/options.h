// The command line, read without touching anything: one argument is always
// the directory; options exist only when there are more, before or after the
// directory, and "--" ends them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace cli {

enum class Mode {
    flatten,  // flatten DIRECTORY, or --log FILE DIRECTORY
    dry_run,  // --dry-run DIRECTORY (or -n): the run's output, nothing moved
    undo,     // --undo FILE [DIRECTORY]: every move of a journal taken back
    undo_dry_run,  // --dry-run --undo FILE [DIRECTORY]: undo's output, nothing moved
    undo_last,     // --undo-last [DIRECTORY]: the newest run not yet taken back, taken back
    undo_last_dry_run,  // --dry-run --undo-last [DIRECTORY]: its undo's output, nothing moved
    history,       // --history: the journals kept, newest first
    help,     // the help text
    version,  // the program's name and version
};

struct Options {
    Mode mode = Mode::flatten;
    std::string directory;  // for undo, where the root is now; empty when it has not moved
    std::string journal;    // --log's or --undo's FILE; empty when none
    bool keep_going = false;  // --keep-going (-k): go on past a failure
    bool null_ended = false;  // --null (-0): each path printed ends with a NUL
    bool verbose = false;     // --verbose (-v): each line names the file's old path too
    bool path_names = false;  // --path-names: new names keep every directory's name
    bool prune = false;       // --prune: directories left empty are removed
    bool keep_both = false;   // --keep-both: a taken name gives way to the next numbered one
    std::vector<std::string> excludes;  // --exclude PATTERN, each: entries left where they are
    std::size_t keep_levels = 0;        // --keep-levels N: the first N levels stay as they are
    bool no_log = false;    // --no-log: no journal, even for someone watching
    bool auto_log = false;  // --auto-log: the journal kept in the journal folder, even with no one watching
    bool ask = false;       // --ask: the preview's summary shown, and the run made only when the terminal says yes
    // When the sole argument also asks for something that needs no
    // directory ("--help", "-V", "--undo-last", "--history"), what it asks
    // for: granted only if no directory of that name exists, since one
    // argument is always the directory.
    Mode unless_a_directory = Mode::flatten;
    bool lone_argument = false;  // the directory was the only argument
};

// The options that `args` (the arguments after the program's name) ask for,
// or nothing when they make no valid command line. With two or more, every
// word that starts with "-" is an option until "--", and the one other word
// is the directory; where the words leave no directory, the last one is it
// ("-n -n" previews the directory "-n"). Short options may be bundled in
// one word ("-nk0" is "-n -k -0"). --help or --version among them (or -h or
// -V in a bundle) asks for that alone. Then `fault` names the argument at
// fault, or is empty when the usage line alone says it all (no argument, or
// an empty one). On Windows (by the path style) "/?" asks for help too: no
// name there can hold "?".
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& fault,
                                     const platform::PathStyle& style = platform::native_style());

// Whether two or more arguments name --null (-0) anywhere, as an option or
// not, alone or bundled ("-k0"). A command line that parse_options refuses
// is still read for it: its fault and the usage line then go to standard
// error, since whoever asked for NUL-ended paths reads standard output as a
// list of them. (One argument is always the directory, even "-0".)
bool mentions_null(const std::vector<std::string>& args);

}  // namespace cli
