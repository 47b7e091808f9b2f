#include "flatten/history.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "flatten/output.h"
#include "flatten/undo.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/root_record.h"
#include "platform/state.h"

namespace flatten {

namespace {

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || platform::native_style().root_endings.find(path.back()) == std::string_view::npos) {
        path += platform::native_style().separator;
    }
    path += name;
    return path;
}

// The folder a path is in.
std::string folder_part(const std::string& path) {
    const std::size_t last = path.find_last_of(platform::native_style().root_endings);
    return last == std::string::npos ? "." : path.substr(0, last == 0 ? 1 : last);
}

// The most runs that may start in one second and still keep a journal each.
constexpr unsigned most_in_a_second = 999;

}  // namespace

std::string journal_folder(std::string& reason) {
    std::string from;
    const std::string state = platform::user_state_folder(reason, from);
    return state.empty() ? std::string{} : joined(state, "flatten");
}

bool identity_lasts(std::string_view kind) {
    for (const std::string_view lasting : {"ext4", "btrfs", "xfs", "tmpfs", "zfs", "f2fs", "NTFS", "ReFS"}) {
        if (kind == lasting) return true;
    }
    return false;
}

std::string journal_folder_distrust(const std::string& folder) {
    std::string reason;
    std::string from;
    platform::user_state_folder(reason, from);
    return from.empty() ? std::string{} : platform::untrusted_folders(from, folder);
}

bool make_journal_folder(const std::string& folder, std::string& reason) {
    // Asked again once made: someone else may have made a folder first.
    reason = journal_folder_distrust(folder);
    if (reason.empty() && !platform::make_private_folders(folder)) reason = platform::last_error();
    if (reason.empty()) reason = journal_folder_distrust(folder);
    return reason.empty();
}

bool could_keep_journals_in(const std::string& folder, std::string& reason) {
    reason = journal_folder_distrust(folder);
    if (reason.empty() && !platform::could_make_private_folders(folder)) reason = platform::last_error();
    return reason.empty();
}

platform::File create_kept_journal(const std::string& folder, std::string_view root_name, std::string& path) {
    const std::time_t now = std::time(nullptr);
    const std::tm* utc = std::gmtime(&now);
    const std::string stamp = utc != nullptr ? journal_stamp(*utc) : "1970-01-01_000000";
    // Runs started in the same second, on any root, are numbered in the
    // order they started: the newest is then known, whatever the roots'
    // names, and a name a journal taken back holds is never taken again.
    std::vector<std::string> names;
    platform::list_folder(folder, names);
    unsigned first = 1;
    for (const std::string& name : names) {
        const std::optional<JournalName> read = read_journal_name(name);
        if (read && read->stamp == stamp) first = std::max(first, read->sequence + 1);
    }
    for (unsigned sequence = first; sequence <= most_in_a_second; ++sequence) {
        path = joined(folder, journal_file_name(stamp, sequence, root_name));
        platform::File journal = platform::create_new_file(path);
        if (journal || !platform::last_error_is_name_taken()) return journal;
    }
    return platform::File{};
}

void trim_journal_folder(const std::string& folder, std::string_view own) {
    std::vector<std::string> names;
    if (!platform::list_folder(folder, names)) return;
    const std::vector<std::string> newest_first = journals_newest_first(names);
    for (const std::string& name : journals_beyond(newest_first, most_journals_kept)) {
        if (name != own) platform::remove_unless_held(joined(folder, name));
    }
}

bool kept_journals(const std::string& folder, std::vector<KeptJournal>& journals) {
    std::vector<std::string> names;
    if (!platform::list_folder(folder, names)) return false;
    for (const std::string& name : journals_newest_first(names)) {
        journals.push_back({joined(folder, name), *read_journal_name(name)});
    }
    return true;
}

KeptRun read_kept_run(KeptJournal kept) {
    KeptRun run;
    run.kept = std::move(kept);
    run.held = platform::is_held(run.kept.path);
    run.content = platform::snapshot_own_file(run.kept.path, run.not_a_journal);
    if (!run.content) {
        run.error = run.not_a_journal ? "it is not a regular file of this user's" : platform::last_error();
        return run;
    }
    run.journal = parse_journal(platform::mapped_bytes(*run.content), run.error);
    return run;
}

namespace {

bool same(const platform::FileIdentity& a, const platform::FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

bool same(const std::optional<platform::FileIdentity>& a, const platform::FileIdentity& b) {
    return a && same(*a, b);
}

// Whether the journal recorded an identity of its root that still tells it.
bool told_by_identity(const Journal& journal) {
    return journal.root_record.known && identity_lasts(journal.root_record.kind);
}

// Whether the journal's root is still where the journal recorded it: the
// very directory by identity where the journal recorded that, else a
// directory at least.
bool root_in_place(const Journal& journal, RunFinder& finder) {
    const std::optional<platform::FileIdentity> there = finder.identity_at(journal.root);
    return told_by_identity(journal) ? same(there, journal.root_record.identity) : there.has_value();
}


// Whether `run` moved or removed something below `root` (a directory below
// its own root, as a path of its journal names it).
bool reached_into(const Journal& run, const std::string& root) {
    const char separator = platform::native_style().separator;
    std::string prefix = run.root;
    if (prefix.empty() || prefix.back() != separator) prefix += separator;
    if (!root.starts_with(prefix) || root.size() == prefix.size()) return false;
    const std::string below = root.substr(prefix.size()) + separator;
    const std::string exact = root.substr(prefix.size());
    for (const JournalMove& move : run.moves) {
        if (move.fate != Fate::not_made && move_source(run, move).starts_with(below)) return true;
    }
    for (const JournalRemoval& removal : run.removals) {
        const std::string_view path = journal_field(run, removal.at);
        if (!removal.kept && (path == exact || path.starts_with(below))) return true;
    }
    return false;
}

// Whether the root of runs[at] was removed by a later run since taken
// back: the undo of that run made it again, a directory of another
// identity in its place, the run's root all the same.
bool made_again(const std::vector<KeptRun>& runs, std::size_t at) {
    const std::string& root = runs[at].journal->root;
    const char separator = platform::native_style().separator;
    for (std::size_t later = 0; later < at; ++later) {
        const KeptRun& other = runs[later];
        if (!other.kept.name.taken_back || !other.journal) continue;
        for (const JournalRemoval& removal : other.journal->removals) {
            std::string removed = other.journal->root;
            if (removed.empty() || removed.back() != separator) removed += separator;
            removed += journal_field(*other.journal, removal.at);
            if (!removal.kept && (root == removed || root.starts_with(removed + separator))) return true;
        }
    }
    return false;
}

// Whether the run's root is `directory`.
bool is_run_on(const Journal& journal, const platform::FileIdentity& directory, RunFinder& finder) {
    if (journal.root_record.known && same(journal.root_record.identity, directory)) return true;
    if (told_by_identity(journal)) return false;
    return same(finder.identity_at(journal.root), directory);
}

}  // namespace

RunChoice choose_run(const std::vector<KeptRun>& runs, const std::optional<platform::FileIdentity>& directory,
                     RunFinder& finder) {
    RunChoice choice;
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const KeptRun& run = runs[at];
        if (run.kept.name.taken_back || run.not_a_journal) continue;
        // What a run still writes is the run meant when it is the newest,
        // or on the directory named; it stands in no other's way.
        const bool meant = !directory || (run.journal && is_run_on(*run.journal, *directory, finder));
        if (run.held) {
            if (!meant) continue;
            choice.outcome = RunChoice::Outcome::blocked;
            choice.chosen = at;
            return choice;
        }
        if (!run.journal) {
            choice.outcome = RunChoice::Outcome::blocked;
            choice.chosen = at;
            return choice;
        }
        if (!meant || !holds_a_change(*run.journal)) continue;
        // Found by what it is, the root may be elsewhere now; the top of a
        // file system found elsewhere may be another's, and is weighed as a
        // root moved there is, below.
        const bool moved = directory && !same(finder.identity_at(run.journal->root), *directory);
        if (moved && finder.is_file_system_top()) continue;
        choice.outcome = RunChoice::Outcome::chosen;
        choice.chosen = at;
        choice.moved = moved;
        // What a later run did in it is taken back first.
        for (std::size_t later = 0; directory && !moved && later < at; ++later) {
            const KeptRun& other = runs[later];
            if (other.kept.name.taken_back || !other.journal || !reached_into(*other.journal, run.journal->root)) {
                continue;
            }
            choice.outcome = RunChoice::Outcome::later;
            choice.chosen = later;
            break;
        }
        return choice;
    }
    if (!directory) return choice;
    // No run on it: a root moved there, if exactly one run's is gone from
    // its place and every file it moved is there.
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const KeptRun& run = runs[at];
        if (run.kept.name.taken_back || !run.journal || run.held || !holds_a_change(*run.journal)) continue;
        if (root_in_place(*run.journal, finder)) continue;
        const RootRecord& record = run.journal->root_record;
        if (record.known && identity_lasts(record.kind) && record.identity.device == directory->device &&
            !finder.is_file_system_top() && !made_again(runs, at)) {
            continue;
        }
        choice.moved_away = true;
        if (finder.holds_every_move(*run.journal)) choice.candidates.push_back(at);
    }
    // Runs on one root, moved there: the newest is taken back first, as it
    // would be in place.
    const auto on_first_root = [&](std::size_t at) {
        const Journal& first = *runs[choice.candidates.front()].journal;
        const Journal& other = *runs[at].journal;
        return first.root == other.root && first.root_record.known == other.root_record.known &&
               (!first.root_record.known || same(first.root_record.identity, other.root_record.identity));
    };
    const bool one_root = !choice.candidates.empty() &&
                          std::all_of(choice.candidates.begin(), choice.candidates.end(), on_first_root);
    if (one_root) {
        choice.outcome = RunChoice::Outcome::chosen;
        choice.chosen = choice.candidates.front();
        choice.moved = true;
    } else if (choice.candidates.size() > 1) {
        choice.outcome = RunChoice::Outcome::several;
    }
    return choice;
}

namespace {

class SystemRunFinder final : public RunFinder {
public:
    SystemRunFinder(const platform::DirectoryState* directory, std::string path)
        : directory_(directory), path_(std::move(path)) {}

    std::optional<platform::FileIdentity> identity_at(const std::string& path) override {
        platform::FileIdentity identity;
        if (!platform::directory_identity(path, identity)) return std::nullopt;
        return identity;
    }

    bool holds_every_move(const Journal& journal) override {
        return directory_ != nullptr && flatten::holds_every_move(journal, *directory_, path_);
    }

    bool is_file_system_top() override { return directory_ != nullptr && platform::is_file_system_top(*directory_); }

private:
    const platform::DirectoryState* directory_;
    std::string path_;
};

}  // namespace

std::unique_ptr<RunFinder> system_run_finder(const platform::DirectoryState* directory, std::string path) {
    return std::make_unique<SystemRunFinder>(directory, std::move(path));
}

std::optional<std::size_t> run_that_removed(const std::vector<KeptRun>& runs, std::string_view full_path) {
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const KeptRun& run = runs[at];
        if (run.kept.name.taken_back || !run.journal) continue;
        for (const JournalRemoval& removal : run.journal->removals) {
            if (!removal.kept && joined(run.journal->root, journal_field(*run.journal, removal.at)) == full_path) {
                return at;
            }
        }
    }
    return std::nullopt;
}

bool in_journal_folder(const std::string& path, const std::string& folder) {
    platform::FileIdentity here;
    platform::FileIdentity kept;
    return platform::directory_identity(folder_part(platform::full_path(path)), here) &&
           platform::directory_identity(folder, kept) && here.device == kept.device && here.inode == kept.inode;
}

bool mark_taken_back(const std::string& path, std::string& marked) {
    marked = taken_back_name(path);
    return marked == path || platform::rename_no_replace(path, marked);
}

bool holds_a_change(const Journal& journal) {
    return !journal.removals.empty() || std::any_of(journal.moves.begin(), journal.moves.end(), [](const JournalMove& move) {
               return move.fate != Fate::not_made;
           });
}

std::string local_time(std::string_view stamp) {
    const std::optional<std::int64_t> seconds = stamp_seconds(stamp);
    if (!seconds) return shown_stamp(stamp);
    const std::time_t when = static_cast<std::time_t>(*seconds);
    const std::tm* local = std::localtime(&when);
    char text[64];
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0) {
        return shown_stamp(stamp);
    }
    return text;
}

std::string history_line(const KeptJournal& kept, const Journal* journal, std::string_view error) {
    std::string line = local_time(kept.name.stamp) + '\t';
    if (journal == nullptr) {
        line += shown(kept.name.root_name) + "\tcannot be read: " + shown(error) + '\t';
    } else {
        const auto moved = std::count_if(journal->moves.begin(), journal->moves.end(),
                                         [](const JournalMove& move) { return move.fate != Fate::not_made; });
        line += shown(journal->root) + '\t' + counted(static_cast<std::size_t>(moved), "file", "files") + " moved\t";
    }
    line += kept.name.taken_back ? "taken back" : "not taken back";
    return line + '\t' + shown(kept.path) + '\n';
}

}  // namespace flatten
