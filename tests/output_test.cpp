// What a terminal is shown of a name.
#include <gtest/gtest.h>

#include <string>

#include "flatten/output.h"

namespace {

using namespace std::string_literals;

// Each control byte in these cases, 0x7f included, becomes one "?". The NUL case uses the s
// literal so the string keeps its embedded zero byte.
TEST(TerminalSafe, ShowsEveryControlCharacterAsAQuestionMark) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"e\x1b[31mred", "e?[31mred"},
        {"new\nline\r", "new?line?"},
        {"tab\there\x7f", "tab?here?"},
        {"\x01\x1f ", "?? "},
        {"nul\0in"s, "nul?in"},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xff\x9b", "caf\xc3\xa9 \xe6\x97\xa5 \xff\x9b"},  // bytes of 0x80 and above stay
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(flatten::terminal_safe(c.name), c.shown) << c.name;
}

// Only 1 takes the singular; 0 takes the plural. Commas group the digits in threes from the right,
// so 1234567 becomes "1,234,567".
TEST(Counted, GroupsTheDigitsAndNamesOneOrMany) {
    const struct {
        std::size_t count;
        const char* text;
    } cases[] = {{0, "0 files"}, {1, "1 file"}, {2, "2 files"}, {999, "999 files"}, {1000, "1,000 files"},
                 {12345, "12,345 files"}, {1234567, "1,234,567 files"}};
    for (const auto& c : cases) EXPECT_EQ(flatten::counted(c.count, "file", "files"), c.text);
}

}  // namespace
