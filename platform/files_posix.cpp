#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"

namespace platform {

struct FileState {
    int fd;
};

void FileCloser::operator()(FileState* state) const {
    close(state->fd);
    delete state;
}

File create_new_file(const std::string& path) {
    // A journal names the user's folders and files: theirs alone to read.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd < 0 ? File{} : File{new FileState{fd}};
}

namespace {

bool write_all_to(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool write_all(FileState& file, std::string_view data) { return write_all_to(file.fd, data); }

bool sync_file(FileState& file) { return fdatasync(file.fd) == 0; }

bool file_identity(const FileState& file, FileIdentity& identity) {
    struct stat status {};
    if (fstat(file.fd, &status) != 0) return false;
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
}

bool hold_file(FileState& file) { return flock(file.fd, LOCK_EX | LOCK_NB) == 0; }

bool truncate_file(FileState& file, std::uint64_t length) {
    return ftruncate(file.fd, static_cast<off_t>(length)) == 0 && lseek(file.fd, static_cast<off_t>(length), SEEK_SET) >= 0;
}

// A copy of a regular file is mapped; anything else (a pipe, as `<(...)`
// gives) is read into memory, since it cannot be.
struct MappedFileState {
    void* map = MAP_FAILED;
    std::size_t size = 0;
    std::string copy;
};

void MappedFileCloser::operator()(MappedFileState* state) const {
    if (state->map != MAP_FAILED) munmap(state->map, state->size);
    delete state;
}

namespace {

bool read_all(int fd, std::string& content) {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// A file of no name in the temporary folder, gone with its last descriptor
// and mapping: no one else can open it. -1 where none can be made.
int unnamed_file() {
#ifdef O_TMPFILE
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#else
    return -1;
#endif
}

// Copies what `from` holds, up to the `limit` it had when opened, into
// `to`, and maps the copy: its size is what was read, whatever the file
// became meanwhile (a file that keeps growing would fill the disk).
bool map_a_copy(int from, int to, std::size_t limit, MappedFileState& file) {
    char buffer[65536];
    std::size_t size = 0;
    while (size < limit) {
        const ssize_t got = read(from, buffer, std::min(sizeof buffer, limit - size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!write_all_to(to, {buffer, static_cast<std::size_t>(got)})) return false;
        size += static_cast<std::size_t>(got);
    }
    if (size == 0) return true;
    file.map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, to, 0);
    if (file.map == MAP_FAILED) return false;
    file.size = size;
    return true;
}

}  // namespace

namespace {

// The bytes of the open file `fd`, which it closes.
MappedFile snapshot_of(int fd) {
    MappedFile file{new MappedFileState{}};
    struct stat status {};
    bool ok = fstat(fd, &status) == 0;
    const int copy = ok && S_ISREG(status.st_mode) ? unnamed_file() : -1;
    // No room for a copy (a full disk, no temporary folder): the bytes are
    // held in memory instead.
    if (ok && copy < 0) {
        ok = read_all(fd, file->copy);
    } else if (ok && !map_a_copy(fd, copy, static_cast<std::size_t>(status.st_size), *file)) {
        ok = lseek(fd, 0, SEEK_SET) == 0 && read_all(fd, file->copy);
    }
    const int error = errno;
    if (copy >= 0) close(copy);
    close(fd);
    errno = error;
    return ok ? std::move(file) : MappedFile{};
}

}  // namespace

MappedFile snapshot_file(const std::string& path) {
    // Never waiting to open: a FIFO no one writes to reads as empty. A pipe
    // someone writes (`<(...)`) is read to its end once the flag is let go.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return MappedFile{};
    struct stat status {};
    // A device (/dev/zero) has no end to read to.
    if (fstat(fd, &status) == 0 && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
        close(fd);
        errno = ENODEV;
        return MappedFile{};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return snapshot_of(fd);
}

MappedFile snapshot_own_file(const std::string& path, bool& not_own) {
    not_own = false;
    // Never through a link, and never waiting: a FIFO put there opens at once.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        not_own = errno == ELOOP;
        return MappedFile{};
    }
    struct stat status {};
    const bool read = fstat(fd, &status) == 0;
    if (!read || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        const int error = errno;
        close(fd);
        not_own = read;
        errno = error;
        return MappedFile{};
    }
    // A regular file never blocks; the flag is let go for the reads.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return snapshot_of(fd);
}

std::string_view mapped_bytes(const MappedFileState& file) {
    if (file.map == MAP_FAILED) return file.copy;
    return {static_cast<const char*>(file.map), file.size};
}

void release_mapped(const MappedFileState& file, std::uint64_t from, std::uint64_t to) {
    if (file.map == MAP_FAILED) return;
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    from = (from + page - 1) / page * page;
    to = std::min<std::uint64_t>(to, file.size) / page * page;
    if (from < to) madvise(static_cast<char*>(file.map) + from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
}

}  // namespace platform
