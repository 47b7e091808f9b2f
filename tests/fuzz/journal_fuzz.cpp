// Any bytes as a journal, read the way each system reads them. A journal that
// is taken must name only places below its root: every source and every
// removed directory a path of plain names, every destination one too, in a
// folder above its source's own (the root, mostly), none ever "." or "..".
// Anything else is a fault that aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flatten/journal.h"

namespace {

bool separates(char c, const platform::PathStyle& style) {
    return c == style.separator || (style.separator == '\\' && c == '/');
}

// A single name that leads nowhere but to itself.
bool plain(std::string_view name, const platform::PathStyle& style) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (separates(c, style) || c == '\0') return false;
    }
    return true;
}

// A path below the root: plain names joined by the separator.
void check_below_root(std::string_view path, const platform::PathStyle& style) {
    std::size_t start = 0;
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && !separates(path[at], style)) continue;
        if (!plain(path.substr(start, at - start), style)) std::abort();
        start = at + 1;
    }
}

void check(const flatten::Journal& journal, const platform::PathStyle& style) {
    if (journal.root.empty()) std::abort();
    for (const flatten::JournalMove& move : journal.moves) {
        const std::string_view source = flatten::move_source(journal, move);
        const std::string_view destination = flatten::move_destination(journal, move);
        check_below_root(source, style);
        check_below_root(destination, style);
        const std::size_t last = destination.rfind(style.separator);
        if (last == std::string_view::npos) continue;
        const std::string_view folder = destination.substr(0, last + 1);
        const auto separators = [&](std::string_view path) {
            std::size_t count = 0;
            for (const char c : path) count += separates(c, style) ? 1 : 0;
            return count;
        };
        if (!source.starts_with(folder) || separators(folder) >= separators(source)) std::abort();
    }
    for (const flatten::JournalRemoval& removal : journal.removals) {
        check_below_root(flatten::journal_field(journal, removal.at), style);
        if (removal.mode > 07777777) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const platform::PathStyle* style : {&platform::posix_style, &platform::windows_style}) {
        std::string error;
        const auto journal = flatten::parse_journal(bytes, error, *style);
        if (journal) {
            check(*journal, *style);
        } else if (error.empty()) {
            std::abort();  // a journal refused says why
        }
    }
    return 0;
}
