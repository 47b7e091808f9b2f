#include "cli/options.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace cli {

namespace {

Mode asked_for(const std::string& word, const platform::PathStyle& style) {
    if (word == "--help" || word == "-h" || (word == "/?" && style.separator == '\\')) return Mode::help;
    if (word == "--version" || word == "-V") return Mode::version;
    return Mode::flatten;
}

// What the words say, read in order.
struct Reading {
    Options options;
    std::vector<std::string> directories;
    bool dry_run = false;
    bool log = false;
    bool undo = false;
    bool undo_last = false;
    bool history = false;
    bool keep_levels = false;
    bool options_ended = false;  // "--" was read
    Mode asked = Mode::flatten;  // help or version, when asked for
};

bool refuse(std::string& fault, std::string why) {
    fault = std::move(why);
    return false;
}

// The value of an option that takes one (--log FILE, --exclude PATTERN,
// --keep-levels N): after "=", or the next word; never empty. Missing, the
// fault says the directory comes after it, but for undo, which needs none.
bool read_value(const std::vector<std::string>& words, std::size_t& i, const std::string& option,
                std::string_view what, std::string& value, std::string& fault, bool directory_follows = true) {
    const std::string& word = words[i];
    if (word.size() > option.size()) {
        value = word.substr(option.size() + 1);
    } else if (i + 1 < words.size()) {
        value = words[++i];
    } else {
        return refuse(fault, option + " needs " + std::string(what) + (directory_follows ? ", then the directory" : ""));
    }
    if (value.empty()) return refuse(fault, option + " needs " + std::string(what) + ", not an empty argument");
    return true;
}

// A number of levels: decimal digits, at most nine of them.
bool read_levels(const std::string& text, std::size_t& levels, std::string& fault) {
    if (text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return refuse(fault, "--keep-levels needs a number of levels, not: " + text);
    }
    levels = static_cast<std::size_t>(std::stoul(text));
    return true;
}

bool set_once(bool& flag, const std::string& word, std::string& fault) {
    if (flag) return refuse(fault, "Given twice: " + word);
    flag = true;
    return true;
}

bool is_option_with_file(const std::string& word, const std::string& option) {
    return word == option || (word.starts_with(option) && word[option.size()] == '=');
}

// The option that takes no value which `option` names, by its long name or
// its short letter ("--dry-run", "-n"): where the reading keeps it, and its
// long name, as a fault names it. Null when `option` is none.
bool* flag_named(std::string_view option, Reading& r, std::string_view& name) {
    const struct {
        std::string_view name;
        std::string_view short_name;  // empty when it has none
        bool* flag;
    } flags[] = {
        {"--dry-run", "-n", &r.dry_run},
        {"--keep-going", "-k", &r.options.keep_going},
        {"--null", "-0", &r.options.null_ended},
        {"--verbose", "-v", &r.options.verbose},
        {"--path-names", "", &r.options.path_names},
        {"--prune", "", &r.options.prune},
        {"--keep-both", "", &r.options.keep_both},
        {"--no-log", "", &r.options.no_log},
        {"--auto-log", "", &r.options.auto_log},
        {"--ask", "", &r.options.ask},
        {"--undo-last", "", &r.undo_last},
        {"--history", "", &r.history},
    };
    for (const auto& flag : flags) {
        if (option == flag.name || (!flag.short_name.empty() && option == flag.short_name)) {
            name = flag.name;
            return flag.flag;
        }
    }
    return nullptr;
}

enum class FlagRead { taken, refused, not_a_flag };

// Reads `option`, a word or one letter of a bundle spelled as a word
// (-k), when it asks for help, the version or a flag; a flag given before
// is refused, with `fault` said.
FlagRead read_flag(const std::string& option, Reading& r, std::string& fault, const platform::PathStyle& style) {
    if (const Mode asked = asked_for(option, style); asked != Mode::flatten) {
        if (r.asked == Mode::flatten) r.asked = asked;
        return FlagRead::taken;
    }
    std::string_view name;
    bool* const flag = flag_named(option, r, name);
    if (flag == nullptr) return FlagRead::not_a_flag;
    return set_once(*flag, std::string(name), fault) ? FlagRead::taken : FlagRead::refused;
}

// Short options bundled in one word (-nk0) mean the same as apart: each
// letter is read as its own word. A letter that names no short option makes
// the whole word unknown, so that the fault names what was typed.
bool is_bundle(const std::string& word, const platform::PathStyle& style) {
    if (word.size() < 3 || word[0] != '-' || word[1] == '-') return false;
    Reading scratch;
    std::string_view name;
    return std::all_of(word.begin() + 1, word.end(), [&](char letter) {
        const std::string option{'-', letter};
        return asked_for(option, style) != Mode::flatten || flag_named(option, scratch, name) != nullptr;
    });
}

bool read_words(const std::vector<std::string>& words, Reading& r, std::string& fault,
                const platform::PathStyle& style) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!r.options_ended && word == "--") {
            r.options_ended = true;
        } else if (r.options_ended || word == "-" || !word.starts_with('-')) {
            if (!r.options_ended && asked_for(word, style) == Mode::help) {
                r.asked = Mode::help;
            } else {
                r.directories.push_back(word);
            }
        } else if (is_bundle(word, style)) {
            for (const char letter : word.substr(1)) {
                if (read_flag({'-', letter}, r, fault, style) != FlagRead::taken) return false;
            }
        } else if (const FlagRead read = read_flag(word, r, fault, style); read != FlagRead::not_a_flag) {
            if (read == FlagRead::refused) return false;
        } else if (is_option_with_file(word, "--log")) {
            if (!set_once(r.log, "--log", fault) || !read_value(words, i, "--log", "a FILE", r.options.journal, fault)) {
                return false;
            }
        } else if (is_option_with_file(word, "--exclude")) {
            std::string pattern;
            if (!read_value(words, i, "--exclude", "a PATTERN", pattern, fault)) return false;
            r.options.excludes.push_back(std::move(pattern));
        } else if (is_option_with_file(word, "--keep-levels")) {
            std::string levels;
            if (!set_once(r.keep_levels, "--keep-levels", fault) ||
                !read_value(words, i, "--keep-levels", "a number of levels", levels, fault) ||
                !read_levels(levels, r.options.keep_levels, fault)) {
                return false;
            }
        } else if (is_option_with_file(word, "--undo")) {
            if (!set_once(r.undo, "--undo", fault) ||
                !read_value(words, i, "--undo", "a journal FILE", r.options.journal, fault, false)) {
                return false;
            }
        } else {
            return refuse(fault, "Unknown option: " + word);
        }
    }
    return true;
}

// The question comes after a preview of its own.
const char* const dry_run_and_ask = "--dry-run and --ask cannot go together: --ask shows the preview, then asks";

// An undo, of a journal named or of the last run: at most one directory,
// and no option that shapes a run.
std::optional<Options> settle_undo(Reading& r, const std::string& too_many, const std::string& option, bool shaping,
                                   Mode mode, Mode dry_run_mode, std::string& fault) {
    Options& options = r.options;
    if (r.directories.size() > 1) {
        fault = too_many + r.directories[1];
    } else if (!r.directories.empty()) {
        options.directory = r.directories[0];
        if (options.directory.empty()) fault = "The directory is an empty argument";
    }
    if (shaping) fault = option + " goes with no other option but --dry-run, --null, --verbose and --ask";
    if (r.dry_run && options.ask) fault = dry_run_and_ask;
    if (!fault.empty()) return std::nullopt;
    options.mode = r.dry_run ? dry_run_mode : mode;
    return options;
}

// What the reading asks for, once every word is read: a reading that asks
// for a directory has one at least.
std::optional<Options> settle(Reading& r, std::string& fault) {
    Options& options = r.options;
    if (r.asked != Mode::flatten) {
        options.mode = r.asked;
        return options;
    }
    const bool shaping = r.log || options.keep_going || options.path_names || options.prune || options.keep_both ||
                         !options.excludes.empty() || r.keep_levels || options.no_log || options.auto_log;
    if (r.history) {
        if (!r.directories.empty()) fault = "--history takes no directory: " + r.directories[0];
        if (shaping || r.undo || r.undo_last || r.dry_run || options.null_ended || options.verbose || options.ask) {
            fault = "--history goes with no other option";
        }
        if (!fault.empty()) return std::nullopt;
        options.mode = Mode::history;
        return options;
    }
    if (r.undo && r.undo_last) {
        fault = "--undo and --undo-last cannot go together: --undo-last finds the journal itself";
        return std::nullopt;
    }
    if (r.undo_last) {
        // One directory: the root whose last run is taken back.
        return settle_undo(r, "--undo-last takes at most one directory: ", "--undo-last", shaping, Mode::undo_last,
                           Mode::undo_last_dry_run, fault);
    }
    if (r.undo) {
        // One directory: where the root was moved to.
        return settle_undo(r, "--undo takes the journal FILE and at most one directory: ", "--undo", shaping,
                           Mode::undo, Mode::undo_dry_run, fault);
    }
    if (r.directories.size() > 1) {
        fault = "More than one directory: " + r.directories[0] + " and " + r.directories[1];
        return std::nullopt;
    }
    options.directory = r.directories[0];
    if (options.directory.empty()) {
        fault = "The directory is an empty argument";
        return std::nullopt;
    }
    // A preview moves nothing, so it has nothing to record.
    if (r.dry_run && r.log) {
        fault = "--dry-run and --log cannot go together: a preview moves nothing";
        return std::nullopt;
    }
    if (static_cast<int>(r.log) + static_cast<int>(options.no_log) + static_cast<int>(options.auto_log) > 1) {
        fault = "--log, --auto-log and --no-log cannot go together";
        return std::nullopt;
    }
    if (r.dry_run && options.ask) {
        fault = dry_run_and_ask;
        return std::nullopt;
    }
    // What is asked for is a run that can be taken back.
    if (options.ask && options.no_log) {
        fault = "--ask and --no-log cannot go together: a run that asks keeps its journal";
        return std::nullopt;
    }
    if (r.dry_run) options.mode = Mode::dry_run;
    return options;
}

// Whether what was read asks for something that takes no directory.
bool needs_no_directory(const Reading& r) { return r.undo || r.undo_last || r.history || r.asked != Mode::flatten; }

// What a lone word asks for when no directory has its name.
Mode asked_alone(const std::string& word, const platform::PathStyle& style) {
    if (word == "--undo-last") return Mode::undo_last;
    if (word == "--history") return Mode::history;
    return asked_for(word, style);
}

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& fault,
                                     const platform::PathStyle& style) {
    fault.clear();
    if (args.empty()) return std::nullopt;
    if (args.size() == 1) {
        Options options;
        options.directory = args[0];
        options.unless_a_directory = asked_alone(args[0], style);
        options.lone_argument = true;
        if (options.directory.empty()) return std::nullopt;
        return options;
    }
    Reading all;
    const bool all_read = read_words(args, all, fault, style);
    if (all_read && (!all.directories.empty() || needs_no_directory(all))) return settle(all, fault);
    // Words that leave no directory: the last is the directory, whatever it
    // looks like, if the others then make a command line.
    Reading others;
    std::string others_fault;
    if (read_words(std::vector<std::string>(args.begin(), args.end() - 1), others, others_fault, style) &&
        !others.options_ended && others.directories.empty() && !needs_no_directory(others)) {
        others.directories.push_back(args.back());
        if (std::optional<Options> options = settle(others, others_fault)) {
            fault.clear();
            return options;
        }
    }
    if (all_read) fault = others_fault.empty() ? "No directory given" : others_fault;
    return std::nullopt;
}

bool mentions_null(const std::vector<std::string>& args) {
    return args.size() > 1 && std::ranges::any_of(args, [](const std::string& word) {
        return word == "--null" || word == "-0" ||
               (is_bundle(word, platform::posix_style) && word.find('0') != std::string::npos);
    });
}

}  // namespace cli
