// The globs of --exclude, on names alone: what each kind of element matches,
// that a pattern matches the whole name, and that characters are compared as
// they are (a caller that ignores case folds both first).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flatten/patterns.h"

namespace {

struct PatternCase {
    std::string pattern;
    std::string name;
    bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << "'" << c.pattern << "' on '" << c.name << "'"; }

class Pattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, MatchesTheWholeNameOrNot) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(flatten::matches_pattern(c.pattern, c.name), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Globs, Pattern,
    ::testing::Values(
        // A plain pattern is the name itself, whole: neither more nor less.
        PatternCase{"Thumbs.db", "Thumbs.db", true}, PatternCase{"Thumbs.db", "Thumbs.db.bak", false},
        PatternCase{"Thumbs.db", "my Thumbs.db", false}, PatternCase{"a*", "ba", false}, PatternCase{"*a", "ab", false},
        PatternCase{"", "", true}, PatternCase{"", "a", false},
        // "*": any run of characters, none included, dots included (a name that
        // starts with a dot is not hidden from it, as `find -name` has it).
        PatternCase{"*", "", true}, PatternCase{"*", ".DS_Store", true}, PatternCase{".*", ".thumbs", true},
        PatternCase{".*", "thumbs", false}, PatternCase{"*.tmp", "x.tmp", true}, PatternCase{"*.tmp", ".tmp", true},
        PatternCase{"*.tmp", "x.tmp.txt", false}, PatternCase{"**", "", true}, PatternCase{"a**b", "ab", true},
        // Several stars: an early match that leads nowhere is given up for a
        // later one.
        PatternCase{"*a*b*c", "abc", true}, PatternCase{"*a*b*c", "xaybzc", true},
        PatternCase{"*a*b*c", "aXbXcXbXc", true}, PatternCase{"*a*b*c", "abcb", false},
        PatternCase{"*a*b*c", "acb", false}, PatternCase{"*ab", "aab", true}, PatternCase{"*aab", "aaab", true},
        PatternCase{"a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        // "?": one character, never none.
        PatternCase{"?", "a", true}, PatternCase{"?", "", false}, PatternCase{"?", "ab", false},
        PatternCase{"IMG_????.JPG", "IMG_0001.JPG", true}, PatternCase{"IMG_????.JPG", "IMG_001.JPG", false},
        // Classes: a list, ranges, and their negations by "!" or "^".
        PatternCase{"[abc]", "b", true}, PatternCase{"[abc]", "d", false}, PatternCase{"[abc]", "", false},
        PatternCase{"[abc]", "ab", false}, PatternCase{"[a-z]x", "qx", true}, PatternCase{"[a-z]x", "Qx", false},
        PatternCase{"[0-9a-f]", "e", true}, PatternCase{"[0-9a-f]", "g", false}, PatternCase{"*[0-9]", "img9", true},
        PatternCase{"*[0-9]", "img", false}, PatternCase{"[Dd]esktop.ini", "desktop.ini", true},
        PatternCase{"[Dd]esktop.ini", "Desktop.ini", true}, PatternCase{"[Dd]esktop.ini", "DESKTOP.INI", false},
        PatternCase{"[!abc]", "d", true}, PatternCase{"[!abc]", "a", false}, PatternCase{"[^abc]", "d", true},
        PatternCase{"[^abc]", "c", false}, PatternCase{"[!a-z]", "A", true}, PatternCase{"[!a-z]", "m", false},
        PatternCase{"[!a]", "", false},
        // A "-" first or last in a class is itself, and so is one escaped.
        PatternCase{"[a-]", "-", true}, PatternCase{"[a-]", "b", false}, PatternCase{"[-a]", "-", true},
        PatternCase{"[a\\-z]", "-", true}, PatternCase{"[a\\-z]", "z", true}, PatternCase{"[a\\-z]", "b", false},
        // A "]" first in a class, after any "!" or "^", belongs to it;
        // escaped, anywhere.
        PatternCase{"[]]", "]", true}, PatternCase{"[]a]", "a", true}, PatternCase{"[]a]", "]", true},
        PatternCase{"[]a]", "b", false}, PatternCase{"[!]]", "]", false}, PatternCase{"[!]]", "a", true},
        PatternCase{"[^]]", "]", false}, PatternCase{"[a\\]]", "]", true},
        // A "[" that no "]" closes is itself, and what follows it is read as
        // usual. "[]" is such a one: its "]" is the class's first member.
        PatternCase{"[", "[", true}, PatternCase{"[", "a", false}, PatternCase{"a[b", "a[b", true},
        PatternCase{"a[b", "ab", false}, PatternCase{"[]", "[]", true}, PatternCase{"[!", "[!", true},
        PatternCase{"[*", "[abc", true}, PatternCase{"*[", "x[", true}, PatternCase{"[?", "[x", true},
        // "\" makes the next character itself; a "\" that ends the pattern is itself.
        PatternCase{"\\*", "*", true}, PatternCase{"\\*", "a", false}, PatternCase{"\\?", "?", true},
        PatternCase{"\\?", "x", false}, PatternCase{"\\[a]", "[a]", true}, PatternCase{"\\[a]", "a", false},
        PatternCase{"a\\b", "ab", true}, PatternCase{"*\\*", "x*", true}, PatternCase{"*\\*", "x", false},
        PatternCase{"a\\", "a\\", true}, PatternCase{"\\\\", "\\", true},
        // Characters, not bytes: "?" is one character, so "é" (two bytes in
        // UTF-8) takes one "?", and so does "😀" (four); a class holds
        // characters, and ranges run by code point ("[à-ï]" holds é). Bytes
        // that spell no character are one each, after every character:
        // "[a-\xff]" holds the lone byte 0xc3.
        PatternCase{"caf?", "caf\xc3\xa9", true}, PatternCase{"caf??", "caf\xc3\xa9", false},
        PatternCase{"*\xc3\xa9*", "caf\xc3\xa9.jpg", true},
        PatternCase{"\xe6\x97\xa5*", "\xe6\x97\xa5\xe6\x9c\xac", true}, PatternCase{"??", "\xe6\x97\xa5\xe6\x9c\xac", true},
        PatternCase{"?", "\xf0\x9f\x98\x80", true}, PatternCase{"\\\xc3\xa9", "\xc3\xa9", true},
        PatternCase{"[\xc3\xa9]", "\xc3\xa9", true}, PatternCase{"[\xc3\xa9][\xc3\xa9]", "\xc3\xa9", false},
        PatternCase{"[\xc3\xa0-\xc3\xaf]", "\xc3\xa9", true}, PatternCase{"[\xc3\xa0-\xc3\xaf]", "e", false},
        PatternCase{"[a-\xff]", "\xc3", true}, PatternCase{"[!a-z]", "\xff", true}, PatternCase{"?", "\xff", true},
        PatternCase{"??", "\xc3(", true}, PatternCase{"?", "\xc3(", false}, PatternCase{"[!\xc3\xa9]", "\xc3", true},
        // Case matters: the characters differ.
        PatternCase{"Thumbs.db", "thumbs.db", false}, PatternCase{"thumbs.db", "THUMBS.DB", false},
        PatternCase{"[A-Z]*", "abc", false}, PatternCase{"*.JPG", "x.jpg", false},
        PatternCase{"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false}));

// Where case is ignored, a character matches another of the same upper
// case, and a class holds a character whose own, upper or lower case is in
// it: a range keeps every character it runs across.
TEST(Pattern, IgnoringCaseKeepsWhatARangeRunsAcross) {
    const auto upper = [](char32_t c) -> char32_t { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == 0xE9 ? 0xC9 : c; };
    const auto lower = [](char32_t c) -> char32_t { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c == 0xC9 ? 0xE9 : c; };
    const flatten::CaseRule rule{upper, lower};
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"Thumbs.db", "THUMBS.DB", true}, {"thumbs.db", "Thumbs.db", true}, {"\xc3\xa9t\xc3\xa9*", "\xc3\x89T\xc3\x89.JPG", true},
        {"[a-z]x", "QX", true}, {"[A-Z]x", "qx", true}, {"[!a-z]", "Q", false}, {"[0-z]", "_", true},
        {"[0-z]", "Q", true}, {"[_-z]", "Q", true}, {"[_-z]", "_", true}, {"[_-z]", "~", false},
        {"[\xc3\xa9]", "\xc3\x89", true}, {"Thumbs.db", "Thumbs.dbx", false}, {"?", "\xc3\x89", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flatten::matches_pattern(c.pattern, c.name, &rule), c.matches) << c.pattern << " on " << c.name;
    }
    // Without the rule, only the name's own characters count.
    EXPECT_FALSE(flatten::matches_pattern("Thumbs.db", "THUMBS.DB"));
    EXPECT_FALSE(flatten::matches_pattern("[a-z]x", "QX"));
    EXPECT_TRUE(flatten::matches_any({"*.tmp", "thumbs.db"}, "THUMBS.DB", &rule));
}

TEST(MatchesAny, AnyOneOfThePatterns) {
    const std::vector<std::string> patterns = {".*", "Thumbs.db", "*.tmp", "[Dd]esktop.ini"};
    for (const std::string name : {".DS_Store", "Thumbs.db", "x.tmp", "desktop.ini", "Desktop.ini"}) {
        EXPECT_TRUE(flatten::matches_any(patterns, name)) << name;
    }
    for (const std::string name : {"photo.jpg", "thumbs.db", "x.tmp.txt", "DESKTOP.INI", ""}) {
        EXPECT_FALSE(flatten::matches_any(patterns, name)) << name;
    }
    EXPECT_FALSE(flatten::matches_any({}, "anything"));
    EXPECT_FALSE(flatten::matches_any({}, ""));
}

}  // namespace
