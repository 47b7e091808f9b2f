// What an open directory is on POSIX, shared by the POSIX files of this
// layer: its descriptor, through which everything below it is reached.
#pragma once

#include "platform/directories.h"

namespace platform {

struct DirectoryState {
    int fd;
};

}  // namespace platform
