// The journal of a run: a record of the root, of every move and of every
// directory removed, written ahead of what it records so that a run stopped
// at any moment can be taken back. Pure: building and reading its bytes
// touches no file system.
//
// The file is a sequence of fields, each ended by a NUL byte (a name may hold
// any other byte, newlines too):
//   "flatten journal 7"  what the file is, and the version of its layout
//   ROOT                 the root, as a full path (on POSIX, with no link in
//                        it: where the directory the run opened was)
//   DEVICE INODE         what that directory is (decimal): on Windows, the
//                        volume's serial number and the folder's file ID
//   KIND                 the kind of its file system ("ext4", "vfat",
//                        "fuse", "NTFS"...; a hexadecimal number where the
//                        system gives no name)
// then records, in the order written:
//   SOURCE DESTINATION   a move, written before it is made. SOURCE is where
//                        the file was: its path below the root, the names of
//                        its directories and its own joined by the separator
//                        of the system that made the journal; DESTINATION its
//                        new path below the root: a single name in the root,
//                        or (--keep-levels) in a directory above its source,
//                        that directory's path, the separator and the name
//   "" COUNT             the last COUNT moves written (decimal) were not
//                        made: a move failed, or the run stopped, there
//   "" "as" COUNT DESTINATION
//                        the COUNT-th last move written goes to DESTINATION
//                        instead (--keep-both: its new name was taken), in
//                        the same directory; written before that move is tried
//   "" "remove" PATH MODE OWNER GROUP
//                        an emptied directory is about to be removed (it may
//                        still be there: something appeared in it): PATH
//                        below the root, as a SOURCE is; MODE its permission
//                        bits in octal (on Windows, its attributes); OWNER
//                        and GROUP the numbers of its owner and group in
//                        decimal, "-" where the system has none to give back
//                        (Windows)
//   "" "reserved" NAME MARK
//                        the new path NAME is about to be reserved (created,
//                        holding the bytes MARK, to rename the file over it):
//                        undo of a run killed before the rename removes the
//                        file there only if it holds MARK, which survives
//                        what a device and inode number may not (a FUSE
//                        file system mounted again); MARK is 32 lowercase
//                        hexadecimal digits
//   "" "linked" NAME NAMES
//                        the new path NAME is about to be made as a hard
//                        link to the file, whose old name is removed next;
//                        NAMES is how many names the file has before it
//                        (decimal): undo of a run killed in between removes
//                        that second name if it is the very file of the
//                        first and the file has one name more than NAMES
//   "" "kept"            the directory of the last "remove" was not removed
//                        after all (something appeared in it, or the system
//                        refused): undo leaves it as it is
//   "" "end"             the run ended here: every move above that no record
//                        denies was made
// Only a run killed outright leaves no "end": the moves written after its
// last record of two empty-led fields may or may not have been made. A kill
// or a full disk in the middle of a write can leave its last record cut
// short: no move follows a write that did not complete, so every whole
// record before the cut still holds.
// Layout 6 (flatten 1.9.0) has no DEVICE, INODE or KIND, and its ROOT may
// hold links: undo finds its root by the path alone.
// Layout 5 (flatten 1.6.0 to 1.8.0) writes "remove" without OWNER and GROUP,
// "reserved" as NAME DEVICE INODE (the reservation's device and inode,
// written once it is made) and "linked" as NAME alone, once the link is made;
// layout 4 (flatten 1.5.0) has no "as", and every DESTINATION and NAME is a
// single name in the root; layout 3 (flatten 1.4.0) has no "reserved",
// "linked" or "kept"; layout 2 (flatten 1.2.0) has no removals either;
// layout 1 (flatten 1.1.0) has moves only, and no move's fate is known.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/tree_changes.h"

namespace flatten {

inline constexpr std::string_view journal_magic = "flatten journal 7";

// What the root a run opened is: undo finds it again by what it is, not by
// where its path leads now.
struct RootRecord {
    bool known = false;  // false in a journal older than layout 7
    platform::FileIdentity identity{};
    std::string kind;
};

// The fields that start a journal: what the file is, the root and what it is.
std::string journal_header(std::string_view root, const platform::FileIdentity& identity, std::string_view kind);

// Appends the two fields of one move to `batch`.
void append_journal_move(std::string& batch, std::string_view source, std::string_view destination);

// The record that the last `count` moves written were not made.
std::string journal_not_made(std::size_t count);

// The record that the `count`-th last move written goes to `destination`
// (below the root) instead.
std::string journal_as(std::size_t count, std::string_view destination);

// The record that the directory `path` (below the root), with permission
// bits (or attributes) `mode` and owned by `owner`, is about to be removed.
std::string journal_removal(std::string_view path, std::uint32_t mode, const platform::DirectoryOwner& owner);

// The record that the new name `name` is about to be reserved, holding
// `mark`.
std::string journal_reserved(std::string_view name, std::string_view mark);

// The record that the new name `name` is about to be made as a second name
// of its file, which has `names_before` names before it.
std::string journal_linked(std::string_view name, std::uint64_t names_before);

// The record that the directory of the last removal written stays.
std::string journal_kept();

// The record that the run ended.
std::string journal_end();

// What became of a move written ahead.
enum class Fate {
    made,
    not_made,
    unknown,  // written last by a run that was killed, or by a journal of layout 1
};

// A move, found by its offset in the journal's bytes: a few bytes each, since
// a journal may hold millions. Its names are read from the bytes when needed.
struct JournalMove {
    std::uint64_t at = 0;  // where its SOURCE field starts; DESTINATION follows
    Fate fate = Fate::unknown;
    // When an "as" record gave it another destination: 1 + its index in
    // the journal's `destinations_as`; 0 when none did.
    std::uint32_t as = 0;
};

// A directory the run removed (or was about to), found the same way.
struct JournalRemoval {
    std::uint64_t at = 0;  // where its PATH field starts
    std::uint32_t mode = 0;
    bool kept = false;  // its removal did not happen after all
    platform::DirectoryOwner owner{};  // unknown before layout 6
};

// A journal read: an index over its bytes, which the caller keeps.
struct Journal {
    std::string_view bytes;
    std::string root;
    RootRecord root_record{};
    // A deque: it grows a block at a time, never to twice what it holds.
    std::deque<JournalMove> moves;        // in the order made
    std::deque<JournalRemoval> removals;  // in the order removed: children before parents
    // Where the DESTINATION field of each "as" record starts.
    std::deque<std::uint64_t> destinations_as;
    // The last reservation the run made, or was about to make, if any: the
    // offset of its NAME field, and what the file is known by: the offset
    // of the MARK it holds (layout 6), or (layout 4 and 5, written once it
    // was made) its device and inode. A file under a new name is the run's
    // own only if it is that very file.
    bool reserved = false;
    std::uint64_t reserved_at = 0;
    bool reserved_by_mark = false;
    std::uint64_t reserved_mark_at = 0;
    std::uint64_t reserved_device = 0;
    std::uint64_t reserved_inode = 0;
    // The last second name the run made (or, from layout 6, was about to
    // make) by a hard link, if any: the offset of its NAME field.
    // How many names the file had before it (layout 6); 0 where unknown.
    bool linked = false;
    std::uint64_t linked_at = 0;
    std::uint64_t linked_names_before = 0;
    // Its last record is cut short (a kill, a full disk): what came before
    // is read, the cut record is not.
    bool cut = false;
};

// The field that starts at `at`: a SOURCE or a PATH.
std::string_view journal_field(const Journal& journal, std::uint64_t at);

// The two names of a move.
std::string_view move_source(const Journal& journal, const JournalMove& move);
std::string_view move_destination(const Journal& journal, const JournalMove& move);

// Reads a journal from `bytes`, which must outlive what is returned. When
// the bytes are not one, or are corrupt, returns nothing and says why in
// `error`: every record is checked before anything can be moved back. A
// last record cut short is not corrupt: the journal is read up to it, and
// marked cut. `read_up_to`, when given, is told every 256 KiB or so how far the bytes
// have been read, so that a caller may let go of what lies before.
std::optional<Journal> parse_journal(std::string_view bytes, std::string& error,
                                     const platform::PathStyle& style = platform::native_style(),
                                     const std::function<void(std::size_t)>& read_up_to = {});

}  // namespace flatten
