#include "cli/options.h"

namespace cli {

namespace {

Mode asked_for(const std::string& word, const platform::PathStyle& style) {
    if (word == "--help" || word == "-h" || (word == "/?" && style.separator == '\\')) return Mode::help;
    if (word == "--version" || word == "-V") return Mode::version;
    return Mode::flatten;
}

std::optional<Options> refuse(std::string& fault, std::string why) {
    fault = std::move(why);
    return std::nullopt;
}

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& fault,
                                     const platform::PathStyle& style) {
    fault.clear();
    if (args.empty()) return std::nullopt;
    Options options;
    if (args.size() == 1) {
        options.directory = args[0];
        options.unless_a_directory = asked_for(args[0], style);
        if (options.directory.empty()) return std::nullopt;
        return options;
    }
    if (args[0] == "--undo") {
        if (args.size() != 2) return refuse(fault, "--undo takes the journal FILE alone: " + args[2]);
        if (args[1].empty()) return refuse(fault, "--undo needs a journal FILE, not an empty argument");
        options.mode = Mode::undo;
        options.journal = args[1];
        return options;
    }
    // Whatever it looks like, the last argument is the directory; what
    // stands before it must be options.
    options.directory = args.back();
    if (options.directory.empty()) return refuse(fault, "The directory is an empty argument");
    bool dry_run = false;
    bool log = false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--dry-run" || option == "-n") {
            if (dry_run) return refuse(fault, "Given twice: " + option);
            dry_run = true;
        } else if (option == "--log") {
            if (log) return refuse(fault, "Given twice: --log");
            if (i + 2 >= args.size()) return refuse(fault, "--log needs a FILE, then the directory");
            if (args[i + 1].empty()) return refuse(fault, "--log needs a FILE, not an empty argument");
            log = true;
            options.journal = args[++i];
        } else if (option.starts_with('-')) {
            return refuse(fault, "Unknown option: " + option);
        } else {
            return refuse(fault, "Not an option: " + option + " (options come before the directory)");
        }
    }
    // A preview moves nothing, so it has nothing to record.
    if (dry_run && log) return refuse(fault, "--dry-run and --log cannot go together: a preview moves nothing");
    if (dry_run) options.mode = Mode::dry_run;
    return options;
}

}  // namespace cli
