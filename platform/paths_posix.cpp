/*
 * Implements the path rules for POSIX. full_path puts the working directory in front of a relative
 * path and resolves nothing. full_root_path calls realpath only when some component is exactly
 * "..". The two checks stat the path: one follows a link, the other does not.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace platform {

const PathStyle& native_style() { return posix_style; }

std::string full_path(const std::string& path) {
    if (path.starts_with('/')) return path;
    // Not resolved any further: a link named by the user stays as named.
    std::string directory(4096, '\0');
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles from 4096
    // until the path fits; any other failure gives an empty result.
    while (getcwd(directory.data(), directory.size()) == nullptr) {
        if (errno != ERANGE) return "";
        directory.resize(directory.size() * 2);
    }
    directory.resize(std::strlen(directory.c_str()));
    if (!directory.ends_with('/')) directory += '/';
    return directory + path;
}

std::string full_root_path(const std::string& path) {
    bool goes_up = false;
    // The bound includes path.size() so the last component is checked too: for "a/..", the second
    // pass takes start 2 and finds "..".
    for (std::size_t start = 0; start <= path.size() && !goes_up;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        goes_up = std::string_view(path).substr(start, end - start) == "..";
        start = end + 1;
    }
    if (goes_up) {
        // Where it cannot be resolved (gone, or longer than PATH_MAX), it
        // stays as named.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    }
    return full_path(path);
}

bool is_directory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool name_is_taken(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

}  // namespace platform
