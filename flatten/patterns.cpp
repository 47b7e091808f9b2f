#include "flatten/patterns.h"

#include <algorithm>
#include <cstddef>

namespace flatten {

namespace {

// Matches the class that opens at `pattern[at]` ("[") against `c`; `end`
// is set past its "]". False, with `end` at `at`, when no "]" closes it.
bool class_matches(std::string_view pattern, std::size_t at, unsigned char c, std::size_t& end, bool& closed) {
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        unsigned char low = static_cast<unsigned char>(pattern[i]);
        if (low == '\\' && i + 1 < pattern.size()) low = static_cast<unsigned char>(pattern[++i]);
        unsigned char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            i += 2;
            high = static_cast<unsigned char>(pattern[i]);
            if (high == '\\' && i + 1 < pattern.size()) high = static_cast<unsigned char>(pattern[++i]);
        }
        if (low <= c && c <= high) found = true;
        ++i;
    }
    closed = i < pattern.size();
    end = closed ? i + 1 : at;
    return found != negated;
}

// Whether the pattern's element at `p` matches the byte `c`, and where the
// next element starts.
bool element_matches(std::string_view pattern, std::size_t p, char c, std::size_t& next) {
    if (pattern[p] == '?') {
        next = p + 1;
        return true;
    }
    if (pattern[p] == '[') {
        bool closed = false;
        const bool matched = class_matches(pattern, p, static_cast<unsigned char>(c), next, closed);
        if (closed) return matched;
        next = p + 1;
        return c == '[';
    }
    if (pattern[p] == '\\' && p + 1 < pattern.size()) {
        next = p + 2;
        return pattern[p + 1] == c;
    }
    next = p + 1;
    return pattern[p] == c;
}

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view name) {
    // The classic walk with one point to go back to: the last "*" met, and
    // where in the name it would take one more byte.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (n < name.size()) {
        std::size_t next = 0;
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_name = n;
        } else if (p < pattern.size() && element_matches(pattern, p, name[n], next)) {
            p = next;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view name) {
    return std::ranges::any_of(patterns, [&](const std::string& pattern) { return matches_pattern(pattern, name); });
}

}  // namespace flatten
