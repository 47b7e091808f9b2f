#include <windows.h>

#include <string>
#include <string_view>

#include "platform/handles_win32.h"
#include "platform/names.h"
#include "platform/wide_win32.h"

namespace platform {

namespace {

// Asked of a folder since Windows 10 version 1803; older headers lack it.
constexpr auto file_case_sensitive_info = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
struct CaseSensitiveInfo {
    ULONG flags;
};
constexpr ULONG case_sensitive_dir = 0x1;

}  // namespace

bool names_fold_case(const DirectoryState& root, const std::string& /*probe*/) {
    // A folder folds case unless it was made case-sensitive; a system that
    // cannot say (older Windows, Wine) folds it.
    CaseSensitiveInfo info{};
    if (!GetFileInformationByHandleEx(root.pin, file_case_sensitive_info, &info, sizeof info)) return true;
    return (info.flags & case_sensitive_dir) == 0;
}

std::string folded_name(std::string_view name) {
    // The system's own upper-casing, not a language's, one UTF-16 unit at a
    // time, as NTFS's table of upper cases has it: a character written as
    // two units (outside the Basic Multilingual Plane: Deseret, Adlam) is
    // never folded, so its units are kept as they were.
    std::wstring wide;
    if (!to_wide(name, wide) || wide.empty()) return std::string(name);
    const int size = static_cast<int>(wide.size());
    std::wstring upper(wide.size(), L'\0');
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, upper.data(), size) != size) {
        return std::string(name);
    }
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (IS_SURROGATE_PAIR(wide[i], i + 1 < wide.size() ? wide[i + 1] : 0)) {
            upper[i] = wide[i];
            upper[i + 1] = wide[i + 1];
            ++i;
        }
    }
    std::string folded;
    return to_ansi(upper, folded) ? folded : std::string(name);
}

bool patterns_ignore_case(const DirectoryState& root, const std::string& probe) {
    return names_fold_case(root, probe);
}

namespace {

// One UTF-16 unit mapped by the system's own casing, as folded_name maps
// each; a character of two units is never folded.
char32_t mapped_case(char32_t c, DWORD how) {
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
    const wchar_t unit = static_cast<wchar_t>(c);
    wchar_t mapped = unit;
    if (LCMapStringW(LOCALE_INVARIANT, how, &unit, 1, &mapped, 1) != 1) return c;
    return static_cast<char32_t>(mapped);
}

}  // namespace

char32_t upper_case(char32_t c) { return mapped_case(c, LCMAP_UPPERCASE); }

char32_t lower_case(char32_t c) { return mapped_case(c, LCMAP_LOWERCASE); }

}  // namespace platform
