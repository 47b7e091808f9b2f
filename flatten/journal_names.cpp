/*
 * Builds and reads the names of kept journals: a UTC stamp, an optional "-N" sequence, "_", the
 * root's name cut at a whole character, then ".journal", with ".undone" added once the run is
 * taken back. journal_file_name writes the shape that read_journal_name takes apart, and both rest
 * on is_stamp's fixed pattern. journals_newest_first keeps only the names read_journal_name
 * accepts and orders them newest first, so that journals_beyond can take everything past the count
 * kept.
 */
#include "flatten/journal_names.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace flatten {

namespace {

constexpr std::string_view live_suffix = ".journal";
constexpr std::string_view taken_back_suffix = ".journal.undone";
constexpr std::size_t stamp_size = 17;  // "2026-12-13_084005"
// A root's name is cut to this many bytes: with the stamp and the suffixes,
// a name stays below 255 bytes, and below 255 UTF-16 units.
constexpr std::size_t longest_root_name = 200;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_stamp(std::string_view text) {
    // Each 'd' stands for any digit and every other byte must match exactly; only the first 17
    // bytes are checked, so text may go on past the stamp.
    constexpr std::string_view shape = "dddd-dd-dd_dddddd";
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !is_digit(text[i]) : text[i] != shape[i]) return false;
    }
    return true;
}

// `name` cut to at most `size` bytes, never inside a UTF-8 character.
std::string_view cut_at_character(std::string_view name, std::size_t size) {
    if (name.size() <= size) return name;
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
    return name.substr(0, size);
}

}  // namespace

std::string journal_stamp(const std::tm& when) {
    // Far wider than the 17 bytes a stamp needs, so out-of-range tm fields that print more digits
    // still fit without truncation.
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                  when.tm_hour, when.tm_min, when.tm_sec);
    return text;
}

std::optional<std::int64_t> stamp_seconds(std::string_view stamp) {
    if (!is_stamp(stamp)) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t size) {
        // stoi cannot throw here: is_stamp has already proved that each field is all digits.
        return std::stoi(std::string(stamp.substr(at, size)));
    };
    const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                          std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                          std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    const int hours = number(11, 2);
    const int minutes = number(13, 2);
    const int seconds = number(15, 2);
    // day.ok() rejects a month of 13 or a 30th of February; 60 seconds is let through for a leap
    // second.
    if (!day.ok() || hours > 23 || minutes > 59 || seconds > 60) return std::nullopt;
    const std::int64_t days = std::chrono::sys_days(day).time_since_epoch().count();
    // sys_days counts days from 1970-01-01, so one day and one second past it gives 1 * 86400 + 1
    // = 86401.
    return days * 86400 + hours * 3600 + minutes * 60 + seconds;
}

std::string journal_file_name(std::string_view stamp, unsigned sequence, std::string_view root_name) {
    std::string name(stamp);
    // A sequence of 1 (or 0) writes no number, and read_journal_name then reads it back as 1.
    if (sequence > 1) name.append(1, '-').append(std::to_string(sequence));
    name += '_';
    name += cut_at_character(root_name, longest_root_name);
    name += live_suffix;
    return name;
}

std::optional<JournalName> read_journal_name(std::string_view name) {
    JournalName read;
    if (name.ends_with(taken_back_suffix)) {
        read.taken_back = true;
        name.remove_suffix(taken_back_suffix.size());
    } else if (name.ends_with(live_suffix)) {
        name.remove_suffix(live_suffix.size());
    } else {
        return std::nullopt;
    }
    if (!is_stamp(name)) return std::nullopt;
    // is_stamp proved that at least 17 bytes are there, so this takes the whole stamp.
    read.stamp = name.substr(0, stamp_size);
    name.remove_prefix(stamp_size);
    if (name.starts_with('-')) {
        name.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < name.size() && digits < 6 && is_digit(name[digits])) ++digits;
        if (digits == 0) return std::nullopt;
        read.sequence = static_cast<unsigned>(std::stoul(std::string(name.substr(0, digits))));
        name.remove_prefix(digits);
    }
    if (!name.starts_with('_')) return std::nullopt;
    // The root name is whatever follows, perhaps empty; the suffix was already taken off.
    read.root_name = name.substr(1);
    return read;
}

std::string taken_back_name(std::string_view name) {
    std::string taken(name);
    // A name already ending ".journal.undone", or one with neither suffix, comes back unchanged.
    if (taken.ends_with(live_suffix)) taken += ".undone";
    return taken;
}

std::string shown_stamp(std::string_view stamp) {
    if (!is_stamp(stamp)) return std::string(stamp);
    std::string shown(stamp.substr(0, 10));
    shown += ' ';
    shown.append(stamp.substr(11, 2)).append(":").append(stamp.substr(13, 2)).append(":").append(stamp.substr(15, 2));
    return shown;
}

std::vector<std::string> journals_newest_first(const std::vector<std::string>& names) {
    std::vector<std::pair<JournalName, std::string>> journals;
    for (const std::string& name : names) {
        if (std::optional<JournalName> read = read_journal_name(name)) journals.emplace_back(std::move(*read), name);
    }
    std::sort(journals.begin(), journals.end(), [](const auto& a, const auto& b) {
        // Stamps are fixed-width and zero-padded, so comparing them as strings is comparing them
        // in time.
        if (a.first.stamp != b.first.stamp) return a.first.stamp > b.first.stamp;
        if (a.first.sequence != b.first.sequence) return a.first.sequence > b.first.sequence;
        // The full name breaks the last ties, such as a live and an undone journal of the same
        // run, so the order never depends on the input's.
        return a.second > b.second;
    });
    std::vector<std::string> sorted;
    sorted.reserve(journals.size());
    for (auto& journal : journals) sorted.push_back(std::move(journal.second));
    return sorted;
}

std::vector<std::string> journals_beyond(const std::vector<std::string>& newest_first, std::size_t keep) {
    if (newest_first.size() <= keep) return {};
    // keep 0 returns every journal.
    return {newest_first.begin() + static_cast<std::ptrdiff_t>(keep), newest_first.end()};
}

}  // namespace flatten
