// The patterns of --exclude: shell globs matched against one entry's own
// name. Pure: no file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace flatten {

// Whether `name` matches the glob `pattern` as a whole: "*" matches any run
// of characters (a leading dot too, as `find -name` has it), "?" any one
// character, "[...]" one character of a class ("[a-z]" a range, "[!...]" or
// "[^...]" any character not in it, "]" first in it is itself), and "\"
// makes the next character itself. A "[" that no "]" closes is itself. A
// character is a UTF-8 sequence, or a single byte where the bytes spell
// none. Characters compare as they are, or, with a `rule`, as their upper
// cases; a class then holds a character when it holds the character itself
// or its upper or lower case, so that "[a-z]" holds "Q" and "[0-z]" still
// holds "_" (folding the pattern's text instead would turn it into
// "[0-Z]").
struct CaseRule {
    char32_t (*upper)(char32_t);
    char32_t (*lower)(char32_t);
};
bool matches_pattern(std::string_view pattern, std::string_view name, const CaseRule* rule = nullptr);

// Whether `name` matches any of `patterns`.
bool matches_any(const std::vector<std::string>& patterns, std::string_view name, const CaseRule* rule = nullptr);

}  // namespace flatten
