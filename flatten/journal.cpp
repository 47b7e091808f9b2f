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

std::optional<Journal> parse_journal(std::string_view bytes, std::string& error, const platform::PathStyle& style) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != '\0') continue;
        fields.push_back(bytes.substr(start, at - start));
        start = at + 1;
    }
    if (fields.empty() || fields[0] != journal_magic) {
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
    for (std::size_t i = 2; i < fields.size(); i += 2) {
        const std::string_view source = fields[i];
        const std::string_view destination = fields[i + 1];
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
        journal.moves.push_back({std::string(source), std::string(destination)});
    }
    return journal;
}

}  // namespace flatten
