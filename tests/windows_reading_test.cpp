// Windows paths and command lines as the program reads them itself, on any
// machine: a path is made full with every name as written, and a quote is
// never part of an argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_command_line.h"
#include "platform/windows_paths.h"

namespace {

// A name ending in a dot or a space is its own folder's (WSL, git, archives
// and shares make them), not another's: only "." and ".." are taken away,
// as Windows takes them.
TEST(FullPathAsWritten, KeepsEveryNameAsWritten) {
    const std::wstring working = L"Z:\\tmp\\w";
    const struct {
        const wchar_t* path;
        const wchar_t* base;  // the working folder, or a drive's own current folder for "D:x"
        const wchar_t* full;
    } cases[] = {
        {L"trail.", working.c_str(), L"Z:\\tmp\\w\\trail."},
        {L"trail ", working.c_str(), L"Z:\\tmp\\w\\trail "},
        {L"trail..", working.c_str(), L"Z:\\tmp\\w\\trail.."},
        {L"trail. .", working.c_str(), L"Z:\\tmp\\w\\trail. ."},
        {L"p.\\x", working.c_str(), L"Z:\\tmp\\w\\p.\\x"},
        {L"p \\x", working.c_str(), L"Z:\\tmp\\w\\p \\x"},
        {L"trail \\", working.c_str(), L"Z:\\tmp\\w\\trail \\"},
        {L"...", working.c_str(), L"Z:\\tmp\\w\\..."},
        {L"..\\trail.", working.c_str(), L"Z:\\tmp\\trail."},
        {L"a\\.\\b\\..\\c.", working.c_str(), L"Z:\\tmp\\w\\a\\c."},
        {L"a/b//c", working.c_str(), L"Z:\\tmp\\w\\a\\b\\c"},
        {L".", working.c_str(), L"Z:\\tmp\\w"},
        {L"a\\.\\", working.c_str(), L"Z:\\tmp\\w\\a\\"},
        {L"..\\..\\..\\..", working.c_str(), L"Z:\\"},
        {L"\\x.", working.c_str(), L"Z:\\x."},
        {L"C:\\a\\..\\b.", working.c_str(), L"C:\\b."},
        {L"C:\\", working.c_str(), L"C:\\"},
        {L"c:/", working.c_str(), L"c:\\"},
        {L"T:\\.", working.c_str(), L"T:\\"},
        {L"T:\\..", working.c_str(), L"T:\\"},
        {L"D:x.", L"D:\\on d", L"D:\\on d\\x."},
        {L"D:", L"D:\\on d", L"D:\\on d\\"},
        {L"\\\\server\\share\\a.\\..\\b.", working.c_str(), L"\\\\server\\share\\b."},
        {L"//server/share/..", working.c_str(), L"\\\\server\\share\\"},
        {L"\\\\.\\C:\\x\\..\\y.", working.c_str(), L"\\\\.\\C:\\y."},
        {L"\\\\?\\Z:\\tmp\\..\\x.", working.c_str(), L"\\\\?\\Z:\\tmp\\..\\x."},
        {L"x.", L"\\\\server\\share\\dir", L"\\\\server\\share\\dir\\x."},
        {L"\\x.", L"\\\\server\\share\\dir", L"\\\\server\\share\\x."},
        {L"..\\..\\x.", L"\\\\?\\UNC\\server\\share\\dir", L"\\\\?\\UNC\\server\\share\\x."},
        {L"x.", L"relative", L""},
        {L"", working.c_str(), L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::full_path_as_written(c.path, c.base), c.full) << c.path << L" from " << c.base;
    }
}

TEST(DriveOfRelativePath, IsTheLetterOfADriveRelativePath) {
    EXPECT_EQ(platform::drive_of_relative_path(L"D:x."), L'D');
    EXPECT_EQ(platform::drive_of_relative_path(L"d:"), L'D');
    EXPECT_EQ(platform::drive_of_relative_path(L"d:..\\x"), L'D');
    EXPECT_EQ(platform::drive_of_relative_path(L"D:\\x"), 0);
    EXPECT_EQ(platform::drive_of_relative_path(L"D:/x"), 0);
    EXPECT_EQ(platform::drive_of_relative_path(L"x"), 0);
    EXPECT_EQ(platform::drive_of_relative_path(L"\\\\?\\D:x"), 0);
    EXPECT_EQ(platform::drive_of_relative_path(L"1:x"), 0);
}

// As the C runtime reads a command line, except that no argument holds a
// quote: Explorer's "%V" of a drive's top is "T:\", which the runtime
// read as T:". Careful quoting (PowerShell's, Wine's) doubles the
// backslashes before a closing quote, and means the same.
TEST(CommandLineArguments, NeverHoldAQuote) {
    const struct {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"\"C:\\f 1\\flatten.exe\" --ask -- \"T:\\\"", {L"--ask", L"--", L"T:\\"}},
        {L"flatten.exe \"C:\\My Dir\\\"", {L"C:\\My Dir\\"}},
        {L"flatten.exe \"C:\\My Dir\\\\\"", {L"C:\\My Dir\\"}},
        {L"flatten.exe \"trail.\" \"trail \"", {L"trail.", L"trail "}},
        {L"flatten.exe T:\\ \\\\server\\share\\x", {L"T:\\", L"\\\\server\\share\\x"}},
        {L"flatten.exe a\\\\\\\"b", {L"a\\\\b"}},
        {L"flatten.exe \"a\"\"b\" \"c d\"e", {L"ab", L"c de"}},
        {L"flatten.exe \"\" x", {L"", L"x"}},
        {L"C:\\a\\flatten.exe \t x\t y  ", {L"x", L"y"}},
        {L"\"C:\\a b\\flatten.exe\"", {}},
        {L"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::command_line_arguments(c.line), c.arguments) << c.line;
}

}  // namespace
