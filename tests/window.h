// A window of the Windows build under Wine, as a person meets it: a display
// of the test's own (Xvfb), a program started as Explorer starts it, in a
// console of its own, what that window shows, and keys pressed there.
//
// open_like_explorer.exe, beside flatten.exe, starts a program as Explorer
// does, naming its window so that a test finds it among those of tests
// running beside it; press_keys.exe presses keys there, and clicks. What the
// window shows is read from Wine's trace of the console (WINEDEBUG=+console):
// it names each text written to it, each line the program asks for
// ("ReadConsoleW"), and "pending read" each time it waits for input there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tree.h"

namespace testing_window {

// How long a state may take to come: far beyond what it takes, so that only
// a program that never gets there fails.
inline constexpr auto patience = std::chrono::seconds(60);

// What a test with a window needs and this machine lacks; empty when
// nothing.
std::string missing_display();

// A folder for a test's trees, with the home and state folders that the
// programs it starts are given, so that nothing lands in the real home.
struct Place {
    testing_tree::TempDir temp;
    std::filesystem::path home = temp.path() / "home";
    std::filesystem::path state = temp.path() / "state";
    Place();
};

// An X server of the test's own, and a Wine of its own whose windows show
// there, both gone with it. Wine's desktop takes the display of the program
// that starts it, for as long as its server lives: started by a program with
// none (any Windows test beside this one), it gives no console a window. So
// the test's Wine has a prefix of its own, a copy of the one the other tests
// use, whose server starts on this display.
class Display {
public:
    explicit Display(const Place& place);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    const std::string& name() const { return name_; }
    const std::filesystem::path& prefix() const { return prefix_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::filesystem::path prefix_;
};

// The start of a command that runs a Windows program in the test's Wine, on
// its display, with Wine's trace of the console.
std::vector<std::string> wine_on(const Place& place, const Display& display);

// The folder where flatten.exe keeps its journals in the test's Wine.
std::filesystem::path journal_folder(const Place& place, const Display& display);

// A program built beside the flatten.exe under test.
std::filesystem::path beside_flatten(const std::string& name);

// A Windows program started under Wine (in `folder` when one is given), its
// standard output and Wine's trace (its standard error) read as they come.
// Killed when it goes, if it still runs.
class Watched {
public:
    explicit Watched(std::vector<std::string> command, const std::filesystem::path& folder = {});
    ~Watched();
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    // Reads until `done` holds of the trace, the program ends, or patience
    // runs out; whether `done` holds.
    bool wait_until(const std::function<bool(const std::string&)>& done);

    bool running();

    // The exit status once the program ends, or -1 when it did not within
    // patience (it is then killed).
    int finish();

    const std::string& trace() const { return trace_; }
    const std::string& out() const { return out_text_; }

private:
    // Reads what is there within `wait_ms`; whether anything was.
    bool read_some(int wait_ms);
    // Reads what is left once the program has ended: a process of Wine's
    // own may keep the pipes open.
    void drain();

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = -1;
    std::string trace_;
    std::string out_text_;
};

std::size_t count_of(const std::string& text, const std::string& what);

// Whether the window shows `text` and, since it did, the program reads
// there: a line, typed into the console's line editing, whose keys wait in
// the console until it reads them (`line`), or a key, read once what was
// typed before is thrown away ("pending read": the console waits).
std::function<bool(const std::string&)> shows_and_reads(const std::string& text, bool line);

inline const std::string close_prompt = "Press any key to close this window.";

// The name of a test's window: the program's path would be the same in a
// test beside it.
std::string window_title(const Place& place);

// press_keys.exe's actions on the window named `title`; its status (2 when
// there is no such window).
int act(const Place& place, const Display& display, const std::string& title,
        const std::vector<std::string>& actions);

// Whether the window is gone: that of a program that ended goes a moment
// later, and the next program's keys must not go to it.
bool no_window_left(const Place& place, const Display& display, const std::string& title);

// The program that open_like_explorer.exe starts with `explorer_args`,
// asked as the person at the window would be: the question shows, `typed`
// and Enter are pressed, the program ends its run and waits for a key
// before its window closes, and gets one. Its exit status.
int answer(const Place& place, const Display& display, const std::vector<std::string>& explorer_args,
           const std::string& typed);

}  // namespace testing_window
