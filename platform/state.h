// The folder where this user's runs keep their journals, and the few things
// done there: made, listed, a journal held while its run writes it, marked
// taken back, and the oldest removed.
//
// POSIX: $XDG_STATE_HOME, else ~/.local/state; flock holds a journal.
// Windows: %LOCALAPPDATA%; a journal is held by its own unshared handle.
#pragma once

#include <string>
#include <vector>

#include "platform/directories.h"

namespace platform {

// The folder where this user's programs keep what they leave for later
// (not the journal folder itself: the caller adds its own name). Empty,
// with `reason` said, when the environment names none. `checked_from` is
// the folder the user named for it ($XDG_STATE_HOME, or the home): from
// there down, every folder must be the user's alone (untrusted_folders).
std::string user_state_folder(std::string& reason, std::string& checked_from);

// Why the folders from `from` down to `path` may be steered by someone
// else, in words; empty when they are this user's alone. Each of them that
// is there must be this user's own and no one else's to write in (as ssh
// asks of a home), `path` itself no one else's to open at all; where `from`
// is not there yet, the nearest folder above it too. Windows: access lists
// are not read (the profile's folders are the user's alone unless someone
// changed them), so it is always empty.
std::string untrusted_folders(const std::string& from, const std::string& path);

// Where the journal folder is, as the help says it: "~/.local/state/flatten".
const char* journal_folder_described();

// Makes `path` and each missing folder above it, readable by this user
// alone: journals name the user's folders and files.
bool make_private_folders(const std::string& path);

// Whether make_private_folders(path), and then a new file in the folder,
// would succeed, asked without making anything: what a preview foresees of
// the journal folder. False, with the system's last error set as the making
// would, where a file stands in a folder's place or (POSIX) this user may
// not write where the first missing folder, or the file, is to be made.
// Windows: access lists are not read; a file in the way is all it sees.
bool could_make_private_folders(const std::string& path);

// The names of the entries of the folder `path`; false when it cannot be
// read.
bool list_folder(const std::string& path, std::vector<std::string>& names);

// Removes the file at `path`, unless a run holds it (hold_file). False, with the
// system's reason, when it stays.
bool remove_unless_held(const std::string& path);

// Whether a run holds the file at `path` (hold_file) now: a journal still
// being written. (Windows: its handle lets no one else open it at all.)
bool is_held(const std::string& path);

// Gives the file at `from` the path `to`, never replacing a file there.
bool rename_no_replace(const std::string& from, const std::string& to);

// What the directory at `path` is, followed through links as the walk
// opens a root. False when it cannot be opened.
bool directory_identity(const std::string& path, FileIdentity& identity);

}  // namespace platform
