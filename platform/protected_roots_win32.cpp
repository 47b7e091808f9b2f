// The folders come from the system's known folders and its list of
// profiles, never from names written here: Windows may live on D:, the
// profiles may have moved, and "Program Files" has another name in other
// languages. Each is asked for once, by opening it.
#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <cwchar>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles_win32.h"
#include "platform/protected_roots.h"
#include "platform/wide_win32.h"
#include "platform/windows_paths.h"

namespace platform {

namespace {

// A library loaded from the system's own folder for as long as the object
// lives.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name) : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
    ~SystemLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;
    template <typename Function>
    Function* function(const char* name) const {
        return module_ == nullptr ? nullptr : reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

using KnownFolderPath = HRESULT WINAPI(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
using TaskMemFree = void WINAPI(LPVOID);

// The known folders, asked of the shell. Its library is loaded here, not
// linked: the program needs no DLL beyond kernel32 and msvcrt to start, and
// a run pays for the shell only once, for this.
class KnownFolders {
public:
    KnownFolders()
        : shell_(L"shell32.dll"),
          com_(L"ole32.dll"),
          path_(shell_.function<KnownFolderPath>("SHGetKnownFolderPath")),
          free_(com_.function<TaskMemFree>("CoTaskMemFree")) {}

    // The folder's path, empty when the system has none here (Program
    // Files x64 for a 32-bit program, say). Not made when missing.
    std::string path(REFKNOWNFOLDERID folder) const {
        if (path_ == nullptr || free_ == nullptr) return "";
        PWSTR wide = nullptr;
        std::string text;
        if (SUCCEEDED(path_(folder, KF_FLAG_DONT_VERIFY, nullptr, &wide)) && wide != nullptr && !to_ansi(wide, text)) {
            text.clear();
        }
        free_(wide);
        return text;
    }

private:
    SystemLibrary shell_;
    SystemLibrary com_;
    KnownFolderPath* path_;
    TaskMemFree* free_;
};

std::string windows_folder() {
    std::wstring wide(MAX_PATH, L'\0');
    UINT length = GetWindowsDirectoryW(wide.data(), static_cast<UINT>(wide.size()));
    if (length >= wide.size()) {
        wide.assign(length, L'\0');
        length = GetWindowsDirectoryW(wide.data(), static_cast<UINT>(wide.size()));
    }
    std::string text;
    if (length == 0 || length >= wide.size() || !to_ansi(std::wstring_view(wide.data(), length), text)) return "";
    return text;
}

// A 32-bit program on 64-bit Windows is told "Program Files (x86)" for
// Program Files, and refused the 64-bit one: the system names that one to
// it only in this variable.
std::string program_files_64() {
    const wchar_t* const name = L"ProgramW6432";
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return "";
    std::wstring wide(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, wide.data(), needed);
    std::string text;
    if (length == 0 || length >= needed || !to_ansi(std::wstring_view(wide.data(), length), text)) return "";
    return text;
}

// The folder that holds `path`; empty when that is a drive's or a share's
// top, which is refused on its own.
std::string folder_above(const std::string& path) {
    std::string folder = path;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const std::size_t last = folder.find_last_of("\\/");
    if (last == std::string::npos) return "";
    folder.resize(last);
    return folder.empty() || is_volume_root(folder) ? "" : folder;
}

using OpenKey = LSTATUS WINAPI(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using EnumerateKeys = LSTATUS WINAPI(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, PFILETIME);
using GetValue = LSTATUS WINAPI(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
using CloseKey = LSTATUS WINAPI(HKEY);

// The profile of every account the system lists, its own services'
// included: the ProfileImagePath of each key of ProfileList, with its
// variables (%SystemDrive%) filled in. The registry's library is loaded
// here, as the shell's is.
std::vector<std::string> listed_profiles() {
    const SystemLibrary registry(L"advapi32.dll");
    const auto open = registry.function<OpenKey>("RegOpenKeyExW");
    const auto enumerate = registry.function<EnumerateKeys>("RegEnumKeyExW");
    const auto get = registry.function<GetValue>("RegGetValueW");
    const auto close = registry.function<CloseKey>("RegCloseKey");
    std::vector<std::string> profiles;
    HKEY list = nullptr;
    // The 64-bit view: a 32-bit program on 64-bit Windows is shown another
    // part of SOFTWARE otherwise.
    if (open == nullptr || enumerate == nullptr || get == nullptr || close == nullptr ||
        open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
             KEY_READ | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS) {
        return profiles;
    }
    for (DWORD index = 0;; ++index) {
        // A key's name is at most 255 characters.
        wchar_t name[256];
        DWORD name_length = 256;
        const LSTATUS listed = enumerate(list, index, name, &name_length, nullptr, nullptr, nullptr, nullptr);
        if (listed == ERROR_NO_MORE_ITEMS) break;
        if (listed != ERROR_SUCCESS) continue;
        std::wstring path(MAX_PATH, L'\0');
        DWORD bytes = static_cast<DWORD>(path.size() * sizeof(wchar_t));
        LSTATUS read = get(list, name, L"ProfileImagePath", RRF_RT_REG_SZ, nullptr, path.data(), &bytes);
        if (read == ERROR_MORE_DATA) {
            path.assign(bytes / sizeof(wchar_t) + 1, L'\0');
            bytes = static_cast<DWORD>(path.size() * sizeof(wchar_t));
            read = get(list, name, L"ProfileImagePath", RRF_RT_REG_SZ, nullptr, path.data(), &bytes);
        }
        if (read != ERROR_SUCCESS) continue;
        path.resize(std::wcslen(path.c_str()));
        std::string text;
        if (!path.empty() && to_ansi(path, text)) profiles.push_back(text);
    }
    close(list);
    return profiles;
}

// The path of the running program's file; empty when the system gives
// none.
std::string program_path() {
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
        if (length == 0) return "";
        if (length < wide.size()) {
            wide.resize(length);
            break;
        }
        // Cut short: the buffer was too small.
        if (wide.size() >= longest_path) return "";
        wide.resize(wide.size() * 2);
    }
    std::string text;
    return to_ansi(wide, text) ? text : "";
}

// What a handle is open on: its volume and its index there.
bool identity_of(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}


// The open root, to which each folder named by path is compared.
class Root {
public:
    explicit Root(const FileIdentity& opened) : opened_(opened) {}

    // Whether the folder at `path` is the root. A link or junction to the
    // folder counts as the folder; a path that is not there matches nothing.
    bool is_at(const std::string& path) const {
        std::wstring wide;
        if (path.empty() || !extended_path(path, wide)) return false;
        const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        FileIdentity named;
        const bool same = identity_of(handle, named) && named.device == opened_.device && named.inode == opened_.inode;
        CloseHandle(handle);
        return same;
    }

    // Whether the root is `folder` or one of the folders above it, below
    // its drive's top, each asked for once across calls: `asked` holds
    // those asked for before.
    bool is_at_or_above(const std::string& folder, std::set<std::string>& asked) const {
        for (std::string above = folder; !above.empty(); above = folder_above(above)) {
            // Asked for before, and every folder above it with it.
            if (!asked.insert(above).second) break;
            if (is_at(above)) return true;
        }
        return false;
    }

private:
    FileIdentity opened_;
};

}  // namespace

std::optional<ProtectedKind> protected_kind_of(const DirectoryState& root) {
    FileIdentity opened;
    if (!identity_of(root.pin, opened)) return std::nullopt;
    const Root is_root(opened);
    const KnownFolders known;
    const std::string profile = known.path(FOLDERID_Profile);
    if (is_root.is_at(profile)) return ProtectedKind::home;
    for (const std::string& system :
         {windows_folder(), known.path(FOLDERID_Windows), known.path(FOLDERID_ProgramFiles),
          known.path(FOLDERID_ProgramFilesX86), known.path(FOLDERID_ProgramFilesX64), program_files_64(),
          known.path(FOLDERID_ProgramData)}) {
        if (is_root.is_at(system)) return ProtectedKind::system;
    }
    std::vector<std::string> profiles = listed_profiles();
    std::set<std::string> asked = {profile};
    for (const std::string& listed : profiles) {
        if (asked.insert(listed).second && is_root.is_at(listed)) return ProtectedKind::home;
    }
    // The folder of the profiles, which may hold none yet, and every folder
    // above a profile.
    asked.clear();
    if (is_root.is_at_or_above(known.path(FOLDERID_UserProfiles), asked)) return ProtectedKind::homes;
    profiles.push_back(profile);
    for (const std::string& listed : profiles) {
        if (is_root.is_at_or_above(folder_above(listed), asked)) return ProtectedKind::homes;
    }
    asked.clear();
    if (is_root.is_at_or_above(folder_above(program_path()), asked)) return ProtectedKind::program;
    return std::nullopt;
}

}  // namespace platform
