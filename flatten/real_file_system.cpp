// The file system itself: each question answered by the platform layer,
// each change made.
#include <memory>
#include <string>

#include "flatten/file_system.h"
#include "flatten/output.h"
#include "platform/errors.h"

namespace flatten {

namespace {

// Implements FileSystem by handing each call straight to the platform layer. The hooks listed and
// walked do nothing here, and untouched always answers true, so every entry is treated as the real
// one.
class RealFileSystem final : public FileSystem {
public:
    void listed(const std::string&, const platform::DirectoryState&, const DirectoryListing&, bool) override {}

    void walked(const std::string&) override {}

    bool exists(const platform::Entry& entry) override { return platform::entry_exists(entry); }

    bool untouched(const platform::Entry&) override { return true; }

    bool move_file(const platform::Entry& source, const platform::Entry& destination,
                   const platform::MakingName& making_name, MoveRefusal& refusal) override {
        // Both refusal fields are filled straight after the failed move, while the error it left
        // is still the last one. name_taken tells a taken destination apart from other failures.
        if (platform::move_file_no_replace(source, destination, making_name)) return true;
        refusal.name_taken = platform::last_error_is_name_taken();
        refusal.reason = move_failure_reason();
        return false;
    }

    bool remove_file(const platform::Entry& entry) override { return platform::remove_file_name(entry); }

    Reached open_directory(const platform::Entry& entry, platform::Directory& handle, std::string& reason) override {
        // Opens the directory the same way as the free open_real_directory below.
        return open_real_directory(entry, handle, reason);
    }

    bool make_directory(const platform::Entry& entry, std::string& reason) override {
        if (platform::make_directory(entry)) return true;
        reason = platform::last_error();
        return false;
    }

    bool remove_directory(const platform::Entry& entry, const platform::FileIdentity& identity,
                          std::string& reason) override {
        if (platform::remove_directory(entry, identity)) return true;
        reason = platform::last_error();
        // Whatever the system's reason, a directory could not go while it
        // held what appeared in it meanwhile: that is the reason to give.
        const platform::Directory again = platform::open_subdirectory(entry);
        // The second open is made through the same parent entry. lists_anything answers false when
        // the directory cannot be listed, so the system's reason is kept in that case.
        if (again && lists_anything(*again, entry.path)) reason = "it holds something that appeared during the run";
        return false;
    }

    bool give_directory_owner(const platform::DirectoryState* directory, const std::string&,
                              const platform::DirectoryOwner& owner, std::string& reason) override {
        if (platform::set_directory_owner(*directory, owner)) return true;
        reason = platform::last_error();
        return false;
    }

    bool give_directory_mode(const platform::DirectoryState* directory, const std::string&, std::uint32_t mode,
                             std::string& reason) override {
        if (platform::set_directory_mode(*directory, mode)) return true;
        reason = platform::last_error();
        return false;
    }
};

}  // namespace

// Each call returns a new instance, owned by the caller.
std::unique_ptr<FileSystem> real_file_system() { return std::make_unique<RealFileSystem>(); }

// Gives one of three answers: opened with a handle, missing when the error says the name is not
// there, or failed. reason is set only on failure and is left as it was for missing. This function
// never answers pending.
Reached open_real_directory(const platform::Entry& entry, platform::Directory& handle, std::string& reason) {
    handle = platform::open_subdirectory(entry);
    if (handle) return Reached::opened;
    if (platform::last_error_is_missing()) return Reached::missing;
    reason = platform::last_error();
    return Reached::failed;
}

}  // namespace flatten
