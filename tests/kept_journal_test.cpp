// Every run a person starts keeps its journal in the user's journal folder:
// taken back by --undo-last, one run further back each time, and listed by
// --history. Runs on a real terminal (`script`), each with a journal folder
// of its own below a temporary folder.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// A temporary folder with a tree below "r" and a journal folder below
// "state".
struct Setting {
    TempDir temp;
    fs::path root = temp.path() / "r";
    fs::path state = temp.path() / "state";
    fs::path folder = state / "flatten";
};

// The program with `args`, standard error on a terminal (standard output
// too), the journal folder below `setting`.
RunResult watched(const Setting& setting, const std::vector<std::string>& args) {
    return run_on_terminal(with_program({}, args), setting.state);
}

// The program with `args` and no terminal at all.
RunResult unwatched(const Setting& setting, const std::vector<std::string>& args, bool unprivileged = false) {
    return run(with_program({"env", "XDG_STATE_HOME=" + setting.state.string()}, args), unprivileged);
}

// The journal folder as a run makes it: this user's alone.
void make_journal_folder(const Setting& setting) {
    fs::create_directories(setting.folder);
    fs::permissions(setting.folder, fs::perms::owner_all);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string> first_tree = {"r/keep", "r/a/x", "r/a/b/y", "r/c/z"};

TEST(KeptJournal, WatchedRunKeepsItAndUndoLastTakesRunsBackOneAtATime) {
    const Setting s;
    make_tree(s.temp.path(), first_tree);
    const Snapshot original = snapshot(s.root);

    const RunResult first = watched(s, {s.root.string()});
    ASSERT_EQ(first.status, 0) << first.out;
    std::vector<std::string> kept = names_in(s.folder);
    ASSERT_EQ(kept.size(), 1u);
    const std::string first_journal = (s.folder / kept[0]).string();
    EXPECT_TRUE(kept[0].ends_with("_r.journal")) << kept[0];
    // The summary says where it is and how it is taken back.
    EXPECT_NE(first.out.find("flatten: moved 3 files from 3 directories; journal " + first_journal +
                             " (flatten --undo-last takes it back)\r\n"),
              std::string::npos)
        << first.out;
    const Snapshot after_first = snapshot(s.root);

    // A second run on the same root, after new files came.
    make_tree(s.temp.path(), {"r/d/w", "r/d/e/v"});
    const Snapshot before_second = snapshot(s.root);
    const RunResult second = watched(s, {"--prune", s.root.string()});
    ASSERT_EQ(second.status, 0) << second.out;
    ASSERT_EQ(names_in(s.folder).size(), 2u);

    // --history: newest first, one line each.
    RunResult history = unwatched(s, {"--history"});
    ASSERT_EQ(history.status, 0) << history.out;
    std::vector<std::string> lines = lines_of(history.out);
    ASSERT_EQ(lines.size(), 2u) << history.out;
    EXPECT_NE(lines[0].find("\t" + s.root.string() + "\t2 files moved\tnot taken back\t"), std::string::npos);
    EXPECT_TRUE(lines[1].ends_with("\t" + s.root.string() + "\t3 files moved\tnot taken back\t" + first_journal))
        << lines[1];

    // The preview of --undo-last prints what it will print, and moves and
    // marks nothing.
    const RunResult preview = unwatched(s, {"-n", "--undo-last"});
    const Snapshot second_done = snapshot(s.root);
    const RunResult undone = unwatched(s, {"--undo-last"});
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_NE(second_done, before_second);
    EXPECT_EQ(snapshot(s.root), before_second);

    // The next one goes one run further back.
    const RunResult undone_first = watched(s, {"--undo-last"});
    EXPECT_EQ(undone_first.status, 0) << undone_first.out;
    EXPECT_NE(undone_first.out.find("flatten: taking back the run of "), std::string::npos) << undone_first.out;
    make_tree(s.temp.path(), {});
    Snapshot expected = original;
    for (const std::string entry : {"d/", "d/w", "d/e/", "d/e/v"}) expected[entry] = before_second.at(entry);
    EXPECT_EQ(snapshot(s.root), expected);
    EXPECT_NE(after_first, expected);

    history = unwatched(s, {"--history"});
    lines = lines_of(history.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\ttaken back\t"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("\ttaken back\t" + first_journal + ".undone")) << lines[1];

    // Nothing is left to take back: said, and nothing moves.
    const RunResult none = unwatched(s, {"--undo-last"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "No run to take back: every journal kept in " + s.folder.string() + " is taken back.\n");
    EXPECT_EQ(snapshot(s.root), expected);
}

TEST(KeptJournal, UndoLastOfADirectoryTakesTheNewestRunOnItHoweverSpelled) {
    const Setting s;
    make_tree(s.temp.path(), {"r/a/x", "r/a/y", "other/b/z"});
    const Snapshot original_r = snapshot(s.root);
    fs::create_directory_symlink(s.root, s.temp.path() / "link");
    ASSERT_EQ(unwatched(s, {"--auto-log", s.root.string()}).status, 0);
    ASSERT_EQ(unwatched(s, {"--auto-log", (s.temp.path() / "other").string()}).status, 0);
    const Snapshot other_flattened = snapshot(s.temp.path() / "other");

    // The newest run is on "other"; the link names "r".
    const RunResult undone = unwatched(s, {"--undo-last", (s.temp.path() / "link/").string()});
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_EQ(snapshot(s.root), original_r);
    EXPECT_EQ(snapshot(s.temp.path() / "other"), other_flattened);
    // And that run's journal is the one marked.
    const RunResult again = unwatched(s, {"--undo-last", s.root.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "No run on " + s.root.string() + " to take back in " + s.folder.string() + ".\n");

    // A run in the same second as one taken back is told apart from it.
    ASSERT_EQ(unwatched(s, {"--auto-log", s.root.string()}).status, 0);
    ASSERT_EQ(unwatched(s, {"--undo-last"}).status, 0);
    ASSERT_EQ(unwatched(s, {"--auto-log", s.root.string()}).status, 0);
    ASSERT_EQ(unwatched(s, {"--undo-last"}).status, 0);
    EXPECT_EQ(snapshot(s.root), original_r);

    // A root moved elsewhere is found by the files the run moved there.
    make_tree(s.temp.path(), {"r/c/w"});
    const Snapshot before = snapshot(s.root);
    ASSERT_EQ(unwatched(s, {"--auto-log", s.root.string()}).status, 0);
    fs::remove(s.temp.path() / "link");
    fs::rename(s.root, s.temp.path() / "moved");
    const RunResult moved = unwatched(s, {"--undo-last", (s.temp.path() / "moved").string()});
    EXPECT_EQ(moved.status, 0) << moved.out;
    EXPECT_EQ(snapshot(s.temp.path() / "moved"), before);
}

TEST(KeptJournal, OnlyWhenSomeoneWatchesOrItIsAskedFor) {
    const struct {
        std::string what;
        std::vector<std::string> options;
        bool on_terminal;
        std::size_t journals;
    } rows[] = {
        {"a script's run", {}, false, 0},
        {"a script's run asking for it", {"--auto-log"}, false, 1},
        {"a watched run", {}, true, 1},
        {"a watched run without one", {"--no-log"}, true, 0},
        {"a watched preview", {"-n"}, true, 0},
        {"a preview asking for it", {"-n", "--auto-log"}, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Setting s;
        make_tree(s.temp.path(), first_tree);
        std::vector<std::string> args = row.options;
        args.push_back(s.root.string());
        const RunResult result = row.on_terminal ? watched(s, args) : unwatched(s, args);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(names_in(s.folder).size(), row.journals);
        // Nothing at all is made where none is kept.
        if (row.journals == 0) {
            EXPECT_FALSE(fs::exists(s.state));
        }
    }
}

// Nothing to take back, whether the run succeeded or failed at its first
// move: no journal stands in the way of the run before it.
TEST(KeptJournal, ARunThatChangesNothingLeavesNone) {
    for (const auto& [tree, status] : {std::pair<std::vector<std::string>, int>{{"r/keep", "r/empty/"}, 0},
                                       {{"r/a_x", "r/a/x"}, 1}}) {
        SCOPED_TRACE(tree.front());
        const Setting s;
        make_tree(s.temp.path(), tree);
        const RunResult result = watched(s, {s.root.string()});
        EXPECT_EQ(result.status, status) << result.out;
        EXPECT_TRUE(names_in(s.folder).empty());
        EXPECT_EQ(result.out.find("journal"), std::string::npos) << result.out;
    }
}

// On a terminal, --history keeps its tabs and its lines: they are its own,
// not a name's.
TEST(KeptJournal, HistoryOnATerminalKeepsItsLines) {
    const Setting s;
    make_tree(s.temp.path(), {"r/a/x", "q/b/y"});
    ASSERT_EQ(unwatched(s, {"--auto-log", s.root.string()}).status, 0);
    ASSERT_EQ(unwatched(s, {"--auto-log", (s.temp.path() / "q").string()}).status, 0);
    const RunResult screen = watched(s, {"--history"});
    EXPECT_EQ(screen.status, 0);
    EXPECT_EQ(std::count(screen.out.begin(), screen.out.end(), '\t'), 8) << screen.out;
    EXPECT_EQ(lines_of(screen.out).size(), 2u) << screen.out;
}

// The preview foresees each: it makes nothing, and says what the run says.
TEST(KeptJournal, AFolderThatCannotBeMadeStopsTheRunBeforeAnythingMoves) {
    const struct {
        std::string what;
        // Laid down below the temporary folder, beside the tree.
        std::vector<std::string> entries;
        // The folder this user may not write to, the runs made as a user
        // of their own; none when empty.
        std::string locked;
        std::string reason;
    } rows[] = {
        {"a file where the state folder goes", {"state"}, "", "Not a directory"},
        {"a file where the journal folder goes", {"state/", "state/flatten"}, "", "Not a directory"},
        {"a link to nothing where the journal folder goes", {"state/", "state/flatten@missing"}, "",
         "No such file or directory"},
        {"a state folder this user may not write to", {"state/"}, "state", "Permission denied"},
        {"a journal folder this user may not write to", {"state/", "state/flatten/"}, "state/flatten",
         "Permission denied"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Setting s;
        make_tree(s.temp.path(), first_tree);
        make_tree(s.temp.path(), row.entries);
        const bool unprivileged = !row.locked.empty();
        if (unprivileged) {
            give_to_runner(s.temp.path());
            fs::permissions(s.temp.path() / row.locked, fs::perms::owner_read | fs::perms::owner_exec);
        }
        const Snapshot before = snapshot(s.temp.path());
        const RunResult preview = unwatched(s, {"-n", "--auto-log", s.root.string()}, unprivileged);
        EXPECT_EQ(snapshot(s.temp.path()), before);
        const RunResult result = unwatched(s, {"--auto-log", s.root.string()}, unprivileged);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out,
                  "Cannot keep a journal in " + s.folder.string() + ": " + row.reason + ". Nothing was moved.\n");
        EXPECT_EQ(result.err, "flatten: to run without a journal: flatten --no-log DIRECTORY; or keep it elsewhere: "
                              "flatten --log FILE DIRECTORY\n");
        EXPECT_EQ(snapshot(s.temp.path()), before);
        EXPECT_EQ(preview.status, result.status);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.err, result.err);
    }
}

TEST(KeptJournal, AFolderBelowTheRootIsRefused) {
    const Setting s;
    make_tree(s.temp.path(), first_tree);
    const Snapshot before = snapshot(s.root);
    const RunResult result =
        run(with_program({"env", "XDG_STATE_HOME=" + (s.root / "a/state").string()}, {"--auto-log", s.root.string()}));
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("it would be below the directory to flatten"), std::string::npos) << result.out;
    EXPECT_EQ(snapshot(s.root), before);
    // The preview foresees it.
    const RunResult preview = run(with_program({"env", "XDG_STATE_HOME=" + (s.root / "a/state").string()},
                                               {"-n", "--auto-log", s.root.string()}));
    EXPECT_EQ(preview.out, result.out);
    EXPECT_EQ(preview.status, 2);
}

TEST(KeptJournal, TheFolderKeepsTheNewestRunsAndNeverOneARunHolds) {
    const Setting s;
    make_journal_folder(s);
    // 101 journals of earlier runs, the two oldest first.
    std::vector<std::string> old;
    for (int day = 1; day <= 101; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "2020-01-%02d_000000_old.journal", day > 31 ? 31 : day);
        std::string journal = name;
        if (day > 31) journal = "2020-01-31_000000-" + std::to_string(day) + "_old.journal";
        write_file(s.folder / journal, "");
        old.push_back(journal);
    }
    write_file(s.folder / "notes.txt", "mine");
    // A run still writing the oldest holds it.
    const int held = open((s.folder / old[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    make_tree(s.temp.path(), first_tree);
    const RunResult result = unwatched(s, {"--auto-log", s.root.string()});
    close(held);
    EXPECT_EQ(result.status, 0) << result.out;
    const std::vector<std::string> left = names_in(s.folder);
    // Of the two oldest beyond the hundred newest, the one not held went:
    // the new one, 100 others and the file that is no journal are left.
    EXPECT_EQ(left.size(), 102u);
    EXPECT_TRUE(std::count(left.begin(), left.end(), old[0]));
    EXPECT_FALSE(std::count(left.begin(), left.end(), old[1]));
    EXPECT_TRUE(std::count(left.begin(), left.end(), old[2]));
    EXPECT_TRUE(std::count(left.begin(), left.end(), "notes.txt"));
}

TEST(KeptJournal, AJournalThatCannotBeReadStopsUndoLast) {
    const Setting s;
    make_tree(s.temp.path(), first_tree);
    ASSERT_EQ(unwatched(s, {"--auto-log", s.root.string()}).status, 0);
    const Snapshot flattened = snapshot(s.root);
    write_file(s.folder / "2999-01-01_000000_r.journal", "not a journal");
    const RunResult result = unwatched(s, {"--undo-last"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.starts_with("Cannot undo from " + (s.folder / "2999-01-01_000000_r.journal").string()))
        << result.out;
    EXPECT_NE(result.err.find("the runs before it are not taken back while it stands"), std::string::npos);
    EXPECT_EQ(snapshot(s.root), flattened);
    const RunResult history = unwatched(s, {"--history"});
    EXPECT_EQ(lines_of(history.out).size(), 2u);
    EXPECT_NE(history.out.find("2999-01-01 00:00:00\tr\tcannot be read: "), std::string::npos) << history.out;
}

// A journal cut short (the run was killed in the middle of a write) is
// taken back to its cut, which ends in a failure, and marked all the same:
// nothing is left in it to take back, and the next --undo-last goes on to
// the run before.
TEST(KeptJournal, AJournalCutShortIsMarkedOnceTakenBackToItsCut) {
    const Setting s;
    make_tree(s.temp.path(), {"r/a/x", "q/b/y"});
    const Snapshot before_r = snapshot(s.root);
    const Snapshot before_q = snapshot(s.temp.path() / "q");
    ASSERT_EQ(unwatched(s, {"--auto-log", s.root.string()}).status, 0);
    ASSERT_EQ(unwatched(s, {"--auto-log", (s.temp.path() / "q").string()}).status, 0);
    std::vector<std::string> kept = names_in(s.folder);
    ASSERT_EQ(kept.size(), 2u);
    // The newest is q's, even when both started in the same second: its
    // last record, the end, is cut in its middle.
    const fs::path newest = s.folder / (kept[0].ends_with("_q.journal") ? kept[0] : kept[1]);
    ASSERT_TRUE(newest.string().ends_with("_q.journal"));
    fs::resize_file(newest, fs::file_size(newest) - 2);
    const RunResult first = unwatched(s, {"--undo-last"});
    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.err.find("ends in the middle of a record"), std::string::npos) << first.err;
    EXPECT_EQ(snapshot(s.temp.path() / "q"), before_q);
    EXPECT_TRUE(fs::exists(newest.string() + ".undone"));
    const RunResult second = unwatched(s, {"--undo-last"});
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(snapshot(s.root), before_r);
}

// A run on the directory itself comes before a newer one whose root is
// gone and whose files the directory happens to hold too (cameras name
// their files alike): that one is not taken back into it.
TEST(KeptJournal, UndoLastOfADirectoryPrefersItsOwnRunToAMovedRoot) {
    const Setting s;
    make_tree(s.temp.path(), {"trip/DCIM/IMG_0001.JPG", "trip/DCIM/IMG_0002.JPG", "trip/DCIM/IMG_0003.JPG",
                              "card/DCIM/IMG_0001.JPG", "card/DCIM/IMG_0002.JPG"});
    const fs::path trip = s.temp.path() / "trip";
    const fs::path card = s.temp.path() / "card";
    const Snapshot trip_before = snapshot(trip);
    ASSERT_EQ(unwatched(s, {"--auto-log", trip.string()}).status, 0);
    ASSERT_EQ(unwatched(s, {"--auto-log", card.string()}).status, 0);
    const Snapshot card_flattened = snapshot(card);
    fs::rename(card, s.temp.path() / "unplugged");
    const RunResult undone = unwatched(s, {"--undo-last", trip.string()});
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_EQ(snapshot(trip), trip_before);
    fs::rename(s.temp.path() / "unplugged", card);
    EXPECT_EQ(snapshot(card), card_flattened);
    EXPECT_EQ(unwatched(s, {"--undo-last", card.string()}).status, 0);
    EXPECT_NE(snapshot(card), card_flattened);
}

// A journal that a run still writes is not taken back, by --undo-last or
// --undo: the moves it has yet to record would stay. The run is held on a
// full pipe, its journal held with it.
TEST(KeptJournal, AJournalARunStillWritesIsNotTakenBack) {
    const Setting s;
    make_tree(s.temp.path(), wide_tree(40, 100));
    const Snapshot before = snapshot(s.root);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        setenv("XDG_STATE_HOME", s.state.c_str(), 1);
        const std::string program = program_under_test();
        execl(program.c_str(), program.c_str(), "--auto-log", s.root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    // The run has written its journal's first records once it fills the pipe.
    char first[4096];
    ASSERT_GT(read(pipe_ends[0], first, sizeof first), 0);
    std::vector<std::string> kept;
    for (int tries = 0; tries < 100 && kept.empty(); ++tries) {
        kept = names_in(s.folder);
        if (kept.empty()) usleep(10000);
    }
    ASSERT_EQ(kept.size(), 1u);
    const RunResult last = unwatched(s, {"--undo-last"});
    const RunResult undo = unwatched(s, {"--undo", (s.folder / kept[0]).string()});
    // Let the run finish.
    std::string rest;
    char buffer[65536];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) rest.append(buffer, got);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const RunResult& refused : {last, undo}) {
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.out.find("a run is still writing it"), std::string::npos) << refused.out;
    }
    EXPECT_EQ(names_in(s.folder), kept) << "not marked";
    // Once it has ended, the whole run is taken back.
    EXPECT_EQ(unwatched(s, {"--undo-last"}).status, 0);
    EXPECT_EQ(snapshot(s.root), before);
}

// Run with another user's HOME (sudo -E keeps it), no folder is made in it:
// the journal folder is the account's own.
TEST(KeptJournal, NeverMakesFoldersInAnotherUsersHome) {
    const Setting s;
    make_tree(s.temp.path(), first_tree);
    give_to_runner(s.temp.path());
    // Another user's, though anyone may write in it: only its owner's runs
    // make folders there.
    const fs::path home = s.temp.path() / "their-home";
    fs::create_directories(home);
    fs::permissions(home, fs::perms::all);
    const RunResult result = run(with_program({"env", "-u", "XDG_STATE_HOME", "HOME=" + home.string()},
                                              {"--auto-log", s.root.string()}),
                                 true);
    EXPECT_TRUE(fs::is_empty(home)) << result.out;
    // The runner's own home is none it can write to here: the run stops
    // before anything moves, and says where it looked.
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_TRUE(result.out.starts_with("Cannot keep a journal in ")) << result.out;
    EXPECT_EQ(result.out.find(home.string()), std::string::npos) << result.out;
}

// A root named "." or through ".." gives its journal its folder's own name.
TEST(KeptJournal, IsNamedAfterTheRootsFolderHoweverSpelled) {
    const struct {
        std::string working;  // below the temporary folder
        std::string root;
    } rows[] = {{"r", "."}, {"r/a", ".."}, {"r/a/b", "../../"}, {"", "r/a/.."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.working + " " + row.root);
        const Setting s;
        make_tree(s.temp.path(), {"r/a/b/y", "r/a/x"});
        const RunResult result =
            run({"sh", "-c", "cd \"$0\" && exec env XDG_STATE_HOME=\"$1\" \"$2\" --auto-log \"$3\"",
                 (s.temp.path() / row.working).string(), s.state.string(), program_under_test(), row.root});
        EXPECT_EQ(result.status, 0) << result.out;
        const std::vector<std::string> kept = names_in(s.folder);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].ends_with("_r.journal")) << kept[0];
    }
}

// A run that changes nothing makes no journal go from a full folder.
TEST(KeptJournal, ARunThatChangesNothingRemovesNoOldJournal) {
    const Setting s;
    make_journal_folder(s);
    for (int i = 0; i < 100; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2020-01-01_0000%02d_old.journal", i % 60);
        write_file(s.folder / (i < 60 ? std::string(name) : "2020-01-02_000000-" + std::to_string(i) + "_old.journal"), "");
    }
    make_tree(s.temp.path(), {"r/keep"});
    EXPECT_EQ(unwatched(s, {"--auto-log", s.root.string()}).status, 0);
    EXPECT_EQ(names_in(s.folder).size(), 100u);
}

TEST(KeptJournal, LoneWordsActOnlyWhenNoDirectoryHasTheirName) {
    const Setting s;
    make_tree(s.temp.path(), {"--history/a/x", "--undo-last/b/y"});
    for (const std::string word : {"--history", "--undo-last"}) {
        SCOPED_TRACE(word);
        const RunResult result =
            run({"sh", "-c", "cd \"$0\" && exec env XDG_STATE_HOME=\"$1\" \"$2\" " + word, s.temp.path().string(),
                 s.state.string(), program_under_test()});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, word + "/" + (word == "--history" ? "a_x" : "b_y") + "\n");
    }
}

}  // namespace
