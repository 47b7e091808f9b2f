#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/wide_win32.h"

namespace platform {

bool to_wide(std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    if (text.size() > longest_path * 4) return false;
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (needed <= 0) return false;
    wide.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed) == needed;
}

bool to_ansi(std::wstring_view wide, std::string& text) {
    text.clear();
    if (wide.empty()) return true;
    const int size = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return false;
    text.resize(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(CP_ACP, 0, wide.data(), size, text.data(), needed, nullptr, nullptr) != needed) {
        return false;
    }
    std::wstring back;
    return to_wide(text, back) && back == wide;
}

std::wstring joined(std::wstring_view directory, std::wstring_view name) {
    std::wstring path(directory);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += name;
    return path;
}

bool full_wide_path(const std::wstring& path, std::wstring& full) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    full.assign(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return false;
    full.resize(length);
    return true;
}

bool extended_path(const std::string& path, std::wstring& extended) {
    std::wstring wide;
    if (path.empty() || !to_wide(path, wide)) return false;
    if (wide.starts_with(L"\\\\?\\")) {
        extended = std::move(wide);
        return true;
    }
    std::wstring full;
    if (!full_wide_path(wide, full)) return false;
    if (full.starts_with(L"\\\\.\\")) {
        extended = L"\\\\?\\" + full.substr(4);
    } else if (full.starts_with(L"\\\\")) {
        extended = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        extended = L"\\\\?\\" + full;
    }
    return true;
}

}  // namespace platform
