// The folders come from the system's known folders, never from names
// written here: Windows may live on D:, the profiles may have moved, and
// "Program Files" has another name in other languages.
#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles_win32.h"
#include "platform/protected_roots.h"
#include "platform/wide_win32.h"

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

// The folder that holds `profile`; empty when that is a drive's top, which
// is refused on its own.
std::string folder_of_profile(const std::string& profile) {
    std::string path = profile;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    const std::size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) return "";
    const std::string folder = path.substr(0, last);
    return folder.empty() || folder.back() == ':' ? "" : folder;
}

void add(std::vector<ProtectedRoot>& roots, const std::string& path, ProtectedKind kind) {
    if (!path.empty()) roots.push_back({path, kind});
}

// What a handle is open on: its volume and its index there.
bool identity_of(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

std::vector<ProtectedRoot> protected_roots() {
    const KnownFolders known;
    std::vector<ProtectedRoot> roots;
    const std::string profile = known.path(FOLDERID_Profile);
    add(roots, profile, ProtectedKind::home);
    add(roots, known.path(FOLDERID_UserProfiles), ProtectedKind::homes);
    add(roots, folder_of_profile(profile), ProtectedKind::homes);
    add(roots, windows_folder(), ProtectedKind::system);
    add(roots, known.path(FOLDERID_Windows), ProtectedKind::system);
    add(roots, known.path(FOLDERID_ProgramFiles), ProtectedKind::system);
    add(roots, known.path(FOLDERID_ProgramFilesX86), ProtectedKind::system);
    add(roots, known.path(FOLDERID_ProgramFilesX64), ProtectedKind::system);
    add(roots, program_files_64(), ProtectedKind::system);
    add(roots, known.path(FOLDERID_ProgramData), ProtectedKind::system);
    return roots;
}

const ProtectedRoot* protected_root_of(const DirectoryState& root, const std::vector<ProtectedRoot>& roots) {
    FileIdentity opened;
    if (!identity_of(root.pin, opened)) return nullptr;
    for (const ProtectedRoot& candidate : roots) {
        std::wstring path;
        if (!extended_path(candidate.path, path)) continue;
        // A link or junction to the folder counts as the folder.
        const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) continue;
        FileIdentity named;
        const bool same = identity_of(handle, named) && named.device == opened.device && named.inode == opened.inode;
        CloseHandle(handle);
        if (same) return &candidate;
    }
    return nullptr;
}

}  // namespace platform
