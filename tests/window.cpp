/*
 * Gives a windowed test its own Xvfb display and its own copy of the Wine prefix, then runs
 * Windows programs there and reads their console through Wine's trace. Display forks Xvfb and
 * learns its number from -displayfd. It then copies the shared prefix and starts wineserver and a
 * first program, so Wine's desktop belongs to that display. Watched forks a command, collects its
 * standard output and standard error from pipes into out_text_ and trace_, and keeps the exit
 * status once the child is reaped. answer chains these steps in the order a person at the window
 * would follow them.
 */
#include "window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace testing_tree;

namespace testing_window {

std::string missing_display() {
    // "command -v" succeeds only when Xvfb is on the PATH, and then nothing is reported as
    // missing.
    return run({"sh", "-c", "command -v Xvfb"}).status == 0 ? "" : "Xvfb (apt-get install xvfb)";
}

namespace {

// Runs a command with its output going nowhere: a Wine server, or the
// services its first program starts, keep what they inherit open for as
// long as they live.
int quietly(std::vector<std::string> command) {
    // The trailing "sh" becomes $0, so "$@" is exactly the given words, and exec lets the command
    // itself hold the redirected descriptors.
    command.insert(command.begin(), {"sh", "-c", "exec \"$@\" < /dev/null > /dev/null 2>&1", "sh"});
    return run(command).status;
}

// The Wine prefix the other tests use, which the test's own copies.
fs::path shared_prefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    // An empty WINEPREFIX counts as unset. Without HOME, the fallback is a relative ".wine".
    if (prefix != nullptr && *prefix != '\0') return prefix;
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".wine";
}

}  // namespace

Display::Display(const Place& place) {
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
        // The dup above does not carry O_CLOEXEC, so only that copy survives exec; Xvfb writes a
        // line such as "7\n" to it.
        const std::string fd_text = std::to_string(fd);
        // -noreset: the server keeps its state when its last client leaves,
        // instead of starting afresh while the next one connects.
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // If exec fails, the child exits without writing, so the parent's read returns 0, its loop
        // breaks, and it throws.
        _exit(127);
    }
    // Closing the parent's write end lets the read see end of file once the child is gone.
    close(ready[1]);
    std::string number;
    pollfd fd{ready[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // A poll that times out after one second only rechecks the deadline. A reply of "7\n" yields
    // the name ":7".
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&fd, 1, 1000) <= 0) continue;
        char buffer[32];
        const ssize_t got = read(ready[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    // The constructor throws here, so no destructor runs; Xvfb must therefore be stopped and
    // reaped first.
    if (number.find('\n') == std::string::npos) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number.substr(0, number.find('\n'));

    // Where there is none to copy, Wine makes the prefix on first use.
    prefix_ = place.temp.path() / "wine";
    // A system.reg file is taken as the sign that the shared prefix exists and can be copied.
    if (fs::exists(shared_prefix() / "system.reg")) {
        // Other tests' runs keep and remove their journals in it meanwhile:
        // what vanishes as it is copied is theirs, not Wine's.
        const RunResult copied = run({"cp", "-a", shared_prefix().string(), prefix_.string()});
        // cp's status is ignored. The copy is judged by these four entries, since files vanishing
        // mid-copy make cp fail while the copy is still usable.
        for (const char* needed : {"system.reg", "user.reg", "userdef.reg", "drive_c/windows/system32"}) {
            if (!fs::exists(prefix_ / needed)) {
                throw std::runtime_error("cannot copy the Wine prefix " + shared_prefix().string() + ": " + copied.err);
            }
        }
    }
    // The server stays for the whole test, and its desktop starts here, on
    // this display, with the first program of its life.
    quietly({"env", "WINEPREFIX=" + prefix_.string(), "wineserver", "-p"});
    // wine_on reads name_ and prefix_ from *this, so both must be set before this line.
    std::vector<std::string> first = wine_on(place, *this);
    first.insert(first.end(), {"cmd.exe", "/c", "exit"});
    quietly(first);
}

Display::~Display() {
    // wineserver -k ends Wine's processes in this prefix before the display they draw on goes
    // away.
    if (!prefix_.empty()) quietly({"env", "WINEPREFIX=" + prefix_.string(), "wineserver", "-k"});
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

Place::Place() {
    fs::create_directories(home);
    fs::create_directories(state);
}

std::vector<std::string> wine_on(const Place& place, const Display& display) {
    return {"env",
            "WINEDEBUG=-all,+console",
            "HOME=" + place.home.string(),
            "XDG_STATE_HOME=" + place.state.string(),
            "WINEPREFIX=" + display.prefix().string(),
            "DISPLAY=" + display.name(),
            FLATTEN_WINE};
}

fs::path journal_folder(const Place& place, const Display& display) {
    return windows_journal_folder(wine_on(place, display));
}

// The last word of windows_program() is taken as a path, and the named program is looked for in
// that path's folder.
fs::path beside_flatten(const std::string& name) { return fs::path(windows_program().back()).parent_path() / name; }

Watched::Watched(std::vector<std::string> command, const fs::path& folder) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        // Exit status 126 means the folder could not be entered and 127 means exec failed, so the
        // two failures can be told apart from the status.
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

Watched::~Watched() {
    // A negative status_ means the child has not been reaped yet. finish stores 999 after killing
    // it, so the child is never killed twice.
    if (status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
}

bool Watched::wait_until(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // done is checked before any read, so a trace that already satisfies it returns true at once.
    while (!done(trace_)) {
        if (!running()) {
            drain();
            return done(trace_);
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        read_some(200);
    }
    return true;
}

bool Watched::running() {
    if (status_ >= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    // A normal exit with code 3 gives 3, and death by SIGKILL gives 128 + 9 = 137. Once status_ is
    // set, waitpid is not called again.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int Watched::finish() {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (running() && std::chrono::steady_clock::now() < deadline) read_some(200);
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Storing 999 marks the child as reaped, but callers see -1.
        status_ = 999;
        return -1;
    }
    drain();
    return status_;
}

bool Watched::read_some(int wait_ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    // A pipe that has only hung up sets POLLHUP without POLLIN, and a read of 0 appends nothing.
    // Either way the call returns false, so drain also stops at end of file.
    if (poll(fds, 2, wait_ms) <= 0) return false;
    bool got_any = false;
    // The sinks follow the order of fds: standard output first, then the trace from standard
    // error.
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

void Watched::drain() {
    // read_some(0) never blocks, so drain ends at the first poll that finds nothing, even if a
    // Wine process keeps the pipe open.
    while (read_some(0)) {
    }
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search restarts one past each match, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

std::function<bool(const std::string&)> shows_and_reads(const std::string& text, bool line) {
    return [text, line](const std::string& trace) {
        // The read must come after the last time the text was shown, so a read that followed an
        // earlier showing does not count.
        const auto shown = trace.rfind(text);
        return shown != std::string::npos &&
               trace.find(line ? "ReadConsoleW (" : "pending read", shown) != std::string::npos;
    };
}

// Each test's temporary folder has its own name, so tests running side by side get different
// titles.
std::string window_title(const Place& place) { return "flatten test " + place.temp.path().filename().string(); }

int act(const Place& place, const Display& display, const std::string& title, const std::vector<std::string>& actions) {
    std::vector<std::string> command = wine_on(place, display);
    command.insert(command.end(), {beside_flatten("press_keys.exe").string(), title});
    command.insert(command.end(), actions.begin(), actions.end());
    return run(command).status;
}

bool no_window_left(const Place& place, const Display& display, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        // An empty action list only looks for the window, and any nonzero status counts as gone.
        // The check repeats every 100 ms until patience runs out.
        if (act(place, display, title, {}) != 0) return true;
        usleep(100000);
    }
    return false;
}

int answer(const Place& place, const Display& display, const std::vector<std::string>& explorer_args,
           const std::string& typed) {
    const std::string title = window_title(place);
    // The previous program's window shares this title, so it must be gone before new keys are
    // sent.
    EXPECT_TRUE(no_window_left(place, display, title)) << "the window of a program that ended stays";
    std::vector<std::string> command = wine_on(place, display);
    command.insert(command.end(), {beside_flatten("open_like_explorer.exe").string(), "title=" + title});
    command.insert(command.end(), explorer_args.begin(), explorer_args.end());
    Watched watched(command);
    EXPECT_TRUE(watched.wait_until(shows_and_reads("[y/N]", true))) << "never asked:\n" << watched.trace();
    EXPECT_EQ(act(place, display, title, {typed, "Return"}), 0);
    EXPECT_TRUE(watched.wait_until(shows_and_reads(close_prompt, false))) << "never waited:\n" << watched.trace();
    // This check runs before the key is pressed, so a program that ended early is reported rather
    // than counted as closed by the key.
    EXPECT_TRUE(watched.running()) << "ended before a key was pressed";
    EXPECT_EQ(act(place, display, title, {"space"}), 0);
    const int status = watched.finish();
    // A status of -1 means finish killed the program after patience ran out.
    EXPECT_NE(status, -1) << "still running after a key was pressed:\n" << watched.trace();
    return status;
}

}  // namespace testing_window
