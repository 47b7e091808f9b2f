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
// none; characters compare as they are: a caller that ignores case folds
// both first.
bool matches_pattern(std::string_view pattern, std::string_view name);

// Whether `name` matches any of `patterns`.
bool matches_any(const std::vector<std::string>& patterns, std::string_view name);

}  // namespace flatten
