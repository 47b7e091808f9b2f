/*
 * Reads errno for each answer, so it must be asked before another call resets it.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors.h"

namespace platform {

std::string last_error() { return std::strerror(errno); }

std::string missing_error() { return std::strerror(ENOENT); }

bool last_error_is_missing() { return errno == ENOENT; }

// A rename onto a non-empty directory may report either code.
bool last_error_is_name_taken() { return errno == EEXIST || errno == ENOTEMPTY; }

}  // namespace platform
