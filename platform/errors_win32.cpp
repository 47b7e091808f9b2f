/*
 * Turns GetLastError into the phrases and kinds that errors.h describes. The program's own codes
 * get fixed wording, and any other code gets the system's message with its closing dot, space and
 * line end trimmed.
 */
#include <windows.h>

#include <string>

#include "platform/errors.h"
#include "platform/errors_win32.h"

namespace platform {

std::string last_error() {
    const DWORD error = GetLastError();
    // The program's own codes are matched first, and every other code falls through to
    // FormatMessage.
    switch (error) {
        case error_not_a_disk_file: return "it is a device, a pipe or a console, not a file on a disk";
        case error_name_read_otherwise: return "Windows programs would read the new name without its final dot or space";
        case error_name_is_device: return "Windows programs would read the new name as a device (NUL, CON, COM1, ...)";
        case error_name_unreadable:
            return "Wine shows its name with U+FFFD for bytes that are not UTF-8, not as the file's own name";
        case error_found_by_another_name: return "the file found there has another name (this one is its short name)";
        case error_link_followed: return "the system opened what the link leads to, not the link";
        default: break;
    }
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    // When FormatMessage gives no text, the number alone is used, as in "error 5".
    std::string reason = length == 0 ? "error " + std::to_string(error) : std::string(text, length);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, which LocalFree must
    // release.
    if (text != nullptr) LocalFree(text);
    // The system's text ends its sentence and its line.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

std::string missing_error() {
    // This overwrites the thread's last error, so the phrase comes through the same path as a real
    // failure.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return last_error();
}

bool last_error_is_missing() {
    const DWORD error = GetLastError();
    // A missing folder along the path counts as a missing name too.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool last_error_is_name_taken() {
    const DWORD error = GetLastError();
    // Different calls report an existing destination with either code.
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

}  // namespace platform
