// Windows only: the full path the program makes of a path as written is
// the system's own (GetFullPathNameW), "." and ".." and separators alike,
// wherever no name ends in a dot or a space; where one does, the system
// names another folder, and the program the one written.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows_paths.h"

namespace {

std::wstring system_full_path(const std::wstring& path) {
    wchar_t full[4096];
    const DWORD length = GetFullPathNameW(path.c_str(), 4096, full, nullptr);
    return length == 0 || length >= 4096 ? L"" : std::wstring(full, length);
}

std::wstring working_folder() {
    wchar_t folder[4096];
    const DWORD length = GetCurrentDirectoryW(4096, folder);
    return length == 0 || length >= 4096 ? L"" : std::wstring(folder, length);
}

TEST(FullPathAsWritten, IsTheSystemsWhereNoNameEndsInADotOrASpace) {
    const std::wstring working = working_folder();
    ASSERT_FALSE(working.empty());
    for (const wchar_t* path :
         {L"r", L"r\\", L".", L"..", L"a\\.\\b\\..\\c", L"a/b//c\\", L"..\\..\\..\\..\\..\\..\\..\\x", L"\\x\\y",
          L"C:\\a\\..\\b", L"C:\\", L"C:/", L"C:\\a\\.", L"C:\\a\\.\\", L"C:\\a\\b\\..\\", L"\\\\server\\share\\a\\..\\b",
          L"\\\\.\\C:\\x\\..\\y", L"a b\\c"}) {
        EXPECT_EQ(platform::full_path_as_written(path, working), system_full_path(path)) << path;
    }
    for (const auto& [path, stripped] : {std::pair{L"trail.", L"trail"}, std::pair{L"trail ", L"trail"},
                                        std::pair{L"p.\\x", L"p\\x"}}) {
        EXPECT_EQ(platform::full_path_as_written(path, working), working + L"\\" + path);
        EXPECT_EQ(system_full_path(path), working + L"\\" + stripped) << "the system keeps the name of " << path;
    }
}

}  // namespace
