// The native calls of ntdll that the Windows files of this layer make where
// the Win32 calls take only paths: opening and renaming relative to a held
// handle. ntdll is in every process; each call is looked up there once, so
// that the program imports nothing beyond kernel32 and msvcrt.
#pragma once

#include <windows.h>
#include <winternl.h>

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

}  // namespace platform::nt
