// What the walk and undo ask of the file system, and the two answers: the
// real file system, which a run changes, and a preview's overlay on it,
// which reads the real tree as it goes and records what the run would
// change. The walk and undo make the same calls either way; which one
// answers is chosen once, at the start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "flatten/flatten.h"
#include "platform/directories.h"
#include "platform/moves.h"
#include "platform/tree_changes.h"

namespace flatten {

// Why a move was not made, as the run says it.
struct MoveRefusal {
    std::string reason;
    bool name_taken = false;  // the new name is taken: --keep-both tries the next
};

// How a directory asked for by name was had.
enum class Reached {
    opened,   // open, its handle given
    pending,  // one a preview would have made: it has no handle
    missing,  // not there
    failed,   // there, but it could not be opened; the reason is given
};

// Every entry is named as the platform layer names it: its directory's
// handle, its name there, and its path, which starts with the root's. An
// entry of a directory a preview would have made (Reached::pending) is given
// with the root's handle in place of one it does not have; its path tells.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The walk has listed `directory`, at `path`, and the files it asks
    // about in it from here on are those it listed: the directory at hand
    // until walked() says the walk is done with it. Where files move to it
    // (`files_move_here`: the root, or a level directory), a preview also
    // learns how it compares names, and which names it holds.
    virtual void listed(const std::string& path, const platform::DirectoryState& directory,
                        const DirectoryListing& listing, bool files_move_here) = 0;

    // The walk is done with the directory at `path`: nothing in it is asked
    // about again (the directory itself may be), and its parent is the
    // directory at hand again. A preview forgets what left it.
    virtual void walked(const std::string& path) = 0;

    // Whether the entry is there (a link counts as itself).
    virtual bool exists(const platform::Entry& entry) = 0;

    // Whether the entry is as the real tree shows it, nothing having moved
    // to it or from it: what it holds may be read from the real file.
    virtual bool untouched(const platform::Entry& entry) = 0;

    // Moves a file, never replacing one: see platform::move_file_no_replace,
    // whose `making_name` this passes on.
    virtual bool move_file(const platform::Entry& source, const platform::Entry& destination,
                           const platform::MakingName& making_name, MoveRefusal& refusal) = 0;

    // Takes away a file's name (what a killed run left).
    virtual bool remove_file(const platform::Entry& entry) = 0;

    // Opens the directory `entry`, never through a link.
    virtual Reached open_directory(const platform::Entry& entry, platform::Directory& handle,
                                   std::string& reason) = 0;

    // Makes the directory `entry`, never over anything.
    virtual bool make_directory(const platform::Entry& entry, std::string& reason) = 0;

    // Removes the emptied directory `entry` if it is still `identity` and
    // empty; see platform::remove_directory.
    virtual bool remove_directory(const platform::Entry& entry, const platform::FileIdentity& identity,
                                  std::string& reason) = 0;

    // Gives the directory at `path` (open as `directory`, or pending) its
    // owner, or its permission bits.
    virtual bool give_directory_owner(const platform::DirectoryState* directory, const std::string& path,
                                      const platform::DirectoryOwner& owner, std::string& reason) = 0;
    virtual bool give_directory_mode(const platform::DirectoryState* directory, const std::string& path,
                                     std::uint32_t mode, std::string& reason) = 0;
};

// The file system itself, through platform/.
std::unique_ptr<FileSystem> real_file_system();

// The real file system's answer to open_directory(), which a preview's
// gives too for a directory it has not changed.
Reached open_real_directory(const platform::Entry& entry, platform::Directory& handle, std::string& reason);

// A preview's overlay on the tree whose root's path is `root_path` (as the
// paths of entries start): see preview_file_system.h.
std::unique_ptr<FileSystem> preview_file_system(std::string root_path);

}  // namespace flatten
