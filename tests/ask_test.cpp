// --ask: the preview's summary and its problems, then a question on the
// terminal, and the run (or undo) only on yes, keeping its journal. The
// program runs with a terminal of its own that the test answers, its
// standard output on a pipe: that holds the run's lines and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "answering.h"
#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// Entries ending in "/" are folders. Three files sit below subfolders (a/b/x, a/z, c/y), in the
// three folders a, a/b and c, while "top" is already in the root: hence the "3 files from 3
// folders" the questions below expect.
const std::vector<std::string> sample = {"a/", "a/b/", "a/b/x", "a/z", "c/", "c/y", "top"};

// A tree below "r", its twin below "twin" (flattened plainly, to compare
// with), a home and a journal folder of the test's own.
struct Setting {
    // Declared first because members are built in declaration order: root, twin, home and state
    // all call temp.path(), and would read an unbuilt TempDir if it came later.
    TempDir temp;
    fs::path root = temp.path() / "r";
    fs::path twin = temp.path() / "twin";
    fs::path home = temp.path() / "home";
    fs::path state = temp.path() / "state";
    // Where the journal of a run without --log is expected, since run_answering sets
    // XDG_STATE_HOME to `state`; journals() counts what is in it.
    fs::path folder = state / "flatten";
    // The twin gets the same tree so that a plain run on it shows what a yes should leave in the
    // root. Home is made empty, because HOME points there for every asked run.
    explicit Setting(const std::vector<std::string>& entries = sample) {
        make_tree(root, entries);
        make_tree(twin, entries);
        fs::create_directories(home);
    }
    // `watched` becomes run_answering's error_on_terminal, so standard error goes to the terminal,
    // not the pipe.
    Answered ask(const std::vector<std::string>& args, const std::string& answer, bool watched = false) const {
        return run_answering(with_program({}, args), answer, home, state, watched);
    }
    // A folder that was never made counts as no journal, so a run refused before its journal was
    // made gives 0, not an error.
    std::size_t journals() const {
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

// Takes `words` by copy and appends, so nested calls build the words in order: plus(plus({"-n"},
// {"-v"}), {root}) gives "-n", "-v", root.
std::vector<std::string> plus(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// The status for Ctrl-C is 130 either way: a program ending itself with 130, or killed by SIGINT,
// which run_answering reports as 128 + 2. Where options change the question, only its tail "?
// [y/N] " is checked.
TEST(Ask, AnswersToTheQuestion) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string answer;
        bool watched;  // standard error on the terminal too
        int status;
        bool moved;
        const char* question;
        const char* said;  // on standard error (or the terminal, when watched)
    } rows[] = {
        {"yes", {}, "y\n", false, 0, true, "Flatten R: move 3 files from 3 folders? [y/N] ", "moved 3 files from 3 directories"},
        {"yes, shouted, with spaces", {}, " YES \n", false, 0, true, "Flatten R: move 3 files from 3 folders? [y/N] ",
         "moved 3 files"},
        {"yes, with --prune, watched", {"--prune"}, "yes\n", true, 0, true,
         "Flatten R: move 3 files from 3 folders and remove 3 emptied folders? [y/N] ", "and removed 3 directories"},
        {"yes, -v", {"-v"}, "y\n", false, 0, true, "? [y/N] ", "moved 3 files"},
        {"yes, -k --keep-both -0", {"-k", "--keep-both", "-0"}, "y\n", false, 0, true, "? [y/N] ", "moved 3 files"},
        {"no", {}, "n\n", false, 1, false, "? [y/N] ", "not answered yes: nothing was moved"},
        {"Enter alone: the default is no", {"--prune"}, "\n", true, 1, false, "? [y/N] ", "nothing was moved"},
        {"a word that is not yes", {}, "yes please\n", false, 1, false, "? [y/N] ", "not answered yes"},
        {"the input ends", {}, "\x04", false, 1, false, "? [y/N] ", "no answer: nothing was moved"},
        {"Ctrl-C", {}, "\x03", false, 130, false, "? [y/N] ", "stopped by SIGINT: nothing was moved"},
    };
    // Each row gets a fresh Setting, a new temporary folder, so no row sees another's moves or
    // journals.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Setting s;
        const Snapshot before = snapshot(s.root);
        // What the run prints, foreseen by a plain preview.
        const RunResult preview = run(with_program({}, plus(plus({"-n"}, row.options), {s.root.string()})));
        ASSERT_EQ(preview.status, 0) << preview.out << preview.err;
        const Answered answered = s.ask(plus(plus({"--ask"}, row.options), {s.root.string()}), row.answer, row.watched);
        EXPECT_TRUE(answered.asked);
        std::string question = row.question;
        // "Flatten " is 8 characters, so index 8 is the placeholder R, replaced by the root's
        // path.
        if (question.starts_with("Flatten R")) question.replace(8, 1, s.root.string());
        EXPECT_NE(answered.screen.find(question), std::string::npos) << answered.screen;
        // Watched, standard error is the terminal, so the summary and the outcome are looked for
        // on the screen.
        const std::string& said = row.watched ? answered.screen : answered.result.err;
        // The preview's summary shows before the question in every row, whatever the answer.
        EXPECT_NE(said.find("would move 3 files from 3 directories"), std::string::npos) << said;
        EXPECT_NE(said.find(row.said), std::string::npos) << said;
        EXPECT_EQ(answered.result.status, row.status) << answered.result.err << answered.screen;
        if (row.moved) {
            // The run's lines, byte for byte, and nothing of the preview.
            EXPECT_EQ(answered.result.out, preview.out);
            // A plain run with the same options on the twin, then the two trees compared, shows
            // the asked run moved exactly what a plain run does.
            const RunResult plain = run(with_program({}, plus(row.options, {s.twin.string()})));
            ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
            EXPECT_EQ(snapshot(s.root), snapshot(s.twin));
            EXPECT_EQ(s.journals(), 1u) << "the run keeps its journal";
        } else {
            // On anything but yes no journal is made and nothing moves: the journal comes into
            // being only with the run.
            EXPECT_EQ(answered.result.out, "");
            EXPECT_EQ(snapshot(s.root), before);
            EXPECT_EQ(s.journals(), 0u);
        }
    }
}

// Every problem the preview meets is shown, with its reason, before the
// question; standard output stays empty.
TEST(Ask, ProblemsBeforeTheQuestion) {
    // The file's new name joins the 200-character folder name and the 100-character file name,
    // over 300 bytes against the 255 a name may have, so its move fails; a/x still moves.
    const std::string deep = "d/" + std::string(200, 'd') + "/";
    const std::vector<std::string> entries = {"a/", "a/x", "d/", deep, deep + std::string(100, 'f')};
    // With and without -k the summary tells differently what the run would do at the problem.
    for (const bool keep_going : {false, true}) {
        SCOPED_TRACE(keep_going ? "-k" : "without -k");
        const Setting s(entries);
        const Snapshot before = snapshot(s.root);
        std::vector<std::string> args = {"--ask", s.root.string()};
        if (keep_going) args.insert(args.begin(), "-k");
        // Answered no, so the exit status is 1 and the tree stays as it was.
        const Answered answered = s.ask(args, "n\n");
        EXPECT_TRUE(answered.asked) << answered.result.err;
        EXPECT_EQ(answered.result.out, "");
        const std::string& err = answered.result.err;
        const std::size_t failure = err.find("*** Failed to move: ");
        const std::size_t reason = err.find("File name too long");
        EXPECT_NE(failure, std::string::npos) << err;
        EXPECT_NE(reason, std::string::npos) << err;
        EXPECT_NE(err.find(keep_going ? "the run would go on past the problems above"
                                      : "the run would stop at the problem above"),
                  std::string::npos)
            << err;
        // The question counts only what can move: a/x, not the file whose name is too long.
        EXPECT_NE(answered.screen.find("move 1 file from 1 folder? [y/N] "), std::string::npos) << answered.screen;
        EXPECT_EQ(answered.result.status, 1);
        EXPECT_EQ(snapshot(s.root), before);
    }
}

// What asks nothing: nothing to move, no terminal to answer on, a root
// refused; and the journal kept where --log says.
TEST(Ask, NoQuestion) {
    {
        SCOPED_TRACE("nothing to move");
        // "top" is already in the root and "empty/" holds nothing: no question, status 0, no
        // journal.
        const Setting s({"top", "empty/"});
        const Answered answered = s.ask({"--ask", s.root.string()}, "y\n");
        EXPECT_FALSE(answered.asked);
        EXPECT_EQ(answered.result.status, 0);
        EXPECT_EQ(answered.result.out, "");
        EXPECT_NE(answered.result.err.find("nothing to move in " + s.root.string()), std::string::npos)
            << answered.result.err;
        EXPECT_EQ(s.journals(), 0u);
    }
    {
        SCOPED_TRACE("no terminal: a session without one");
        const Setting s;
        const Snapshot before = snapshot(s.root);
        // setsid -w runs the program in a new session without a controlling terminal, waiting for
        // it. Plain run is used, with no pseudo-terminal, and env points XDG_STATE_HOME at the
        // test's folder so a journal would be counted.
        const RunResult result = run(with_program({"env", "XDG_STATE_HOME=" + s.state.string(), "setsid", "-w"},
                                                  {"--ask", s.root.string()}));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "Cannot ask: no terminal to answer on. Nothing was moved.\n");
        EXPECT_NE(result.err.find("preview with flatten --dry-run"), std::string::npos) << result.err;
        EXPECT_EQ(snapshot(s.root), before);
        EXPECT_EQ(s.journals(), 0u);
    }
    {
        SCOPED_TRACE("--log naming a file that is there: the run could not start");
        const Setting s;
        const Snapshot before = snapshot(s.root);
        const fs::path journal = s.temp.path() / "j";
        // The journal's name already holds a file; its content must survive the refusal.
        write_file(journal, "mine");
        const Answered answered = s.ask({"--ask", "--log", journal.string(), s.root.string()}, "y\n");
        EXPECT_FALSE(answered.asked);
        EXPECT_EQ(answered.result.status, 1);
        EXPECT_EQ(answered.result.out,
                  "Cannot create the journal " + journal.string() + ": the name is taken. Nothing was moved.\n");
        EXPECT_EQ(read_file(journal), "mine");
        EXPECT_EQ(snapshot(s.root), before);
    }
    {
        SCOPED_TRACE("a journal folder that cannot be made: said once, and how to go on with --ask");
        const Setting s;
        const Snapshot before = snapshot(s.root);
        // A file where the state folder should be, so the journal folder below it cannot be made:
        // "Not a directory".
        write_file(s.state, "not a folder");
        const Answered answered = s.ask({"--ask", s.root.string()}, "y\n");
        EXPECT_FALSE(answered.asked);
        EXPECT_EQ(answered.result.status, 1);
        EXPECT_EQ(answered.result.out,
                  "Cannot keep a journal in " + s.folder.string() + ": Not a directory. Nothing was moved.\n");
        EXPECT_EQ(answered.result.err, "flatten: keep the journal elsewhere: flatten --ask --log FILE DIRECTORY\n");
        EXPECT_EQ(snapshot(s.root), before);
    }
    {
        SCOPED_TRACE("a home");
        const Setting s;
        // HOME is s.home in asked runs, so this root is the user's home and is refused with status
        // 2 before any question.
        make_tree(s.home, {"a/", "a/x"});
        const Answered answered = s.ask({"--ask", s.home.string()}, "y\n");
        EXPECT_FALSE(answered.asked);
        EXPECT_EQ(answered.result.status, 2);
        EXPECT_NE(answered.result.out.find("Refusing to flatten a home directory"), std::string::npos)
            << answered.result.out;
        EXPECT_TRUE(fs::exists(s.home / "a" / "x"));
    }
}

// Both undos ask too: the last run's, and a journal named.
TEST(Ask, Undo) {
    const Setting s;
    const Snapshot before = snapshot(s.root);
    // --prune removes the three emptied folders, which is why the undo below offers to make 3
    // folders again.
    ASSERT_EQ(s.ask({"--ask", "--prune", s.root.string()}, "y\n").result.status, 0);
    const Snapshot flattened = snapshot(s.root);
    const Answered no = s.ask({"--ask", "--undo-last", s.root.string()}, "n\n");
    EXPECT_EQ(no.result.status, 1);
    EXPECT_NE(no.screen.find("Take back the run of "), std::string::npos) << no.screen;
    EXPECT_NE(no.screen.find(" on " + s.root.string() + ": move 3 files back and make 3 folders again? [y/N] "),
              std::string::npos)
        << no.screen;
    EXPECT_EQ(no.result.out, "");
    // Nothing failed: the person said no.
    EXPECT_EQ(no.result.err.find("mend what failed"), std::string::npos) << no.result.err;
    EXPECT_NE(no.result.err.find("not answered yes: nothing was moved"), std::string::npos) << no.result.err;
    EXPECT_EQ(snapshot(s.root), flattened);
    const Answered yes = s.ask({"--ask", "--undo-last", s.root.string()}, "y\n");
    EXPECT_EQ(yes.result.status, 0) << yes.result.err;
    EXPECT_EQ(snapshot(s.root), before);
    // One line of standard output for each of the 3 files moved back.
    EXPECT_EQ(std::count(yes.result.out.begin(), yes.result.out.end(), '\n'), 3);
    EXPECT_NE(yes.result.err.find("moved back 3 files"), std::string::npos) << yes.result.err;
    // Taken back: marked so, and nothing more to take back.
    const Answered again = s.ask({"--ask", "--undo-last", s.root.string()}, "y\n");
    EXPECT_FALSE(again.asked);
    EXPECT_EQ(again.result.status, 1);

    // A journal named by --log, taken back by --undo FILE.
    const fs::path journal = s.temp.path() / "j";
    // With --log the journal goes to j, not to the journal folder, which still holds only the
    // first run's.
    ASSERT_EQ(s.ask({"--ask", "--log", journal.string(), s.root.string()}, "y\n").result.status, 0);
    EXPECT_EQ(s.journals(), 1u) << "only the first run's journal is in the folder";
    const Answered undone = s.ask({"--undo", journal.string(), "--ask"}, "y\n");
    EXPECT_NE(undone.screen.find("Take back the run of the journal " + journal.string() + ": move 3 files back? [y/N] "),
              std::string::npos)
        << undone.screen;
    EXPECT_EQ(undone.result.status, 0) << undone.result.err;
    EXPECT_EQ(snapshot(s.root), before);
}

// What the question asks about is what undo does: the journal changed
// while the person reads the question (another run's journal copied over
// it) changes nothing of what yes takes back.
TEST(Ask, UndoTakesBackWhatItAskedAbout) {
    // Two runs, each with its journal; `meanwhile` copies the other run's journal over j after the
    // question shows and before the yes. The root coming back while `other` stays flattened shows
    // undo acts on the journal as read before asking.
    const Setting s;
    const fs::path other = s.temp.path() / "other";
    make_tree(other, {"k/w"});
    const fs::path journal = s.temp.path() / "j";
    const fs::path other_journal = s.temp.path() / "j2";
    const Snapshot before = snapshot(s.root);
    ASSERT_EQ(run(with_program({}, {"--log", journal.string(), s.root.string()})).status, 0);
    ASSERT_EQ(run(with_program({}, {"--log", other_journal.string(), other.string()})).status, 0);
    const Snapshot flattened_other = snapshot(other);
    const Answered undone = run_answering(
        with_program({}, {"--ask", "--undo", journal.string()}), "y\n", s.home, s.state, false,
        [&] { fs::copy_file(other_journal, journal, fs::copy_options::overwrite_existing); });
    EXPECT_TRUE(undone.asked);
    EXPECT_NE(undone.screen.find("move 3 files back? [y/N] "), std::string::npos) << undone.screen;
    EXPECT_EQ(undone.result.status, 0) << undone.result.err;
    EXPECT_EQ(snapshot(s.root), before);
    EXPECT_EQ(snapshot(other), flattened_other);
}

}  // namespace
