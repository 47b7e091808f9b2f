// The shared table of small real trees that the built program runs on, with
// the output, exit status and tree each must give, and the fixture that lays
// a case down and runs it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tree.h"

namespace cli_cases {

namespace fs = std::filesystem;
using namespace testing_tree;

struct Lock {
    std::string dir;
    mode_t mode;
};

enum class Systems { both, posix, windows };

struct CliCase {
    std::string name;
    std::vector<std::string> before;  // the tree, as make_tree reads it
    // Arguments and output are written with "/" for the separator, "{B}" for
    // the temporary folder that holds the tree and "{/}" for a slash that
    // stays a slash on Windows too.
    std::vector<std::string> args;
    std::string output;
    int status;
    std::vector<std::string> after;   // as expected_snapshot reads it
    std::vector<Lock> locks = {};     // permissions set before the run; faults need an unprivileged runner
    // A command that runs the program, e.g. to inject a fault, written as the
    // arguments are.
    std::vector<std::string> wrapper = {};
    Systems systems = Systems::both;
    // Standard error: the reason lines, written as the output is. On Windows
    // the system's reasons are its own: only what each line is about counts.
    std::string errors = {};
};

// Each line of `errors` cut at its last ": ", where the system's reason
// starts.
std::string without_reasons(const std::string& errors);

// How the program is run and how it spells paths: natively, or the Windows
// build under Wine with the drive that Wine maps to "/".
struct Style {
    const char* name;
    const char* program_variable;  // names the program in the environment
    char separator;
    const char* newline;           // text mode on Windows ends lines with CR LF
    bool under_wine;
};

// Names the style in test names instead of dumping its bytes.
inline void PrintTo(const Style& style, std::ostream* os) { *os << style.name; }

inline const Style posix{"Posix", "FLATTEN_EXE", '/', "\n", false};
inline const Style windows{"Windows", "FLATTEN_WINDOWS_EXE", '\\', "\r\n", true};

// `text` with the case's placeholders filled in for the tree's folder `base`
// and the separator and line ends of `style`.
std::string expand(const std::string& text, const fs::path& base, const Style& style);

// Every case of the table.
std::vector<CliCase> cases();

struct StyledCase {
    Style style;
    CliCase c;
};

// Names the case in failure reports instead of dumping its bytes.
inline void PrintTo(const StyledCase& styled, std::ostream* os) { *os << styled.c.name; }

// The cases that the style's program runs.
std::vector<StyledCase> cases_for(const Style& style);

// Whether a case runs in `style`: one for Windows alone not on Linux, and
// under Wine none that is for Linux alone or needs permissions or a
// wrapper (a fault) that only Linux gives.
bool runs_in(const Style& style, const CliCase& c);

// The cases that flatten a directory, as opposed to those that end at the
// command line.
std::vector<StyledCase> walk_cases_for(const Style& style);

// A case's tree laid down in a fresh folder, with the program beside it and
// the locks in place, and the program run there with any arguments. The
// folder is made below `under` when one is given (a mounted file system),
// and the program then runs from where it was built.
class Fixture {
public:
    Fixture(const Style& style, const CliCase& c, const fs::path& under = {})
        : style_(style), c_(c), temp_(under) {
        const char* built = std::getenv(style.program_variable);
        if (built == nullptr) throw std::runtime_error(std::string(style.program_variable) + " must name the program");
        make_tree(base(), c.before);
        // The program runs from inside the folder, so relative roots work and
        // an unprivileged runner can reach it.
        program_ = built;
        if (under.empty()) {
            program_ = base() / fs::path(built).filename();
            fs::copy_file(built, program_);
        }
        if (unprivileged()) give_to_runner(base());
        for (const Lock& lock : c.locks) {
            if (chmod((base() / lock.dir).c_str(), lock.mode) != 0) throw std::runtime_error("cannot lock " + lock.dir);
        }
    }
    ~Fixture() { unlock(); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    const fs::path& base() const { return temp_.path(); }
    bool unprivileged() const { return !c_.locks.empty(); }

    // Runs the program with `options`, then the case's arguments.
    // Options end with "--" before a lone directory, so that one named like
    // an option (--help) is still the directory; a case with options of its
    // own takes them after these.
    RunResult run_with(const std::vector<std::string>& options) const {
        std::vector<std::string> args = options;
        if (!options.empty() && c_.args.size() == 1) args.push_back("--");
        args.insert(args.end(), c_.args.begin(), c_.args.end());
        return run_args(args);
    }

    // Runs the program in the case's folder, as the case's user, with `args`
    // written as the case's are; under the case's wrapper unless told not to.
    RunResult run_args(const std::vector<std::string>& args, bool wrapped = true) const {
        std::vector<std::string> argv;
        if (wrapped) {
            for (const std::string& word : c_.wrapper) argv.push_back(expand(word, base(), style_));
        }
        if (style_.under_wine) {
            // Wine's own messages would mix with the program's.
            const std::vector<std::string> wine = under_wine();
            argv.insert(argv.end(), wine.begin(), wine.end());
        }
        argv.push_back(program_.string());
        for (const std::string& arg : args) argv.push_back(expand(arg, base(), style_));
        const fs::path previous = fs::current_path();
        fs::current_path(base());
        const RunResult result = run(argv, unprivileged());
        fs::current_path(previous);
        return result;
    }

    // The tree without the program, read with the locks lifted.
    Snapshot tree() {
        unlock();
        Snapshot entries = snapshot(base());
        if (program_.parent_path() == base()) entries.erase(program_.filename().string());
        for (const Lock& lock : c_.locks) chmod((base() / lock.dir).c_str(), lock.mode);
        return entries;
    }

    std::string expected_output() const { return expand(c_.output, base(), style_); }

    // Checks the reasons said on standard error: exactly on Linux, without
    // the system's own words under Wine.
    void expect_errors(const std::string& errors) const {
        const std::string expected = expand(c_.errors, base(), style_);
        if (style_.under_wine) {
            EXPECT_EQ(without_reasons(errors), without_reasons(expected));
        } else {
            EXPECT_EQ(errors, expected);
        }
    }

private:
    void unlock() {
        for (const Lock& lock : c_.locks) chmod((base() / lock.dir).c_str(), 0755);
    }

    const Style& style_;
    const CliCase& c_;
    TempDir temp_;
    fs::path program_;
};

}  // namespace cli_cases
