// The native calls of ntdll that the Windows files of this layer make where
// the Win32 calls take only paths: opening and renaming relative to a held
// handle. ntdll is in every process; each call is looked up there once, so
// that the program imports nothing beyond kernel32 and msvcrt.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string_view>

namespace platform::nt {

// ntdll's function `name`, of the type `Function` (as winternl.h declares
// it); null where this Windows lacks it.
template <typename Function>
Function* function(const char* name) {
    static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Through the generic function pointer type, which any other converts to.
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)));
}

// The system's status of a native call, made the thread's last error, so
// that it is said like a Win32 call's; false unless it succeeded.
inline bool succeeded(NTSTATUS status) {
    if (status >= 0) return true;
    static auto* const to_error = function<decltype(RtlNtStatusToDosError)>("RtlNtStatusToDosError");
    SetLastError(to_error != nullptr ? to_error(status) : ERROR_GEN_FAILURE);
    return false;
}

// Opens `name` in the directory that `directory` holds, the name looked up
// there and nowhere else (NtCreateFile with a RootDirectory): no path is
// resolved again, so a folder above that was renamed, or swapped for a
// link, changes nothing. Names compare as Win32 compares them. Null, with
// the last error set, on failure; `result`, when given, gets the system's
// own status, which tells apart failures that one Win32 error lumps together.
inline HANDLE open_relative(HANDLE directory, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG options,
                            ULONG disposition = FILE_OPEN, NTSTATUS* result = nullptr) {
    static auto* const create_file = function<decltype(NtCreateFile)>("NtCreateFile");
    if (create_file == nullptr || name.size() * sizeof(WCHAR) > 0xFFFE) {
        SetLastError(create_file == nullptr ? ERROR_CALL_NOT_IMPLEMENTED : ERROR_FILENAME_EXCED_RANGE);
        if (result != nullptr) *result = static_cast<NTSTATUS>(0xC0000001);  // STATUS_UNSUCCESSFUL
        return nullptr;
    }
    UNICODE_STRING unicode_name;
    unicode_name.Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    unicode_name.MaximumLength = unicode_name.Length;
    unicode_name.Buffer = const_cast<PWSTR>(name.data());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode_name, OBJ_CASE_INSENSITIVE, directory, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE opened = nullptr;
    const NTSTATUS outcome = create_file(&opened, access, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                         disposition, options, nullptr, 0);
    if (result != nullptr) *result = outcome;
    return succeeded(outcome) ? opened : nullptr;
}

// Whether the program runs under Wine, whose ntdll alone has this function.
// Asked only where Wine shows a Linux file system otherwise than Windows
// would show its own.
inline bool under_wine() {
    static const bool wine = function<void()>("wine_get_version") != nullptr;
    return wine;
}

}  // namespace platform::nt
