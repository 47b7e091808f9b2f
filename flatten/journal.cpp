#include "flatten/journal.h"

namespace flatten {

namespace {

void append_field(std::string& out, std::string_view field) {
    out.append(field);
    out.push_back('\0');
}

bool is_separator(char c, const platform::PathStyle& style) {
    return c == style.separator || style.root_endings.find(c) != std::string_view::npos;
}

bool is_plain_name(std::string_view name, const platform::PathStyle& style) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (is_separator(c, style)) return false;
    }
    return true;
}

// A path below the root: one or more plain names joined by the separator,
// so nothing can lead out of the root or name it.
bool is_below_root(std::string_view path, const platform::PathStyle& style) {
    std::size_t start = 0;
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != style.separator) continue;
        if (!is_plain_name(path.substr(start, at - start), style)) return false;
        start = at + 1;
    }
    return true;
}

// A count of moves not made: decimal digits, at least 1, nothing else.
bool read_count(std::string_view text, std::size_t& count) {
    if (text.empty() || text.size() > 18 || text[0] == '0') return false;
    count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

constexpr std::string_view end_word = "end";

}  // namespace

std::string journal_header(std::string_view root) {
    std::string header;
    append_field(header, journal_magic);
    append_field(header, root);
    return header;
}

void append_journal_move(std::string& batch, std::string_view source, std::string_view destination) {
    append_field(batch, source);
    append_field(batch, destination);
}

std::string journal_not_made(std::size_t count) {
    std::string record;
    append_field(record, "");
    append_field(record, std::to_string(count));
    return record;
}

std::string journal_end() {
    std::string record;
    append_field(record, "");
    append_field(record, end_word);
    return record;
}

std::optional<Journal> parse_journal(std::string_view bytes, std::string& error, const platform::PathStyle& style) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != '\0') continue;
        fields.push_back(bytes.substr(start, at - start));
        start = at + 1;
    }
    const bool layout_2 = !fields.empty() && fields[0] == journal_magic;
    if (!layout_2 && (fields.empty() || fields[0] != journal_magic_1)) {
        error = "it is not a journal of flatten";
        return std::nullopt;
    }
    if (start != bytes.size() || fields.size() % 2 != 0) {
        error = "it ends in the middle of a record";
        return std::nullopt;
    }
    Journal journal{std::string(fields[1]), {}};
    if (journal.root.empty()) {
        error = "it names no root";
        return std::nullopt;
    }
    journal.moves.reserve(fields.size() / 2 - 1);
    // The moves before `settled` have a known fate.
    std::size_t settled = 0;
    bool ended = false;
    for (std::size_t i = 2; i < fields.size(); i += 2) {
        const std::string_view source = fields[i];
        const std::string_view destination = fields[i + 1];
        if (ended) {
            error = "a record follows its end";
            return std::nullopt;
        }
        if (layout_2 && source.empty()) {
            std::size_t not_made = 0;
            if (destination == end_word) {
                ended = true;
            } else if (!read_count(destination, not_made) || not_made > journal.moves.size() - settled) {
                error = "a record is not one that flatten writes";
                return std::nullopt;
            }
            for (std::size_t m = settled; m < journal.moves.size(); ++m) {
                journal.moves[m].fate = m + not_made < journal.moves.size() ? Fate::made : Fate::not_made;
            }
            settled = journal.moves.size();
            continue;
        }
        if (source.empty() || destination.empty()) {
            error = "a record has an empty name";
            return std::nullopt;
        }
        if (!is_below_root(source, style)) {
            error = "a source is not below the root: " + std::string(source);
            return std::nullopt;
        }
        if (!is_plain_name(destination, style)) {
            error = "a destination is not a single name in the root: " + std::string(destination);
            return std::nullopt;
        }
        journal.moves.push_back({std::string(source), std::string(destination), Fate::unknown});
    }
    return journal;
}

}  // namespace flatten
