// The handle floor: the calls of a walk that reaches every directory through
// its parent's descriptor, with nothing else. Depth first, each directory
// opened relative to its parent and read whole, its subdirectories walked,
// then its files renamed into the root relative to both descriptors, under
// a counter and the file's own name. No sorting, no naming rules, no output.
//   handle_floor ROOT
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

int root_fd = -1;
unsigned long moved = 0;

bool walk(int dir_fd, bool is_root) {
    std::vector<std::string> subdirectories;
    std::vector<std::string> files;
    static char buffer[32 * 1024];  // one for all levels: a directory is read whole before the walk goes deeper
    for (;;) {
        const ssize_t got = getdents64(dir_fd, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (entry->d_type == DT_DIR) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    subdirectories.emplace_back(entry->d_name);
                }
            } else {
                files.emplace_back(entry->d_name);
            }
        }
    }
    for (const std::string& name : subdirectories) {
        const int child = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) return false;
        const bool ok = walk(child, false);
        close(child);
        if (!ok) return false;
    }
    if (is_root) return true;
    for (const std::string& name : files) {
        const std::string new_name = std::to_string(moved++) + "_" + name;
        if (renameat2(dir_fd, name.c_str(), root_fd, new_name.c_str(), RENAME_NOREPLACE) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    root_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return 1;
    return walk(root_fd, true) ? 0 : 1;
}
