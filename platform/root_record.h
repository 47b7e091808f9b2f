// What a journal records of the root a run opened, so that undo finds that
// very directory again, whatever its path leads to by then: a path to it,
// what it is, and the kind of its file system.
//
// POSIX: the path the system resolved for the open directory, no link in
// it; its device and inode; the file system's magic number, named.
// Windows: the full path (the system's rules for "..", "/" and drives); the
// volume's serial number and the folder's file ID; the file system's name.
#pragma once

#include <string>

#include "platform/directories.h"

namespace platform {

// The path of the open root `root`, named by the user as `path`, that leads
// to it now; its identity and its file system's kind. False, with the
// system's reason (or `changed` true: no path found leads to the directory
// opened, someone changed the way meanwhile), when it cannot be had.
bool read_root_record(const DirectoryState& root, const std::string& path, std::string& resolved,
                      FileIdentity& identity, std::string& kind, bool& changed);

// The path, with no link in it, of the directory at `path`; empty when it
// cannot be had. Windows: its full path.
std::string resolved_directory(const std::string& path);

// The identity of the open directory `directory`.
bool identity_of(const DirectoryState& directory, FileIdentity& identity);

// Whether the open directory is the top of its file system: a mount point
// (POSIX: its parent is on another device, or is itself), a volume's root
// (Windows).
bool is_file_system_top(const DirectoryState& directory);

// The kind of the file system `directory` is on, as read_root_record names it.
std::string file_system_kind(const DirectoryState& directory);

}  // namespace platform
