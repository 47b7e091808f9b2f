#include "flatten/patterns.h"

#include <algorithm>
#include <cstddef>

namespace flatten {

namespace {

// One character of a name or a pattern: a whole UTF-8 sequence, or a single
// byte where the bytes spell none (told apart from every character by a
// value past Unicode's end).
struct Character {
    char32_t value = 0;
    std::size_t length = 0;
};

Character character_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    const Character single{0x110000u + lead, 1};
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        value = lead & 0x07;
    } else {
        return single;
    }
    if (text.size() - at < length) return single;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return single;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return single;
    return {value, length};
}

// The character at `at` of a pattern, as itself: a backslash's next one.
Character literal_at(std::string_view pattern, std::size_t& at) {
    if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
    const Character c = character_at(pattern, at);
    at += c.length;
    return c;
}

// Whether the class that opens at `pattern[at]` ("[") holds `c`. `closed`
// tells whether a "]" closes it; `end` is then past it.
bool class_holds(std::string_view pattern, std::size_t at, char32_t c, std::size_t& end, bool& closed,
                 const CaseRule* rule) {
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        const Character low = literal_at(pattern, i);
        Character high = low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            high = literal_at(pattern, i);
        }
        const auto in_range = [&](char32_t x) { return low.value <= x && x <= high.value; };
        if (in_range(c) || (rule != nullptr && (in_range(rule->upper(c)) || in_range(rule->lower(c))))) found = true;
    }
    closed = i < pattern.size();
    end = i + 1;
    return found != negated;
}

// Whether the pattern's element at `p` (not a "*") matches the character
// `c`, and where the next element starts.
bool element_matches(std::string_view pattern, std::size_t p, char32_t c, std::size_t& next, const CaseRule* rule) {
    if (pattern[p] == '?') {
        next = p + 1;
        return true;
    }
    if (pattern[p] == '[') {
        bool closed = false;
        const bool held = class_holds(pattern, p, c, next, closed, rule);
        if (closed) return held;
    }
    next = p;
    if (pattern[p] == '[') {
        // A "[" that no "]" closes is itself.
        next = p + 1;
        return c == '[';
    }
    const char32_t literal = literal_at(pattern, next).value;
    return literal == c || (rule != nullptr && rule->upper(literal) == rule->upper(c));
}

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view name, const CaseRule* rule) {
    // The classic walk with one point to go back to: the last "*" met, and
    // where in the name it would take one more character.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (n < name.size()) {
        const Character c = character_at(name, n);
        std::size_t next = 0;
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_name = n;
        } else if (p < pattern.size() && element_matches(pattern, p, c.value, next, rule)) {
            p = next;
            n += c.length;
        } else if (star != std::string_view::npos) {
            p = star;
            star_name += character_at(name, star_name).length;
            n = star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view name, const CaseRule* rule) {
    return std::ranges::any_of(patterns,
                               [&](const std::string& pattern) { return matches_pattern(pattern, name, rule); });
}

}  // namespace flatten
