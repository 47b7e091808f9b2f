/*
 * Reads a directory into a DirectoryListing: its files, its subdirectories (noting which are
 * links), and which file, if any, is the journal. "." and ".." are dropped. scan_directory empties
 * the listing, fills it through read_listing, then sorts both name lists; on any failure it
 * empties the listing again and reports the error. lists_anything only asks whether the directory
 * holds at least one real entry.
 */
#include "flatten/flatten.h"
#include "flatten/naming.h"
#include "flatten/output.h"
#include "platform/directories.h"
#include "platform/errors.h"

namespace flatten {

namespace {

bool is_dot_entry(const std::string& name) { return name == "." || name == ".."; }

bool read_listing(const platform::Directory& directory, const std::string& pattern, DirectoryListing& listing,
                  std::string& reason, const platform::FileIdentity* journal) {
    // A missing handle fails without changing reason, so scan_directory reports the
    // unopened_reason it passed in.
    if (!directory) return false;
    const platform::Enumeration enumeration = platform::open_enumeration(*directory, pattern);
    if (!enumeration) {
        reason = platform::last_error();
        return false;
    }
    platform::DirectoryEntry entry;
    // The loop leaves only through end, which succeeds, or failed.
    for (;;) {
        switch (platform::next_entry(*enumeration, entry)) {
            case platform::Fetch::end:
                return true;
            case platform::Fetch::failed:
                // The rest of the directory is unknown; moving what was seen
                // would report success with files left behind.
                reason = platform::last_error();
                return false;
            case platform::Fetch::entry:
                if (!entry.is_directory) {
                    // Its number first: the journal is looked at only when
                    // that matches.
                    if (journal != nullptr && entry.inode == journal->inode &&
                        platform::is_file({*directory, entry.name, entry.name}, *journal)) {
                        listing.journal_name = entry.name;
                    }
                    // The journal's own file still goes into files; journal_name only marks which
                    // one it is.
                    listing.files.push_back(std::move(entry.name));
                } else if (!is_dot_entry(entry.name)) {
                    // A link to a directory lands in both subdirectories and directory_links, so
                    // callers tell the two apart by checking the set.
                    if (entry.is_directory_link) listing.directory_links.insert(entry.name);
                    listing.subdirectories.push_back(std::move(entry.name));
                }
                break;
        }
    }
}

}  // namespace

bool lists_anything(const platform::DirectoryState& directory, const std::string& dir_path) {
    const platform::Enumeration enumeration = platform::open_enumeration(directory, search_pattern(dir_path));
    // A directory whose listing cannot be opened counts as empty.
    if (!enumeration) return false;
    platform::DirectoryEntry entry;
    // A failed fetch ends the loop just as the end does, so an error before any real entry answers
    // false.
    while (platform::next_entry(*enumeration, entry) == platform::Fetch::entry) {
        if (!is_dot_entry(entry.name)) return true;
    }
    return false;
}

bool scan_directory(const platform::Directory& directory, const std::string& dir_path, DirectoryListing& listing,
                    std::string_view unopened_reason, const platform::FileIdentity* journal) {
    listing = DirectoryListing{};
    const std::string pattern = search_pattern(dir_path);
    std::string reason(unopened_reason);
    if (!read_listing(directory, pattern, listing, reason, journal)) {
        // Emptied again so that a partly read listing is never used.
        listing = DirectoryListing{};
        print_message("ERROR scanning for " + shown(pattern) + "\n");
        say("cannot list ", said(dir_path), ": ", reason);
        return false;
    }
    // Sorting here makes the order independent of the order the enumeration returned.
    sort_names(listing.subdirectories);
    sort_names(listing.files);
    return true;
}

}  // namespace flatten
