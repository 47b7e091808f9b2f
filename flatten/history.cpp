#include "flatten/history.h"

#include <algorithm>
#include <ctime>

#include "flatten/output.h"
#include "platform/errors.h"
#include "platform/paths.h"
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
    const std::string state = platform::user_state_folder(reason);
    return state.empty() ? std::string{} : joined(state, "flatten");
}

bool make_journal_folder(const std::string& folder) { return platform::make_private_folders(folder); }

bool could_keep_journals_in(const std::string& folder) { return platform::could_make_private_folders(folder); }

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
