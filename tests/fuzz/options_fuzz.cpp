// Any words as a command line (the input's NUL-separated pieces), read the
// way each system reads them. Whatever is taken must be a command the
// program can carry out; whatever is refused with more than one word must
// name its fault. Anything else aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    if (size == 0) words.clear();
    for (const platform::PathStyle* style : {&platform::posix_style, &platform::windows_style}) {
        std::string fault;
        const auto options = cli::parse_options(words, fault, *style);
        if (!options) {
            if (words.size() > 1 && fault.empty()) std::abort();
            continue;
        }
        if (!fault.empty()) std::abort();
        switch (options->mode) {
            case cli::Mode::undo:
            case cli::Mode::undo_dry_run:
                // A directory, when one is given, is where the root went.
                if (options->journal.empty()) std::abort();
                break;
            case cli::Mode::flatten:
            case cli::Mode::dry_run:
                if (options->directory.empty()) std::abort();
                // A preview moves nothing, so it keeps no journal.
                if (options->mode == cli::Mode::dry_run && !options->journal.empty()) std::abort();
                break;
            case cli::Mode::help:
            case cli::Mode::version:
                if (words.size() == 1) std::abort();  // one word is always the directory
                break;
        }
        if (words.size() == 1 && options->directory != words[0]) std::abort();
        // A pattern is never empty, and undo is shaped by none of a run's options.
        for (const std::string& pattern : options->excludes) {
            if (pattern.empty()) std::abort();
        }
        if ((options->mode == cli::Mode::undo || options->mode == cli::Mode::undo_dry_run) &&
            (options->keep_both || !options->excludes.empty() || options->keep_levels != 0)) {
            std::abort();
        }
    }
    return 0;
}
