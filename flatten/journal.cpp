#include "flatten/journal.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

// The number of names in a path below the root.
std::size_t names_in(std::string_view path, const platform::PathStyle& style) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), style.separator)) + 1;
}

// Whether `destination` is where a run of journal layout `layout` can have
// moved `source` to: a single name in the root; from layout 5, also a name
// in a directory above the source's own (its first names are the source's
// first names), so that undo, moving it back, stays below the root; never
// one of the directories on the way to the source.
bool is_destination_of(std::string_view source, std::string_view destination, int layout,
                       const platform::PathStyle& style) {
    if (layout < 5) return is_plain_name(destination, style);
    if (!is_below_root(destination, style)) return false;
    // Never one of the source's own directories: undo would move that.
    if (source.starts_with(destination) && source.size() > destination.size() &&
        source[destination.size()] == style.separator) {
        return false;
    }
    const std::size_t last = destination.rfind(style.separator);
    if (last == std::string_view::npos) return true;
    const std::string_view directory = destination.substr(0, last + 1);
    return source.starts_with(directory) && names_in(directory, style) < names_in(source, style);
}

// A name that a reservation or a second name was made under: a path below
// the root from layout 5, a single name in the root before.
bool is_made_name(std::string_view name, int layout, const platform::PathStyle& style) {
    return layout < 5 ? is_plain_name(name, style) : is_below_root(name, style);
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

// A device or inode number: decimal digits, no leading zero but for 0, up
// to the largest 64-bit number (FUSE file systems such as rclone give inode
// numbers that large).
bool read_number(std::string_view text, std::uint64_t& number) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    constexpr std::uint64_t largest = ~std::uint64_t{0};
    number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (number > (largest - digit) / 10) return false;
        number = number * 10 + digit;
    }
    return true;
}

// An octal mode: 1 to 7 digits, as the run writes it.
bool read_mode(std::string_view text, std::uint32_t& mode) {
    if (text.empty() || text.size() > 7) return false;
    mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return false;
        mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

constexpr std::string_view end_word = "end";
constexpr std::string_view remove_word = "remove";
constexpr std::string_view reserved_word = "reserved";
constexpr std::string_view kept_word = "kept";
constexpr std::string_view linked_word = "linked";
constexpr std::string_view as_word = "as";
constexpr std::string_view unknown_owner = "-";
constexpr std::size_t mark_size = 32;

// A reservation's mark: lowercase hexadecimal digits, as many as the run writes.
bool is_mark(std::string_view text) {
    return text.size() == mark_size && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// An owner and group: both numbers below 2^32 - 1 (the system reads that
// one as "no change"), or both unknown.
bool read_owner(std::string_view user, std::string_view group, platform::DirectoryOwner& owner) {
    if (user == unknown_owner && group == unknown_owner) return true;
    std::uint64_t u = 0;
    std::uint64_t g = 0;
    if (!read_number(user, u) || !read_number(group, g) || u >= 0xffffffffu || g >= 0xffffffffu) return false;
    owner = {true, static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(g)};
    return true;
}

// The fields of the bytes, one at a time, without a copy.
struct FieldReader {
    std::string_view bytes;
    std::size_t next = 0;

    bool at_end() const { return next == bytes.size(); }
    // False when no whole field is left: the bytes end, or end without a NUL.
    bool read(std::string_view& field) {
        const std::size_t end = bytes.find('\0', next);
        if (end == std::string_view::npos) return false;
        field = bytes.substr(next, end - next);
        next = end + 1;
        return true;
    }
};

// The layout a journal's first field names: 1 to 7, or 0 when it is none.
int layout_of(std::string_view magic) {
    constexpr std::string_view prefix = "flatten journal ";
    if (magic.size() != prefix.size() + 1 || !magic.starts_with(prefix)) return 0;
    const char digit = magic.back();
    return digit >= '1' && digit <= '7' ? digit - '0' : 0;
}

// The kind of a file system, as a run writes it: a short word of letters,
// digits, '.', '_' and '-'.
bool is_kind(std::string_view text) {
    return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
           });
}

std::nullopt_t refused(std::string& error, std::string text) {
    error = std::move(text);
    return std::nullopt;
}

}  // namespace

std::string journal_header(std::string_view root, const platform::FileIdentity& identity, std::string_view kind) {
    std::string header;
    append_field(header, journal_magic);
    append_field(header, root);
    append_field(header, std::to_string(identity.device));
    append_field(header, std::to_string(identity.inode));
    append_field(header, kind);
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

std::string journal_reserved(std::string_view name, std::string_view mark) {
    std::string record;
    append_field(record, "");
    append_field(record, reserved_word);
    append_field(record, name);
    append_field(record, mark);
    return record;
}

std::string journal_as(std::size_t count, std::string_view destination) {
    std::string record;
    append_field(record, "");
    append_field(record, as_word);
    append_field(record, std::to_string(count));
    append_field(record, destination);
    return record;
}

std::string journal_linked(std::string_view name, std::uint64_t names_before) {
    std::string record;
    append_field(record, "");
    append_field(record, linked_word);
    append_field(record, name);
    append_field(record, std::to_string(names_before));
    return record;
}

std::string journal_kept() {
    std::string record;
    append_field(record, "");
    append_field(record, kept_word);
    return record;
}

std::string journal_end() {
    std::string record;
    append_field(record, "");
    append_field(record, end_word);
    return record;
}

std::string journal_removal(std::string_view path, std::uint32_t mode, const platform::DirectoryOwner& owner) {
    char octal[12];
    const int length = std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
    std::string record;
    append_field(record, "");
    append_field(record, remove_word);
    append_field(record, path);
    append_field(record, std::string_view(octal, static_cast<std::size_t>(length)));
    append_field(record, owner.known ? std::to_string(owner.user) : std::string(unknown_owner));
    append_field(record, owner.known ? std::to_string(owner.group) : std::string(unknown_owner));
    return record;
}

std::string_view journal_field(const Journal& journal, std::uint64_t at) {
    const std::string_view rest = journal.bytes.substr(static_cast<std::size_t>(at));
    return rest.substr(0, rest.find('\0'));
}

std::string_view move_source(const Journal& journal, const JournalMove& move) {
    return journal_field(journal, move.at);
}

std::string_view move_destination(const Journal& journal, const JournalMove& move) {
    if (move.as != 0) return journal_field(journal, journal.destinations_as[move.as - 1]);
    return journal_field(journal, move.at + move_source(journal, move).size() + 1);
}

namespace {

bool is_windows_full_path(std::string_view path) {
    const char letter = path.empty() ? '\0' : static_cast<char>(path[0] | 0x20);
    const bool drive = path.size() >= 3 && letter >= 'a' && letter <= 'z' && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    return drive || path.starts_with("\\\\");
}

// A run names its root by a full path of its own system. One of the other
// system's was written there, and its names read here would be other names
// (Windows' a\x is a single name on POSIX): nothing of it is taken back.
// Empty when the root is one of this system's.
std::string root_of_another_system(std::string_view root, const platform::PathStyle& style) {
    const bool windows = style.separator == '\\';
    if (windows ? is_windows_full_path(root) : root.starts_with('/')) return "";
    if (!windows && is_windows_full_path(root)) {
        return "it was written on Windows (its root is " + std::string(root) + "): take it back there";
    }
    if (windows && root.starts_with('/')) {
        return "it was written on Linux or another POSIX system (its root is " + std::string(root) +
               "): take it back there";
    }
    return "its root is not a full path: " + std::string(root);
}

}  // namespace

std::optional<Journal> parse_journal(std::string_view bytes, std::string& error, const platform::PathStyle& style,
                                     const std::function<void(std::size_t)>& read_up_to) {
    FieldReader fields{bytes};
    std::string_view magic;
    const int layout = fields.read(magic) ? layout_of(magic) : 0;
    if (layout == 0) return refused(error, "it is not a journal of flatten");
    std::string_view root;
    if (!fields.read(root)) return refused(error, "it ends in the middle of a record");
    if (root.empty()) return refused(error, "it names no root");
    if (const std::string elsewhere = root_of_another_system(root, style); !elsewhere.empty()) {
        return refused(error, elsewhere);
    }
    Journal journal{bytes, std::string(root), {}, {}, {}, {}};
    if (layout >= 7) {
        std::string_view device;
        std::string_view inode;
        std::string_view kind;
        if (!fields.read(device) || !fields.read(inode) || !fields.read(kind)) {
            return refused(error, "it ends in the middle of a record");
        }
        RootRecord& record = journal.root_record;
        if (!read_number(device, record.identity.device) || !read_number(inode, record.identity.inode) ||
            !is_kind(kind)) {
            return refused(error, "its root's record is not one that flatten writes");
        }
        record.known = true;
        record.kind = kind;
    }
    constexpr std::size_t told_every = 256 << 10;
    std::size_t told = 0;
    // The moves before `settled` have a known fate.
    std::size_t settled = 0;
    bool ended = false;
    while (!fields.at_end()) {
        const std::size_t at = fields.next;
        if (read_up_to && at - told >= told_every) read_up_to(told = at);
        std::string_view source;
        std::string_view destination;
        const bool whole = fields.read(source) && fields.read(destination);
        // Nothing is written after the end, not even half a record.
        if (ended) return refused(error, "a record follows its end");
        if (!whole) {
            journal.cut = true;
            break;
        }
        if (layout >= 2 && source.empty()) {
            if (layout >= 4 && destination == reserved_word) {
                const std::size_t name_at = fields.next;
                std::string_view name;
                std::string_view device;
                std::string_view inode;
                if (!fields.read(name)) {
                    journal.cut = true;
                    break;
                }
                const std::size_t mark_at = fields.next;
                if (!fields.read(device) || (layout < 6 && !fields.read(inode))) {
                    journal.cut = true;
                    break;
                }
                if (!is_made_name(name, layout, style)) {
                    return refused(error, "a destination is not a new name below the root: " + std::string(name));
                }
                const bool known = layout >= 6 ? is_mark(device)
                                               : read_number(device, journal.reserved_device) &&
                                                     read_number(inode, journal.reserved_inode);
                if (!known) return refused(error, "a record is not one that flatten writes");
                journal.reserved = true;
                journal.reserved_at = name_at;
                journal.reserved_by_mark = layout >= 6;
                journal.reserved_mark_at = mark_at;
                continue;
            }
            if (layout >= 4 && destination == linked_word) {
                const std::size_t name_at = fields.next;
                std::string_view name;
                std::string_view names_before;
                if (!fields.read(name) || (layout >= 6 && !fields.read(names_before))) {
                    journal.cut = true;
                    break;
                }
                if (!is_made_name(name, layout, style)) {
                    return refused(error, "a destination is not a new name below the root: " + std::string(name));
                }
                journal.linked_names_before = 0;
                if (layout >= 6 && (!read_number(names_before, journal.linked_names_before) ||
                                    journal.linked_names_before == 0)) {
                    return refused(error, "a record is not one that flatten writes");
                }
                journal.linked = true;
                journal.linked_at = name_at;
                continue;
            }
            if (layout >= 5 && destination == as_word) {
                std::string_view count;
                std::string_view as;
                if (!fields.read(count)) {
                    journal.cut = true;
                    break;
                }
                const std::size_t destination_at = fields.next;
                if (!fields.read(as)) {
                    journal.cut = true;
                    break;
                }
                std::size_t back = 0;
                if (!read_count(count, back) || back > journal.moves.size() - settled ||
                    journal.destinations_as.size() >= 0xffffffffu) {
                    return refused(error, "a record is not one that flatten writes");
                }
                JournalMove& renamed = journal.moves[journal.moves.size() - back];
                if (!is_destination_of(journal_field(journal, renamed.at), as, layout, style)) {
                    return refused(error, "a destination is not a new name below the root: " + std::string(as));
                }
                journal.destinations_as.push_back(destination_at);
                renamed.as = static_cast<std::uint32_t>(journal.destinations_as.size());
                continue;
            }
            if (layout >= 4 && destination == kept_word) {
                if (journal.removals.empty() || journal.removals.back().kept) {
                    return refused(error, "a record is not one that flatten writes");
                }
                journal.removals.back().kept = true;
                continue;
            }
            if (layout >= 3 && destination == remove_word) {
                const std::size_t path_at = fields.next;
                std::string_view path;
                std::string_view mode;
                std::string_view user;
                std::string_view group;
                if (!fields.read(path) || !fields.read(mode) ||
                    (layout >= 6 && (!fields.read(user) || !fields.read(group)))) {
                    journal.cut = true;
                    break;
                }
                JournalRemoval removal{path_at, 0, false};
                if (!is_below_root(path, style)) {
                    return refused(error, "a directory is not below the root: " + std::string(path));
                }
                if (!read_mode(mode, removal.mode) || (layout >= 6 && !read_owner(user, group, removal.owner))) {
                    return refused(error, "a record is not one that flatten writes");
                }
                journal.removals.push_back(removal);
                continue;
            }
            std::size_t not_made = 0;
            if (destination == end_word) {
                ended = true;
            } else if (!read_count(destination, not_made) || not_made > journal.moves.size() - settled) {
                return refused(error, "a record is not one that flatten writes");
            }
            for (std::size_t m = settled; m < journal.moves.size(); ++m) {
                journal.moves[m].fate = m + not_made < journal.moves.size() ? Fate::made : Fate::not_made;
            }
            settled = journal.moves.size();
            continue;
        }
        if (source.empty() || destination.empty()) return refused(error, "a record has an empty name");
        if (!is_below_root(source, style)) {
            return refused(error, "a source is not below the root: " + std::string(source));
        }
        if (!is_destination_of(source, destination, layout, style)) {
            return refused(error, layout < 5 ? "a destination is not a single name in the root: " + std::string(destination)
                                             : "a destination is not a new name below the root: " + std::string(destination));
        }
        journal.moves.push_back({at, Fate::unknown, 0});
    }
    return journal;
}

}  // namespace flatten
