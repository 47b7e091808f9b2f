// The choice of --undo-last among the journals of the folder, on the engine
// directly: each row a folder of journals and what the system answers of
// their roots and of the directory named, without a disk.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "flatten/history.h"
#include "flatten/journal.h"

namespace {

using namespace std::string_literals;
using Outcome = flatten::RunChoice::Outcome;

// A path of the table, written as on POSIX, as this system writes it: the
// engine joins and compares paths with its own separator ("/t/P" is
// "C:\t\P" on Windows).
std::string native(std::string_view path) {
    if (platform::native_style().separator == '/') return std::string(path);
    std::string written = path.starts_with('/') ? "C:" : "";
    for (const char c : path) written += c == '/' ? '\\' : c;
    return written;
}

// One journal of the folder: its root, what the journal recorded of it
// (device 0: a journal of 1.9.0, which recorded nothing), and its state.
struct Kept {
    std::string root;
    std::uint64_t device = 1;
    std::uint64_t inode = 0;
    bool taken_back = false;
    bool held = false;
    bool unreadable = false;      // its bytes are no journal
    bool not_a_journal = false;   // a link, a FIFO, another user's file
    bool changed_nothing = false;
    std::string kind = "ext4";
    std::string removes;  // a directory below the root the run removed
};

// What the system answers: the directories at the journals' recorded paths
// now, and the roots whose every moved file the directory named holds.
struct System {
    std::map<std::string, platform::FileIdentity> directories;
    std::set<std::string> holds_every_move_of;
    bool top = false;  // the directory named is the top of its file system
};

class TableFinder final : public flatten::RunFinder {
public:
    explicit TableFinder(const System& system) : top_(system.top) {
        for (const auto& [path, identity] : system.directories) directories_[native(path)] = identity;
        for (const std::string& root : system.holds_every_move_of) holds_every_move_of_.insert(native(root));
    }
    std::optional<platform::FileIdentity> identity_at(const std::string& path) override {
        const auto found = directories_.find(path);
        if (found == directories_.end()) return std::nullopt;
        return found->second;
    }
    bool holds_every_move(const flatten::Journal& journal) override {
        return holds_every_move_of_.count(journal.root) != 0;
    }
    bool is_file_system_top() override { return top_; }

private:
    std::map<std::string, platform::FileIdentity> directories_;
    std::set<std::string> holds_every_move_of_;
    bool top_;
};

struct Folder {
    std::vector<std::string> bytes;  // what each journal's index reads
    std::vector<flatten::KeptRun> runs;
};

// The journals, newest first, as read_kept_run would give them.
void lay_down(Folder& folder, const std::vector<Kept>& kept) {
    folder.bytes.reserve(kept.size());
    for (const Kept& k : kept) {
        const std::string root = native(k.root);
        std::string bytes = k.device == 0 ? "flatten journal 6\0"s + root + "\0"s
                                          : flatten::journal_header(root, {k.device, k.inode}, k.kind);
        if (!k.changed_nothing) flatten::append_journal_move(bytes, native("a/x"), "a_x");
        if (!k.removes.empty()) bytes += flatten::journal_removal(native(k.removes), 0755, {});
        bytes += flatten::journal_end();
        folder.bytes.push_back(k.unreadable ? "not a journal" : bytes);
        flatten::KeptRun run;
        run.kept.path = "/state/flatten/" + k.root.substr(k.root.rfind('/') + 1) + ".journal";
        run.kept.name.taken_back = k.taken_back;
        run.held = k.held;
        run.not_a_journal = k.not_a_journal;
        if (!k.not_a_journal) run.journal = flatten::parse_journal(folder.bytes.back(), run.error);
        folder.runs.push_back(std::move(run));
    }
}

TEST(UndoLastChoice, TheRunMeantOrNone) {
    const platform::FileIdentity trip1{1, 11};
    const platform::FileIdentity trip2{1, 12};
    const platform::FileIdentity card{7, 1};  // the same card mounted again: a new device
    const struct {
        const char* name;
        std::vector<Kept> kept;  // newest first
        System system;
        std::optional<platform::FileIdentity> directory;  // nothing: --undo-last alone
        Outcome outcome;
        std::size_t chosen;
        bool moved;
        std::vector<std::size_t> candidates;
        bool moved_away;
    } rows[] = {
        {"alone: the newest not taken back",
         {{"/t/Trip2", 1, 12, true}, {"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}, {"/t/Trip2", trip2}}},
         std::nullopt, Outcome::chosen, 1, false, {}, false},
        {"alone: a run that changed nothing is passed over",
         {{"/t/Trip2", 1, 12, false, false, false, false, true}, {"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}, {"/t/Trip2", trip2}}},
         std::nullopt, Outcome::chosen, 1, false, {}, false},
        {"by identity, where it was",
         {{"/t/Trip2", 1, 12}, {"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}, {"/t/Trip2", trip2}}},
         trip1, Outcome::chosen, 1, false, {}, false},
        // Both moved to Archive/: Trip2's run is not Trip1's, whatever names
        // they share.
        {"by identity, both roots moved away together",
         {{"/t/Trip2", 1, 12}, {"/t/Trip1", 1, 11}},
         {{}, {"/t/Trip1", "/t/Trip2"}},
         trip1, Outcome::chosen, 1, true, {}, false},
        {"by identity, another directory now at the recorded path",
         {{"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", {1, 99}}}, {}},
         trip1, Outcome::chosen, 0, true, {}, false},
        {"a journal of 1.9.0: by where its path leads now",
         {{"/t/Trip2", 0}, {"/t/Trip1", 0}},
         {{{"/t/Trip1", trip1}, {"/t/Trip2", trip2}}},
         trip1, Outcome::chosen, 1, false, {}, false},
        {"moved to another file system: the one run whose files are all there",
         {{"/t/Trip2", 1, 12}, {"/media/card", 3, 1}},
         {{{"/t/Trip2", trip2}}, {"/media/card"}},
         card, Outcome::chosen, 1, true, {1}, true},
        {"a root still in place is never a candidate, whatever the directory holds",
         {{"/t/Trip2", 1, 12}},
         {{{"/t/Trip2", trip2}}, {"/t/Trip2"}},
         card, Outcome::none, 0, false, {}, false},
        {"two runs whose roots are gone and whose files are all there",
         {{"/t/Trip2", 1, 12}, {"/t/Trip1", 1, 11}},
         {{}, {"/t/Trip1", "/t/Trip2"}},
         card, Outcome::several, 0, false, {0, 1}, true},
        // Every ext4 top is inode 2, and a card inserted later may get the
        // device number an earlier one had.
        {"a card's top: its own run, where its path leads, before a newer run on another card's top",
         {{"/media/CARDB", 7, 2}, {"/media/CARDA", 7, 2}},
         {{{"/media/CARDA", {7, 2}}, {"/media/CARDB", {1, 50}}}, {"/media/CARDA", "/media/CARDB"}, true},
         platform::FileIdentity{7, 2}, Outcome::chosen, 1, false, {}, false},
        {"a card's top mounted elsewhere: by the files there, not by an identity another card's top has",
         {{"/media/CARDB", 7, 2}, {"/media/CARDA", 7, 2}},
         {{}, {"/media/CARDA"}, true},
         platform::FileIdentity{7, 2}, Outcome::chosen, 1, true, {1}, true},
        {"two runs on one root, moved away: the newest first",
         {{"/t/p", 1, 5}, {"/t/p", 1, 5}},
         {{}, {"/t/p"}},
         card, Outcome::chosen, 0, true, {0, 1}, true},
        // Photos moved away, and a new Photos made with the same names: on
        // a file system whose identities last, it is another directory.
        {"a folder of the same name in its place, on the same file system",
         {{"/t/Photos", 1, 20}},
         {{{"/t/Photos", {1, 21}}}, {"/t/Photos"}},
         platform::FileIdentity{1, 21}, Outcome::none, 0, false, {}, false},
        {"the root removed by a later run that was taken back, and so made again",
         {{"/t/Docs", 1, 30, true, false, false, false, false, "ext4", "Work"}, {"/t/Docs/Work", 1, 31}},
         {{{"/t/Docs", {1, 30}}, {"/t/Docs/Work", {1, 32}}}, {"/t/Docs/Work"}},
         platform::FileIdentity{1, 32}, Outcome::chosen, 1, true, {1}, true},
        // FUSE drivers number what they look up anew once their cache is
        // dropped: there, the run is on the directory its path leads to.
        {"the same on FAT, whose identities do not last: the run on its path",
         {{"/t/Photos", 1, 20, false, false, false, false, false, "vfat"}},
         {{{"/t/Photos", {1, 21}}}, {"/t/Photos"}},
         platform::FileIdentity{1, 21}, Outcome::chosen, 0, false, {}, false},
        {"a later run on the folder above moved files out of it: that run first",
         {{"/t/P", 1, 1}, {"/t/P/a", 1, 2}},
         {{{"/t/P", {1, 1}}, {"/t/P/a", {1, 2}}}, {}},
         platform::FileIdentity{1, 2}, Outcome::later, 0, false, {}, false},
        {"a later run on the folder above that left it alone",
         {{"/t/P", 1, 1}, {"/t/P/b", 1, 3}},
         {{{"/t/P", {1, 1}}, {"/t/P/b", {1, 3}}}, {}},
         platform::FileIdentity{1, 3}, Outcome::chosen, 1, false, {}, false},
        {"a root gone, but not every file of it there",
         {{"/t/Trip1", 1, 11}},
         {{}, {}},
         card, Outcome::none, 0, false, {}, true},
        {"none on it and none gone",
         {{"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}}, {}},
         card, Outcome::none, 0, false, {}, false},
        {"a run taken back is not taken back again",
         {{"/t/Trip1", 1, 11, true}},
         {{{"/t/Trip1", trip1}}, {}},
         trip1, Outcome::none, 0, false, {}, false},
        {"a run still writing its journal on another root stands in no one's way",
         {{"/t/Trip2", 1, 12, false, true}, {"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}, {"/t/Trip2", trip2}}},
         trip1, Outcome::chosen, 1, false, {}, false},
        {"a run still writing its journal on the directory named stops it",
         {{"/t/Trip1", 1, 11, false, true}, {"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}}, {}},
         trip1, Outcome::blocked, 0, false, {}, false},
        {"a run still writing the newest journal stops --undo-last alone",
         {{"/t/Trip2", 1, 12, false, true}, {"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}, {"/t/Trip2", trip2}}},
         std::nullopt, Outcome::blocked, 0, false, {}, false},
        {"a journal that cannot be read stops the runs before it",
         {{"/t/Trip2", 1, 12, false, false, true}, {"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}, {"/t/Trip2", trip2}}},
         trip1, Outcome::blocked, 0, false, {}, false},
        {"what is not a journal of this user's is passed over",
         {{"/t/Trip2", 1, 12, false, false, false, true}, {"/t/Trip1", 1, 11}},
         {{{"/t/Trip1", trip1}, {"/t/Trip2", trip2}}},
         std::nullopt, Outcome::chosen, 1, false, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Folder folder;
        lay_down(folder, row.kept);
        TableFinder finder(row.system);
        const flatten::RunChoice choice = flatten::choose_run(folder.runs, row.directory, finder);
        EXPECT_EQ(choice.outcome, row.outcome);
        if (row.outcome != Outcome::none && row.outcome != Outcome::several) EXPECT_EQ(choice.chosen, row.chosen);
        if (row.outcome == Outcome::chosen) EXPECT_EQ(choice.moved, row.moved);
        EXPECT_EQ(choice.candidates, row.candidates);
        if (row.outcome != Outcome::chosen) EXPECT_EQ(choice.moved_away, row.moved_away);
    }
}

// --undo-last Docs/Work after a later run on Docs removed Work: that run is
// named, the newest not taken back that removed it.
TEST(UndoLastChoice, NamesTheLaterRunThatRemovedTheDirectory) {
    std::vector<std::string> bytes = {
        flatten::journal_header(native("/t/Docs"), {1, 5}, "ext4") + native("Work/w") + "\0Work_w\0"s +
            flatten::journal_removal("Work", 0755, {}) + flatten::journal_end(),
        flatten::journal_header(native("/t/Docs"), {1, 5}, "ext4") + native("o/o") + "\0o_o\0"s +
            flatten::journal_removal("o", 0755, {}) + flatten::journal_end(),
    };
    std::vector<flatten::KeptRun> runs(2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        runs[i].journal = flatten::parse_journal(bytes[i], runs[i].error);
        ASSERT_TRUE(runs[i].journal) << runs[i].error;
    }
    EXPECT_EQ(flatten::run_that_removed(runs, native("/t/Docs/Work")), std::optional<std::size_t>(0));
    EXPECT_EQ(flatten::run_that_removed(runs, native("/t/Docs/o")), std::optional<std::size_t>(1));
    EXPECT_EQ(flatten::run_that_removed(runs, native("/t/Docs/Other")), std::nullopt);
    runs[0].kept.name.taken_back = true;
    EXPECT_EQ(flatten::run_that_removed(runs, native("/t/Docs/Work")), std::nullopt);
}

}  // namespace
