// The names of the journals kept in the user's journal folder: when the
// run started and the name of its root, so that a person can tell them
// apart, and whether the run was taken back. Pure: no file is touched.
//
//   2026-12-13_084005_Photos.journal           a run, not taken back (started 08:40:05 UTC)
//   2026-12-13_084005-2_Photos.journal         a second run started in the same second
//   2026-12-13_084005_Photos.journal.undone    a run taken back
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flatten {

// The most journals the folder keeps: a new one makes the oldest beyond
// this go.
inline constexpr std::size_t most_journals_kept = 100;

// What a journal's name says.
struct JournalName {
    std::string stamp;       // "2026-12-13_084005": when its run started, in UTC
    unsigned sequence = 1;   // among runs started in the same second
    std::string root_name;   // the last name of its root, perhaps cut short
    bool taken_back = false;
};

// "YYYY-MM-DD_HHMMSS" for a moment of UTC. Names are stamped in UTC so
// that their order is the runs' order across a change of the clocks (the
// end of summer time repeats an hour of local time) or of the time zone.
std::string journal_stamp(const std::tm& when);

// The moment a stamp names, in seconds since 1970 (UTC); nothing when it
// is no stamp.
std::optional<std::int64_t> stamp_seconds(std::string_view stamp);

// The name of the `sequence`-th journal started at `stamp` on a root called
// `root_name`; a long root name is cut short (at a whole character) so that
// the name fits every file system.
std::string journal_file_name(std::string_view stamp, unsigned sequence, std::string_view root_name);

// What `name` says, or nothing when it is not the name of a kept journal.
std::optional<JournalName> read_journal_name(std::string_view name);

// The name a journal takes once its run is taken back.
std::string taken_back_name(std::string_view name);

// "2026-12-13 08:40:05": the stamp's own digits, spaced for people.
std::string shown_stamp(std::string_view stamp);

// The names among `names` that are kept journals, the newest first.
std::vector<std::string> journals_newest_first(const std::vector<std::string>& names);

// Of journals listed newest first, those beyond the `keep` newest.
std::vector<std::string> journals_beyond(const std::vector<std::string>& newest_first, std::size_t keep);

}  // namespace flatten
