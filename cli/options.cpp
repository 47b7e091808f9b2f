#include "cli/options.h"

namespace cli {

std::optional<Options> parse_options(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    Options options;
    if (args.size() == 2 && args[0] == "--undo") {
        options.mode = Mode::undo;
        options.journal = args[1];
        if (options.journal.empty()) return std::nullopt;
        return options;
    }
    // Whatever it looks like, the last argument is the directory; what
    // stands before it must be options.
    options.directory = args.back();
    if (options.directory.empty()) return std::nullopt;
    bool dry_run = false;
    bool log = false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& option = args[i];
        if ((option == "--dry-run" || option == "-n") && !dry_run) {
            dry_run = true;
        } else if (option == "--log" && !log && i + 2 < args.size() && !args[i + 1].empty()) {
            log = true;
            options.journal = args[++i];
        } else {
            return std::nullopt;
        }
    }
    // A preview moves nothing, so it has nothing to record.
    if (dry_run && log) return std::nullopt;
    if (dry_run) options.mode = Mode::dry_run;
    return options;
}

}  // namespace cli
