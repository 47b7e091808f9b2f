// What a terminal is shown of a name.
#include <gtest/gtest.h>

#include <string>

#include "flatten/output.h"

namespace {

using namespace std::string_literals;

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

}  // namespace
