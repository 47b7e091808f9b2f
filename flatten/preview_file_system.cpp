#include "flatten/preview_file_system.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "flatten/naming.h"
#include "flatten/output.h"
#include "platform/checks.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/paths.h"

namespace flatten {

namespace {

// A directory the preview would make: who it would belong to, and the
// permission bits it would take from its parent.
struct MadeDirectory {
    platform::DirectoryOwner owner{};
    std::uint32_t mode = 0;
};

class PreviewFileSystem final : public FileSystem {
public:
    explicit PreviewFileSystem(std::string root_path) : root_(std::move(root_path)) {}

    void listed(const std::string& path, const platform::DirectoryState& directory, const DirectoryListing& listing,
                bool files_move_here) override {
        const std::string probe = files_move_here || !root_listed_ ? case_probe(listing) : std::string();
        const bool first = !root_listed_;
        if (first) {
            root_listed_ = true;
            root_folds_ = platform::names_fold_case(directory, probe);
        }
        at_hand_ = key(path);
        if (!files_move_here) return;
        // A directory that lists no name a probe can be made of is taken to
        // compare names as the root does.
        fold_ = first ? root_folds_ : platform::names_fold_case(directory, probe) || (probe.empty() && root_folds_);
        // Its names, as it compares them, answer for it: a name each move
        // would take is looked up in them, not asked of the system (one
        // lookup a file is a round trip on a network share or through FUSE).
        target_ = key(path);
        target_listed_ = true;
        target_names_.clear();
        for (const auto* names : {&listing.files, &listing.subdirectories}) {
            for (const std::string& name : *names) target_names_.insert(fold_ ? platform::folded_name(name) : name);
        }
    }

    // The files that left the directory at hand, once the walk is done with
    // it, need no record: a preview's memory does not grow with the files
    // it would move out of the tree's directories.
    void walked(const std::string& path) override {
        std::string at = key(path);
        at_hand_ = parent_of(at);
        if (departed_.empty() || at != departed_from_) return;
        for (const std::string* departed : departed_) gone_.erase(std::string(*departed));
        departed_.clear();
    }

    bool exists(const platform::Entry& entry) override { return exists_at(entry, key(entry.path)); }

    bool untouched(const platform::Entry& entry) override {
        const std::string at = key(entry.path);
        return !appeared_.contains(at) && !gone_.contains(at) && !in_made(at);
    }

    bool move_file(const platform::Entry& source, const platform::Entry& destination, const platform::MakingName&,
                   MoveRefusal& refusal) override {
        refusal = {};
        const std::string from = key(source.path);
        const std::string to = key(destination.path);
        const Obstacles& obstacles = obstacles_between(source, from, destination, to);
        if (!obstacles.before_names.empty()) {
            refusal.reason = obstacles.before_names;
            return false;
        }
        if (!platform::move_within_limits(source, destination, refusal.reason)) return false;
        if (!exists_at(source, from)) {
            refusal.reason = platform::missing_error();
            return false;
        }
        // The move first opens the file (on Windows, one held open by
        // another program fails whatever the name).
        if (untouched(source) && !platform::system_lets_take(source)) {
            refusal.reason = move_failure_reason();
            return false;
        }
        if (exists_at(destination, to)) {
            refusal.name_taken = true;
            refusal.reason = name_taken;
            return false;
        }
        // A name no listing shows (on Windows, another entry's short name).
        if (!in_made(to) && !platform::system_finds_name_free(destination)) {
            refusal.name_taken = platform::last_error_is_name_taken();
            refusal.reason = move_failure_reason();
            return false;
        }
        if (!obstacles.after_names.empty()) {
            refusal.reason = obstacles.after_names;
            return false;
        }
        // Last, as the kernel asks it once it has found the name free and
        // the directories open to this user: the file's own marks, and its
        // owner where the directory lets owners alone take files out.
        if (untouched(source) && !platform::may_take_out(source, obstacles.each, refusal.reason)) {
            return false;
        }
        appeared_.erase(from);
        // Only a walk lets go of a directory (undo may come back to any).
        if (const auto [at, inserted] = gone_.insert(from); inserted && root_listed_) departed(*at);
        not_gone(to);
        appeared_.insert(to);
        return true;
    }

    bool remove_file(const platform::Entry& entry) override {
        const std::string at = key(entry.path);
        appeared_.erase(at);
        gone_.insert(at);
        return true;
    }

    Reached open_directory(const platform::Entry& entry, platform::Directory& handle, std::string& reason) override {
        const std::string at = key(entry.path);
        if (made_.contains(at)) return Reached::pending;
        if (in_made(at) || gone_.contains(at)) return Reached::missing;
        if (appeared_.contains(at)) {
            reason = "it is not a directory";
            return Reached::failed;
        }
        return open_real_directory(entry, handle, reason);
    }

    bool make_directory(const platform::Entry& entry, std::string& reason) override {
        const std::string at = key(entry.path);
        if (exists_at(entry, at)) {
            reason = "the name is taken";
            return false;
        }
        // Its parent, made by this preview too, would be this user's own.
        MadeDirectory parent;
        if (const auto found = made_.find(parent_of(at)); found != made_.end()) {
            parent = found->second;
        } else {
            if (!platform::may_remove_directory(entry, reason)) return false;
            platform::FileIdentity identity;
            platform::directory_identity(entry.directory, identity, parent.mode, parent.owner);
        }
        MadeDirectory made;
        made.owner = platform::owner_of_made_directory(parent.owner, parent.mode, made.mode);
        made_.emplace(at, made);
        not_gone(at);
        appeared_.insert(at);
        return true;
    }

    bool remove_directory(const platform::Entry& entry, const platform::FileIdentity&, std::string& reason) override {
        if (!platform::may_remove_directory(entry, reason)) return false;
        const std::string at = key(entry.path);
        appeared_.erase(at);
        gone_.insert(at);
        return true;
    }

    bool give_directory_owner(const platform::DirectoryState* directory, const std::string& path,
                              const platform::DirectoryOwner& owner, std::string& reason) override {
        const auto made = made_.find(key(path));
        platform::DirectoryOwner now;
        if (made != made_.end()) {
            now = made->second.owner;
        } else if (directory != nullptr) {
            platform::FileIdentity identity;
            std::uint32_t mode = 0;
            platform::directory_identity(*directory, identity, mode, now);
        }
        if (!platform::may_give_directory_owner(now, owner, reason)) return false;
        if (made != made_.end() && owner.known) made->second.owner = owner;
        return true;
    }

    // A directory the preview would make is this user's, to give any mode.
    bool give_directory_mode(const platform::DirectoryState* directory, const std::string& path, std::uint32_t mode,
                             std::string& reason) override {
        if (directory == nullptr || made_.contains(key(path))) return true;
        return platform::may_set_directory_mode(*directory, mode, reason);
    }

private:
    // What stands in the way of every move between two directories.
    struct Obstacles {
        std::string before_names;  // before the new name is looked at
        std::string after_names;   // once it is found free
        platform::TakeOutChecks each{};  // what may_take_out() asks of each file of the source's directory
    };

    // An entry's path below the root, as the directory compares names.
    std::string key(const std::string& path) const {
        std::string_view below = path;
        if (below.starts_with(root_)) below.remove_prefix(root_.size());
        const char separator = platform::native_style().separator;
        while (!below.empty() && below.front() == separator) below.remove_prefix(1);
        return fold_ ? platform::folded_name(below) : std::string(below);
    }

    // Keeps the departures from one directory in a row, which walked()
    // forgets.
    void departed(const std::string& at) {
        std::string from_directory = parent_of(at);
        if (from_directory != departed_from_) {
            departed_.clear();
            departed_from_ = std::move(from_directory);
        }
        departed_.push_back(&at);
    }

    // An entry there again: a departure walked() would forget is kept as
    // is, so that nothing it points to goes.
    void not_gone(const std::string& at) {
        if (!departed_.empty() && parent_of(at) == departed_from_) departed_.clear();
        gone_.erase(at);
    }

    static std::string parent_of(std::string_view at) {
        const std::size_t last = at.rfind(platform::native_style().separator);
        return std::string(last == std::string_view::npos ? std::string_view() : at.substr(0, last));
    }

    // Whether the entry `at` is in a directory this preview would make.
    bool in_made(const std::string& at) const { return !made_.empty() && made_.contains(parent_of(at)); }

    bool exists_at(const platform::Entry& entry, const std::string& at) const {
        if (appeared_.contains(at)) return true;
        if (gone_.contains(at) || in_made(at)) return false;
        const std::size_t last = at.rfind(platform::native_style().separator);
        const std::string_view directory = std::string_view(at).substr(0, last == std::string::npos ? 0 : last);
        if (target_listed_ && directory == target_) {
            return target_names_.contains(at.substr(last == std::string::npos ? 0 : last + 1));
        }
        // A file of the directory at hand is one the walk listed there.
        if (root_listed_ && directory == at_hand_) return true;
        return platform::entry_exists(entry);
    }

    // Asked once for each pair of directories in a row: the walk moves a
    // directory's files one after another.
    const Obstacles& obstacles_between(const platform::Entry& source, const std::string& from,
                                       const platform::Entry& destination, const std::string& to) {
        std::string from_directory = parent_of(from);
        std::string to_directory = parent_of(to);
        if (asked_ && from_directory == from_directory_ && to_directory == to_directory_) return obstacles_;
        asked_ = true;
        obstacles_ = {};
        from_directory_ = std::move(from_directory);
        to_directory_ = std::move(to_directory);
        // A directory the preview would make is this user's own, on the
        // mount of its parent: only the real one is asked about.
        const platform::DirectoryState* one = in_made(from) ? nullptr : &source.directory;
        const platform::DirectoryState* other = in_made(to) ? nullptr : &destination.directory;
        if (one == nullptr && other == nullptr) return obstacles_;
        std::string reason;
        bool after_names = false;
        platform::TakeOutChecks each;
        if (!platform::may_move_between(one != nullptr ? *one : *other, other != nullptr ? *other : *one, reason,
                                        after_names, each)) {
            (after_names ? obstacles_.after_names : obstacles_.before_names) = reason;
        }
        // A directory the preview would make holds nothing marked, and is
        // this user's.
        if (one != nullptr) obstacles_.each = each;
        return obstacles_;
    }

    std::string root_;
    bool root_listed_ = false;
    bool root_folds_ = false;
    bool fold_ = false;
    // The directory files move to, and the names its listing holds.
    // The directory the walk has listed and is not done with, deepest.
    std::string at_hand_{};
    bool target_listed_ = false;
    std::string target_{};
    std::unordered_set<std::string> target_names_{};
    // By path below the root: what is there now that the real tree does not
    // show, and what is gone that it still shows.
    std::unordered_set<std::string> appeared_{};
    std::unordered_set<std::string> gone_{};
    std::unordered_map<std::string, MadeDirectory> made_{};
    std::string departed_from_{};
    std::vector<const std::string*> departed_{};  // keys of gone_, which stay put
    bool asked_ = false;
    std::string from_directory_{};
    std::string to_directory_{};
    Obstacles obstacles_{};
};

}  // namespace

std::unique_ptr<FileSystem> preview_file_system(std::string root_path) {
    return std::make_unique<PreviewFileSystem>(std::move(root_path));
}

}  // namespace flatten
