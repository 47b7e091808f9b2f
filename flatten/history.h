// The user's journal folder: every run a person starts keeps its journal
// there, so that a slip can be taken back (--undo-last) and the runs looked
// over (--history). It keeps the newest runs' journals and removes the
// oldest, never one that a run still writes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flatten/journal.h"
#include "flatten/journal_names.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace flatten {

// The folder, below the user's state folder; empty, with `reason`, when
// the environment names none.
std::string journal_folder(std::string& reason);

// Whether the identity of a directory on a file system of kind `kind` (as
// a journal records it) lasts: the same directory keeps it across mounts,
// renames and the dropping of caches, and no other directory of the file
// system has it meanwhile. FAT, exFAT, FUSE and network shares may give a
// directory another one (a FUSE driver numbers what it looks up anew once
// its cache is dropped); kinds not known are taken as such.
bool identity_lasts(std::string_view kind);

// Why the folder may be steered by another user, in words: a folder on the
// way to it (from $XDG_STATE_HOME, or the home, down) that is not this
// user's alone. Empty when only this user controls it: the only folder
// whose journals undo acts on.
std::string journal_folder_distrust(const std::string& folder);

// Makes the folder (and those above it) if it is missing, and only while
// it is this user's alone: false, with `reason` said, when it cannot be
// made or used.
bool make_journal_folder(const std::string& folder, std::string& reason);

// Whether make_journal_folder() and a journal in the folder would succeed,
// asked without making anything: false, with `reason`, where the making
// would fail.
bool could_keep_journals_in(const std::string& folder, std::string& reason);

// A new journal for a run on the root named `root_name`, started now, made
// in `folder`: its path is set, and the system's reason is left on failure.
platform::File create_kept_journal(const std::string& folder, std::string_view root_name, std::string& path);

// Removes the oldest journals beyond the folder's bound: never the one
// named `own`, nor one that another run holds.
void trim_journal_folder(const std::string& folder, std::string_view own);

// The journals in the folder, newest first, with what their names say.
struct KeptJournal {
    std::string path;
    JournalName name;
};
bool kept_journals(const std::string& folder, std::vector<KeptJournal>& journals);

// A journal of the folder, read: anything else put under a journal's name
// (a link, a FIFO, another user's file) is not read, and says so.
struct KeptRun {
    KeptJournal kept;
    platform::MappedFile content;     // the bytes read, which `journal` indexes
    std::optional<Journal> journal;   // nothing when it could not be read
    std::string error;                // why not
    bool not_a_journal = false;       // no regular file of this user's: passed over
    bool held = false;                // a run still writes it
};

// Reads the journal `kept` of the folder, as undo takes it: a copy of its
// bytes as they are now.
KeptRun read_kept_run(KeptJournal kept);

// What --undo-last asks of the system to choose a run, so that a table of
// cases can answer without a disk.
class RunFinder {
public:
    virtual ~RunFinder() = default;
    // What the directory at `path` is now, a link followed; nothing when
    // there is none.
    virtual std::optional<platform::FileIdentity> identity_at(const std::string& path) = 0;
    // Whether the directory named holds every file the run moved, under its
    // new name.
    virtual bool holds_every_move(const Journal& journal) = 0;
    // Whether the directory named is the top of its file system (a mount
    // point): its identity (inode 2 on ext4, 1 on FAT) may be another
    // card's top, mounted since under the same device number.
    virtual bool is_file_system_top() = 0;
};

// The one --undo-last takes back, or why none.
struct RunChoice {
    enum class Outcome {
        chosen,   // `chosen`; into the directory named when `moved`
        none,     // no run to take back; `moved_away`: some run's root is gone from its place
        several,  // `candidates` each moved there, as far as can be told
        blocked,  // `chosen` stands in the way: it cannot be read, or a run still writes it
        later,    // `chosen`, a later run, moved or removed what is in the root: it goes first
    };
    Outcome outcome = Outcome::none;
    std::size_t chosen = 0;
    bool moved = false;
    bool moved_away = false;
    std::vector<std::size_t> candidates;
};

// Chooses among `runs` (newest first) the run --undo-last takes back.
// Without a directory (`directory` empty): the newest not taken back. With
// one: the newest whose root is that directory by identity (the one the
// journal recorded; for a journal older than that record, where its root's
// path leads now). The top of a file system is its run's root by identity
// only where the journal's path still leads to it: another card's top may
// have the same. Only when there is none, the runs whose root is no longer
// where their journal recorded it and whose every moved file is in the
// directory under its new name: exactly one is taken back there (or the
// newest, where all of them were on one root). A root whose identity
// lasts (ext4, btrfs, xfs, NTFS...) is moved there only from another file
// system: a directory of the same file system with another identity is
// another directory, whatever names it holds. A run on a directory named is
// not taken back while a later run not taken back moved or removed
// something in it: that run is named instead. A
// journal that cannot be read stops the choice where it stands (the runs
// before it may depend on it); one a run still writes stops only the undo
// of that run.
RunChoice choose_run(const std::vector<KeptRun>& runs, const std::optional<platform::FileIdentity>& directory,
                     RunFinder& finder);

// The finder of the real system, asking about the open directory
// `directory` (named `path`), or about no directory.
std::unique_ptr<RunFinder> system_run_finder(const platform::DirectoryState* directory, std::string path);

// The newest run not taken back that removed the directory whose full path
// is `full_path` (its root, the separator, a removal's path); nothing when
// none did.
std::optional<std::size_t> run_that_removed(const std::vector<KeptRun>& runs, std::string_view full_path);

// Whether the journal at `path` lies in the folder.
bool in_journal_folder(const std::string& path, const std::string& folder);

// Marks the journal at `path` as taken back, by its name; false, with the
// system's reason left, when it cannot.
bool mark_taken_back(const std::string& path, std::string& marked);

// Whether a journal holds anything to take back: a move made (or perhaps
// made) or a directory removed.
bool holds_a_change(const Journal& journal);

// When the run of a journal named with `stamp` started, in local time, for
// people: "2026-12-13 09:40:05".
std::string local_time(std::string_view stamp);

// One line of --history: when, the root, files moved, taken back or not,
// the journal's path, separated by tabs. `journal` is null when the file
// could not be read, and `error` says why.
std::string history_line(const KeptJournal& kept, const Journal* journal, std::string_view error);

}  // namespace flatten
