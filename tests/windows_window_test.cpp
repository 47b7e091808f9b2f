// The Windows build as people who never open a console meet it, under Wine:
// the commands install.cmd adds to Explorer's menu of folders, and the
// window of a program started from Explorer, which closes when the program
// ends.
//
// A window needs a display: each test starts an Xvfb of its own (without
// one, Wine's console has no window, and Wine's console of a unix terminal
// is told apart by its hidden window). open_like_explorer.exe, beside
// flatten.exe, starts a program as Explorer does, in a console of its own,
// whose window it names so that the test finds it among those of tests
// running beside it; press_keys.exe presses keys there, and clicks. What the
// window shows is read from Wine's trace of the console (WINEDEBUG=+console):
// it names each text written to it, each line the program asks for
// ("ReadConsoleW"), and "pending read" each time it waits for input there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// How long a state may take to come: far beyond what it takes, so that only
// a program that never gets there fails.
constexpr auto patience = std::chrono::seconds(60);

// The display a test with a window needs, said when missing.
std::string missing_display() {
    return run({"sh", "-c", "command -v Xvfb"}).status == 0 ? "" : "Xvfb (apt-get install xvfb)";
}

// An X server of the test's own, gone with it.
class Display {
public:
    Display() {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            // Xvfb writes its display's number on this descriptor once it
            // serves; what it says of the displays it passes over is noise.
            const int fd = dup(ready[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd_text = std::to_string(fd);
            execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        std::string number;
        pollfd fd{ready[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (poll(&fd, 1, 1000) <= 0) continue;
            char buffer[32];
            const ssize_t got = read(ready[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(ready[0]);
        if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number.substr(0, number.find('\n'));
    }
    ~Display() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A folder for a test's trees, with the home and state folders that the
// programs it starts are given, so that nothing lands in the real home.
struct Place {
    TempDir temp;
    fs::path home = temp.path() / "home";
    fs::path state = temp.path() / "state";
    Place() {
        fs::create_directories(home);
        fs::create_directories(state);
    }
};

// The start of a command that runs a Windows program under Wine, on
// `display` when one is given, with Wine's trace of the console.
std::vector<std::string> wine_on(const Place& place, const Display* display) {
    std::vector<std::string> command = {"env", "WINEDEBUG=-all,+console", "HOME=" + place.home.string(),
                                        "XDG_STATE_HOME=" + place.state.string()};
    command.push_back(display != nullptr ? "DISPLAY=" + display->name() : "DISPLAY=");
    command.push_back(FLATTEN_WINE);
    return command;
}

fs::path beside_flatten(const std::string& name) {
    return fs::path(windows_program().back()).parent_path() / name;
}

// A Windows program started under Wine, its standard output and Wine's
// trace (its standard error) read as they come.
class Watched {
public:
    explicit Watched(std::vector<std::string> command, const fs::path& folder = {}) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
            std::vector<char*> raw;
            for (std::string& word : command) raw.push_back(word.data());
            raw.push_back(nullptr);
            execvp(raw[0], raw.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Watched() {
        if (status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    // Reads until `done` holds of the trace, the program ends, or patience
    // runs out; whether `done` holds.
    bool wait_until(const std::function<bool(const std::string&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done(trace_)) {
            if (!running() || std::chrono::steady_clock::now() > deadline) return done(trace_);
            read_some(200);
        }
        return true;
    }

    bool running() {
        if (status_ >= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }

    // The exit status once the program ends, or -1 when it did not within
    // patience (it is then killed).
    int finish() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (running() && std::chrono::steady_clock::now() < deadline) read_some(200);
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = 999;
            return -1;
        }
        // What the pipes still hold; a process of Wine's own may keep them open.
        while (read_some(0)) {
        }
        return status_;
    }

    const std::string& trace() const { return trace_; }
    const std::string& out() const { return out_text_; }

private:
    // Reads what is there within `wait_ms`; whether anything was.
    bool read_some(int wait_ms) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, wait_ms) <= 0) return false;
        bool got_any = false;
        std::string* sinks[2] = {&out_text_, &trace_};
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
                got_any = true;
            }
        }
        return got_any;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = -1;
    std::string trace_;
    std::string out_text_;
};

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Whether the window shows `text` and, since it did, the program reads
// there: a line, typed into the console's line editing, whose keys wait
// in the console until it reads them (`line`), or a key, read once what
// was typed before is thrown away ("pending read": the console waits).
std::function<bool(const std::string&)> shows_and_reads(const std::string& text, bool line) {
    return [text, line](const std::string& trace) {
        const auto shown = trace.rfind(text);
        return shown != std::string::npos &&
               trace.find(line ? "ReadConsoleW (" : "pending read", shown) != std::string::npos;
    };
}

const std::string close_prompt = "Press any key to close this window.";

// The name of a test's window: the program's path would be the same in a
// test beside it.
std::string window_title(const Place& place) { return "flatten test " + place.temp.path().filename().string(); }

// press_keys.exe's actions on the window named `title`; its status (2 when
// there is no such window).
int act(const Place& place, const Display& display, const std::string& title, const std::vector<std::string>& actions) {
    std::vector<std::string> command = wine_on(place, &display);
    command.insert(command.end(), {beside_flatten("press_keys.exe").string(), title});
    command.insert(command.end(), actions.begin(), actions.end());
    return run(command).status;
}

// Whether the window is gone: that of a program that ended goes a moment
// later, and the next program's keys must not go to it.
bool no_window_left(const Place& place, const Display& display, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (act(place, display, title, {}) != 0) return true;
        usleep(100000);
    }
    return false;
}

// The program, asked as the person at the window would be: the question
// shows, the answer is typed, the program ends its run and waits for a key
// before its window closes, and gets one. Its exit status.
int answer(const Place& place, const Display& display, const std::vector<std::string>& explorer_args,
           const std::string& typed) {
    const std::string title = window_title(place);
    EXPECT_TRUE(no_window_left(place, display, title)) << "the window of a program that ended stays";
    std::vector<std::string> command = wine_on(place, &display);
    command.insert(command.end(), {beside_flatten("open_like_explorer.exe").string(), "title=" + title});
    command.insert(command.end(), explorer_args.begin(), explorer_args.end());
    Watched watched(command);
    EXPECT_TRUE(watched.wait_until(shows_and_reads("[y/N]", true))) << "never asked:\n" << watched.trace();
    EXPECT_EQ(act(place, display, title, {typed, "Return"}), 0);
    EXPECT_TRUE(watched.wait_until(shows_and_reads(close_prompt, false))) << "never waited:\n" << watched.trace();
    EXPECT_TRUE(watched.running()) << "ended before a key was pressed";
    EXPECT_EQ(act(place, display, title, {"space"}), 0);
    const int status = watched.finish();
    EXPECT_NE(status, -1) << "still running after a key was pressed:\n" << watched.trace();
    return status;
}

// The menu entries install.cmd makes, below HKCU\Software\Classes.
struct Entry {
    std::string key;
    std::string title;
    std::string options;
    std::string folder;  // how Explorer names the folder: %1, or %V inside it
};
const std::vector<Entry> entries = {
    {"Directory\\shell\\flatten", "Flatten this folder...", "--ask --prune --keep-both", "%1"},
    {"Directory\\shell\\flatten-undo", "Undo the last flatten here", "--ask --undo-last", "%1"},
    {"Directory\\Background\\shell\\flatten", "Flatten this folder...", "--ask --prune --keep-both", "%V"},
    {"Directory\\Background\\shell\\flatten-undo", "Undo the last flatten here", "--ask --undo-last", "%V"},
};
const std::string classes = "HKCU\\Software\\Classes\\";

RunResult reg(const Place& place, const std::vector<std::string>& args) {
    std::vector<std::string> command = wine_on(place, nullptr);
    command.push_back("reg");
    command.insert(command.end(), args.begin(), args.end());
    return run(command);
}

// A script of the zip run in its folder, as a double click runs it but
// with /quiet: it does not wait for a key.
RunResult script(const Place& place, const fs::path& folder, const std::string& name) {
    std::vector<std::string> command = wine_on(place, nullptr);
    command.insert(command.end(), {"cmd", "/c", name, "/quiet"});
    Watched watched(command, folder);
    const int status = watched.finish();
    return {watched.out(), "", status};
}

std::vector<fs::path> journals_ending(const std::string& suffix) {
    std::vector<fs::path> found;
    const fs::path folder = windows_journal_folder();
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(suffix)) found.push_back(entry.path());
    }
    return found;
}

// All in one test, since the registry is one for every test. install.cmd
// alone refuses; double-clicked, uninstall.cmd waits for a key. Unpacked with flatten.exe in folders of awkward names, it
// adds the four entries with their command lines exactly; each command,
// read back from the registry as Explorer reads it and run as Explorer runs
// it, asks first: a "no" leaves the tree as it was, byte for byte; a "yes"
// flattens it as --prune --keep-both does, keeping a journal; the undo
// entry, answered yes, puts the tree back exactly. uninstall.cmd removes
// those four entries and nothing else. (A folder named with "%" is not
// among them: Wine's cmd drops the sign from the script's own path, which
// Windows' cmd keeps.)
TEST(WindowsMenu, InstallAddsEntriesThatAskRunAndUndoAndUninstallRemovesOnlyThem) {
    ASSERT_EQ(missing_display(), "") << "this test needs a display for its windows";
    const Place place;
    const Display display;
    // Alone, without flatten.exe beside it, install.cmd says so and adds
    // nothing.
    const fs::path alone = place.temp.path() / "only the script";
    fs::create_directories(alone);
    fs::copy_file(fs::path(FLATTEN_SOURCE_DIR) / "windows/install.cmd", alone / "install.cmd");
    const RunResult refused = script(place, alone, "install.cmd");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("flatten.exe is not beside install.cmd"), std::string::npos) << refused.out;
    for (const Entry& entry : entries) {
        EXPECT_NE(reg(place, {"query", classes + entry.key}).status, 0) << entry.key << " is there";
    }
    // Double-clicked, a script says what it did in a window that then waits
    // for a key.
    fs::copy_file(fs::path(FLATTEN_SOURCE_DIR) / "windows/uninstall.cmd", alone / "uninstall.cmd");
    {
        const std::string title = window_title(place);
        std::vector<std::string> command = wine_on(place, &display);
        command.insert(command.end(), {beside_flatten("open_like_explorer.exe").string(), "title=" + title, "line",
                                       "cmd.exe /c \"" + wine_path(alone / "uninstall.cmd") + "\""});
        Watched watched(command);
        EXPECT_TRUE(watched.wait_until(shows_and_reads("Press any key to continue", true))) << watched.trace();
        EXPECT_NE(watched.trace().find("nothing to take away"), std::string::npos) << watched.trace();
        EXPECT_TRUE(watched.running());
        EXPECT_EQ(act(place, display, title, {"space"}), 0);
        EXPECT_EQ(watched.finish(), 0) << watched.trace();
    }

    for (const std::string unpacked : {"flatten 1.7 (x64) & more ^!", "Mañana Ω 日本語 unpacked"}) {
        SCOPED_TRACE(unpacked);
        const fs::path folder = place.temp.path() / unpacked;
        fs::create_directories(folder);
        fs::copy_file(windows_program().back(), folder / "flatten.exe");
        for (const std::string name : {"install.cmd", "uninstall.cmd"}) {
            fs::copy_file(fs::path(FLATTEN_SOURCE_DIR) / "windows" / name, folder / name);
        }
        const std::string exe = wine_path(folder / "flatten.exe");
        // Another program's entry, which uninstall.cmd must leave.
        ASSERT_EQ(reg(place, {"add", classes + "Directory\\shell\\another-program\\command", "/ve", "/d", "x", "/f"})
                      .status,
                  0);
        for (const Entry& entry : entries) {
            ASSERT_NE(reg(place, {"query", classes + entry.key}).status, 0) << entry.key << " is there already";
        }

        const RunResult installed = script(place, folder, "install.cmd");
        EXPECT_EQ(installed.status, 0) << installed.out;
        EXPECT_NE(installed.out.find("Added to the menu of every folder in Explorer"), std::string::npos)
            << installed.out;
        for (const Entry& entry : entries) {
            SCOPED_TRACE(entry.key);
            const std::string command = "\"" + exe + "\" " + entry.options + " -- \"" + entry.folder + "\"";
            // reg writes what it shows in the console's code page: exact
            // for a name in ASCII.
            const RunResult title = reg(place, {"query", classes + entry.key, "/ve"});
            EXPECT_NE(title.out.find("    (Default)    REG_SZ    " + entry.title + "\r\n"), std::string::npos)
                << title.out;
            if (std::all_of(unpacked.begin(), unpacked.end(), [](unsigned char c) { return c < 0x80; })) {
                const RunResult shown = reg(place, {"query", classes + entry.key + "\\command", "/ve"});
                EXPECT_NE(shown.out.find("    (Default)    REG_SZ    " + command + "\r\n"), std::string::npos)
                    << shown.out;
            }
            std::vector<std::string> show = wine_on(place, nullptr);
            show.insert(show.end(), {beside_flatten("open_like_explorer.exe").string(), "show", entry.key});
            EXPECT_EQ(run(show).out, command + "\n");
        }

        // The commands, answered as a person would, on a root of a name no
        // other test's journal has.
        const std::string name = "trip " + place.temp.path().filename().string() + (unpacked[0] == 'f' ? "a" : "b");
        const std::vector<std::string> tree = {"keep", "a_x", "a/x", "a/b/y", "c/z", "c/keep"};
        const fs::path root = place.temp.path() / name;
        const fs::path twin = place.temp.path() / ("twin of " + name);
        for (const std::string& entry : tree) {
            for (const fs::path& base : {root, twin}) {
                fs::create_directories((base / entry).parent_path());
                write_file(base / entry, entry);
            }
        }
        const RunResult twin_run = run_windows({"--no-log", "--prune", "--keep-both", wine_path(twin)});
        ASSERT_EQ(twin_run.status, 0) << twin_run.out << twin_run.err;
        const Snapshot original = snapshot(root);

        EXPECT_EQ(answer(place, display, {"verb", entries[0].key, wine_path(root)}, "n"), 1);
        EXPECT_EQ(snapshot(root), original);

        EXPECT_EQ(answer(place, display, {"verb", entries[0].key, wine_path(root)}, "y"), 0);
        EXPECT_EQ(snapshot(root), snapshot(twin));
        EXPECT_NE(snapshot(root), original);
        EXPECT_EQ(journals_ending("_" + name + ".journal").size(), 1u);

        EXPECT_EQ(answer(place, display, {"verb", entries[3].key, wine_path(root)}, "y"), 0);
        EXPECT_EQ(snapshot(root), original);
        const std::vector<fs::path> undone = journals_ending("_" + name + ".journal.undone");
        EXPECT_EQ(undone.size(), 1u);
        for (const fs::path& journal : undone) fs::remove(journal);

        const RunResult uninstalled = script(place, folder, "uninstall.cmd");
        EXPECT_EQ(uninstalled.status, 0) << uninstalled.out;
        for (const Entry& entry : entries) {
            EXPECT_NE(reg(place, {"query", classes + entry.key}).status, 0) << entry.key << " is still there";
        }
        EXPECT_EQ(reg(place, {"query", classes + "Directory\\shell\\another-program\\command"}).status, 0);
        EXPECT_EQ(reg(place, {"delete", classes + "Directory\\shell\\another-program", "/f"}).status, 0);
        const RunResult again = script(place, folder, "uninstall.cmd");
        EXPECT_EQ(again.status, 0);
        EXPECT_NE(again.out.find("nothing to take away"), std::string::npos) << again.out;
    }
}

// Double-clicked, with no folder: the window says how to use it, and stays
// until a key goes down there; a click, a key that only modifies others
// and a key's release do not close it. (A change of focus cannot be shown:
// Wine's console passes none on to the program.)
TEST(WindowsOwnConsole, DoubleClickedItSaysHowToUseItAndWaitsForAKey) {
    ASSERT_EQ(missing_display(), "") << "this test needs a display for its windows";
    const Place place;
    const Display display;
    const std::string title = window_title(place);
    std::vector<std::string> command = wine_on(place, &display);
    command.insert(command.end(), {beside_flatten("open_like_explorer.exe").string(), "title=" + title, "line",
                                   wine_path(windows_program().back())});
    Watched watched(command);
    ASSERT_TRUE(watched.wait_until(shows_and_reads(close_prompt, false))) << watched.trace();
    EXPECT_NE(watched.trace().find("To flatten a folder, drag it onto flatten.exe. Or run install.cmd"),
              std::string::npos)
        << watched.trace();
    EXPECT_TRUE(watched.running());
    for (const std::string ignored : {"click", "shift"}) {
        const std::size_t reads = count_of(watched.trace(), "pending read");
        ASSERT_EQ(act(place, display, title, {ignored}), 0);
        // Read, and waited on again.
        EXPECT_TRUE(watched.wait_until(
            [&](const std::string& trace) { return count_of(trace, "pending read") > reads; }))
            << ignored << " ended the wait:\n" << watched.trace();
        EXPECT_TRUE(watched.running()) << ignored;
    }
    EXPECT_EQ(act(place, display, title, {"space"}), 0) << watched.trace();
    EXPECT_EQ(watched.finish(), 2) << watched.trace();
}

// A folder dropped on flatten.exe: Explorer runs it with the folder alone.
// It asks as --ask does, then keeps its window until a key is pressed.
TEST(WindowsOwnConsole, ADroppedFolderIsAskedForAndTheWindowWaits) {
    ASSERT_EQ(missing_display(), "") << "this test needs a display for its windows";
    const Place place;
    const Display display;
    const std::string name = "dropped " + place.temp.path().filename().string();
    const fs::path root = place.temp.path() / name;
    make_tree(root, {"keep", "a/x", "b/y"});
    const Snapshot original = snapshot(root);
    const std::string line = "\"" + wine_path(windows_program().back()) + "\" \"" + wine_path(root) + "\"";

    EXPECT_EQ(answer(place, display, {"line", line}, "n"), 1);
    EXPECT_EQ(snapshot(root), original);
    EXPECT_EQ(answer(place, display, {"line", line}, "y"), 0);
    EXPECT_EQ(snapshot(root), expected_snapshot({"keep", "a_x=a/x", "b_y=b/y", "a/", "b/"}));
    const std::vector<fs::path> kept = journals_ending("_" + name + ".journal");
    EXPECT_EQ(kept.size(), 1u);
    for (const fs::path& journal : kept) fs::remove(journal);
}

// In a console it shares (cmd.exe's, in a window of cmd's own) it is no
// window of its own: it neither asks nor waits.
TEST(WindowsOwnConsole, InAConsoleItSharesItNeitherAsksNorWaits) {
    ASSERT_EQ(missing_display(), "") << "this test needs a display for its windows";
    const Place place;
    const Display display;
    make_tree(place.temp.path(), {"r/a/x"});
    std::vector<std::string> command = wine_on(place, &display);
    command.insert(command.end(), {beside_flatten("open_like_explorer.exe").string(), "line",
                                   "cmd.exe /c " + wine_path(windows_program().back()) + " --no-log " +
                                       wine_path(place.temp.path() / "r")});
    Watched watched(command);
    EXPECT_EQ(watched.finish(), 0) << watched.trace();
    EXPECT_EQ(watched.trace().find(close_prompt), std::string::npos) << watched.trace();
    EXPECT_TRUE(fs::exists(place.temp.path() / "r/a_x"));
}

// On a unix terminal Wine gives the program a console of its own too, with
// a hidden window: the terminal stays when the program ends, so it neither
// asks nor waits, with a folder or with none.
TEST(WindowsOwnConsole, OnAUnixTerminalItNeitherAsksNorWaits) {
    const Place place;
    make_tree(place.temp.path(), {"r/a/x"});
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--no-log", wine_path(place.temp.path() / "r")}}) {
        // A program that waited would wait for ever: bounded, it fails.
        std::vector<std::string> command = {"timeout", "120", "env", "HOME=" + place.home.string()};
        const std::vector<std::string> program = windows_program();
        command.insert(command.end(), program.begin(), program.end());
        command.insert(command.end(), args.begin(), args.end());
        const RunResult screen = run_on_terminal(command, place.state);
        EXPECT_EQ(screen.status, args.empty() ? 2 : 0) << screen.out;
        EXPECT_EQ(screen.out.find("[y/N]"), std::string::npos) << screen.out;
        EXPECT_EQ(screen.out.find(close_prompt), std::string::npos) << screen.out;
    }
    EXPECT_TRUE(fs::exists(place.temp.path() / "r/a_x"));
}

}  // namespace
