// The journal's file: made new, written, brought to the disk, and read back
// by mapping it into memory.
//
// POSIX: descriptors, mmap, fdatasync. Windows: handles, a file mapping,
// FlushFileBuffers, the path behind "\\?\" so that any name and length works.
// On both, what is not a regular file on a disk (a pipe) is read into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/directories.h"

namespace platform {

// A file written by the program (a journal); closed when the handle goes.
struct FileState;
struct FileCloser {
    void operator()(FileState* state) const;
};
using File = std::unique_ptr<FileState, FileCloser>;

// Creates a new file, in binary mode; fails rather than open or replace a
// file that already exists. Returns an empty handle on failure.
File create_new_file(const std::string& path);

// Writes all of `data` to the file: it has reached the system when this
// returns true.
bool write_all(FileState& file, std::string_view data);

// Brings what was written to the file to stable storage.
bool sync_file(FileState& file);

// What the file is (see directories.h), so that the walk can tell it when it
// meets it. False when the system cannot say.
bool file_identity(const FileState& file, FileIdentity& identity);

// Holds the file while it is open, so that another run that would remove
// it (the oldest journals go) leaves it. On Windows the handle itself,
// which shares nothing, holds it.
bool hold_file(FileState& file);

// Cuts the file back to its first `length` bytes: what a write that failed
// half-way left after them goes.
bool truncate_file(FileState& file, std::uint64_t length);

// A file read by mapping it into memory: its pages are read as they are
// touched and let go again, so a large journal costs little memory.
struct MappedFileState;
struct MappedFileCloser {
    void operator()(MappedFileState* state) const;
};
using MappedFile = std::unique_ptr<MappedFileState, MappedFileCloser>;

// The file at `path` as it is now, for bytes that are checked once and then
// acted on: whatever becomes of the file meanwhile (changed, cut short) the
// bytes read stay those checked. POSIX: a copy in a temporary file of no
// name, which no one else can open, mapped (in memory where there is no
// room for one). Windows: the file itself, mapped, which no one may write
// while it is held. Returns an empty handle on failure.
MappedFile snapshot_file(const std::string& path);

// The same, for a journal of the journal folder, whose name anyone who
// could write there may have given to anything: only a regular file of
// this user's, opened without following a link and without waiting (a
// FIFO). Empty, with `not_own` true, for anything else; with the system's
// reason, when it cannot be read. Windows: a file on a disk, not a link.
MappedFile snapshot_own_file(const std::string& path, bool& not_own);

// The bytes of a mapped file (empty for an empty file).
std::string_view mapped_bytes(const MappedFileState& file);

// Lets go of the pages of a mapped file that lie wholly between the offsets
// `from` and `to`: read again, they come back from the file. The program's
// memory then holds only what it still reads.
void release_mapped(const MappedFileState& file, std::uint64_t from, std::uint64_t to);

}  // namespace platform
