// The built program on small real trees: its exact output, exit status and the
// tree it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

const std::string usage = "Give directory path to flatten as argument.\n";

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
    std::vector<std::string> wrapper = {};  // a command that runs the program, e.g. to inject a fault
    Systems systems = Systems::both;
};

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
void PrintTo(const Style& style, std::ostream* os) { *os << style.name; }

const Style posix{"Posix", "FLATTEN_EXE", '/', "\n", false};
const Style windows{"Windows", "FLATTEN_WINDOWS_EXE", '\\', "\r\n", true};

std::string tool_path(const fs::path& path, const Style& style) {
    return style.under_wine ? wine_path(path) : path.string();
}

std::string expand(const std::string& text, const fs::path& base, const Style& style) {
    std::string expanded = replace_all(text, "{/}", "\x01");
    expanded = replace_all(expanded, "/", std::string(1, style.separator));
    expanded = replace_all(expanded, "{B}", tool_path(base, style));
    expanded = replace_all(expanded, "\x01", "/");
    return replace_all(expanded, "\n", style.newline);
}

// The longest name a file system takes: with a directory name in front it
// no longer fits.
const std::string long_name(255, 'n');
// With "a_" in front, the longest name.
const std::string longest_fitting(253, 'n');

const std::vector<std::string> example_before = {"r/keep.txt", "r/a/x.txt", "r/a/c/y.txt", "r/a/d/w.txt", "r/b/z.txt"};

// A root with n subdirectories, each holding a directory s with f.txt: the
// index of the subdirectory shows in the file's new name.
CliCase width_case(int n, int width) {
    CliCase c{"Width" + std::to_string(n), {}, {"{B}/r"}, "", 0, {}};
    for (int i = 0; i < n; ++i) {
        char dir[16];
        char index[16];
        std::snprintf(dir, sizeof dir, "r/d%03d", i);
        std::snprintf(index, sizeof index, "%0*d", width, i);
        c.before.push_back(std::string(dir) + "/s/f.txt");
        c.output += "{B}/r/" + std::string(index) + "_s_f.txt\n";
        c.after.push_back(std::string(dir) + "/s/");
        c.after.push_back("r/" + std::string(index) + "_s_f.txt=" + dir + "/s/f.txt");
    }
    return c;
}

std::vector<CliCase> cases() {
    std::vector<CliCase> all = {
        {"WorkedExample", example_before, {"{B}/r"},
         "{B}/r/0_c_y.txt\n{B}/r/0_d_w.txt\n{B}/r/a_x.txt\n{B}/r/b_z.txt\n", 0,
         {"r/keep.txt", "r/a/c/", "r/a/d/", "r/b/", "r/0_c_y.txt=r/a/c/y.txt", "r/0_d_w.txt=r/a/d/w.txt",
          "r/a_x.txt=r/a/x.txt", "r/b_z.txt=r/b/z.txt"}},
        {"RootWithTrailingSlash", {"r/a/x.txt", "r/b/c/y.txt", "r/b/d/z.txt"}, {"{B}/r/"},
         "{B}/r/a_x.txt\n{B}/r/1_c_y.txt\n{B}/r/1_d_z.txt\n", 0,
         {"r/a/", "r/b/c/", "r/b/d/", "r/a_x.txt=r/a/x.txt", "r/1_c_y.txt=r/b/c/y.txt", "r/1_d_z.txt=r/b/d/z.txt"}},
        // The separator after the root is never doubled; the joins below it
        // do not look for one.
        {"TrailingSeparatorInFailureMessage", {"r/a_x.txt", "r/a/x.txt"}, {"{B}/r/"},
         move_failed("{B}/r//a/x.txt", "{B}/r/a_x.txt") + banner, 1, {"r/a_x.txt", "r/a/x.txt"}},
        {"RootEndingInSlashOnWindows", {"r/a/x.txt", "r/b/y.txt"}, {"{B}/r{/}"}, "{B}/r{/}a_x.txt\n{B}/r{/}b_y.txt\n", 0,
         {"r/a/", "r/b/", "r/a_x.txt=r/a/x.txt", "r/b_y.txt=r/b/y.txt"}, {}, {}, Systems::windows},
        {"RelativeRoot", {"r/a/x.txt", "r/b/y.txt"}, {"r"}, "r/a_x.txt\nr/b_y.txt\n", 0,
         {"r/a/", "r/b/", "r/a_x.txt=r/a/x.txt", "r/b_y.txt=r/b/y.txt"}},
        // A single subdirectory gets no index: c's index path is a's.
        {"SingleSubdirectoryGetsNoIndex", {"r/a/c/y.txt", "r/b/"}, {"{B}/r"}, "{B}/r/0_c_y.txt\n", 0,
         {"r/a/c/", "r/b/", "r/0_c_y.txt=r/a/c/y.txt"}},
        // The root's only subdirectory, and a chain of only subdirectories,
        // move their files too.
        {"OnlySubdirectoryChain", {"r/keep", "r/a/x.txt", "r/a/b/c/y.txt"}, {"{B}/r"}, "{B}/r/c_y.txt\n{B}/r/a_x.txt\n",
         0, {"r/keep", "r/a/b/c/", "r/c_y.txt=r/a/b/c/y.txt", "r/a_x.txt=r/a/x.txt"}},
        // A directory's name in the root is as taken as a file's.
        {"CollisionWithARootDirectory", {"r/a_x/", "r/a/x", "r/b/y"}, {"{B}/r"},
         move_failed("{B}/r/a/x", "{B}/r/a_x") + banner, 1, {"r/a_x/", "r/a/x", "r/b/y"}},
        {"CollisionWithARootFile", {"r/a_x.txt", "r/a/x.txt", "r/a/y.txt", "r/b/z.txt"}, {"{B}/r"},
         move_failed("{B}/r/a/x.txt", "{B}/r/a_x.txt") + banner, 1,
         {"r/a_x.txt", "r/a/x.txt", "r/a/y.txt", "r/b/z.txt"}},
        // a/b_c.txt and a_b/c.txt both compose a_b_c.txt: the first in sorted
        // order wins, the second fails like any collision.
        {"TwoFilesComposeOneName", {"r/a/b_c.txt", "r/a_b/c.txt", "r/z/f"}, {"{B}/r"},
         "{B}/r/a_b_c.txt\n" + move_failed("{B}/r/a_b/c.txt", "{B}/r/a_b_c.txt") + banner, 1,
         {"r/a/", "r/a_b_c.txt=r/a/b_c.txt", "r/a_b/c.txt", "r/z/f"}},
        // Both y levels below x have x's index path and the same name.
        {"NestedSameNameDirectories", {"r/x/y/f.txt", "r/x/y/y/f.txt", "r/z/g"}, {"{B}/r"},
         "{B}/r/0_y_f.txt\n" + move_failed("{B}/r/x/y/f.txt", "{B}/r/0_y_f.txt") + banner, 1,
         {"r/x/y/f.txt", "r/x/y/y/", "r/0_y_f.txt=r/x/y/y/f.txt", "r/z/g"}},
        // c cannot be listed: d and b are not visited, a's own file still moves.
        {"UnreadableDirectory", example_before, {"{B}/r"},
         "ERROR scanning for {B}/r/a/c/*.*\n{B}/r/a_x.txt\n" + banner, 1,
         {"r/keep.txt", "r/a/c/y.txt", "r/a/d/w.txt", "r/b/z.txt", "r/a_x.txt=r/a/x.txt"},
         {{"r/a/c", 0}}},
        {"ReadOnlyDirectory", {"r/a/x.txt", "r/a/y.txt", "r/b/z.txt"}, {"{B}/r"},
         move_failed("{B}/r/a/x.txt", "{B}/r/a_x.txt") + banner, 1, {"r/a/x.txt", "r/a/y.txt", "r/b/z.txt"},
         {{"r/a", 0555}}},
        {"UnwritableRoot", {"r/a/x.txt", "r/b/z.txt"}, {"{B}/r"},
         move_failed("{B}/r/a/x.txt", "{B}/r/a_x.txt") + banner, 1, {"r/a/x.txt", "r/b/z.txt"}, {{"r", 0555}}},
        // The end of a directory and a failed read are told apart: a read
        // that fails after the first entries fails the scan.
        {"FailedFurtherRead", {"r/a/x.txt", "r/b/y.txt"}, {"{B}/r"}, "ERROR scanning for {B}/r/*.*\n" + banner, 1,
         {"r/a/x.txt", "r/b/y.txt"}, {}, under_strace({"-o", "/dev/null", "-e", "inject=getdents64:error=EIO:when=2"})},
        {"FailedFirstReadBelowTheRoot", {"r/a/x.txt", "r/b/y.txt"}, {"{B}/r"},
         "ERROR scanning for {B}/r/a/*.*\n" + banner, 1, {"r/a/x.txt", "r/b/y.txt"}, {},
         under_strace({"-o", "/dev/null", "-e", "inject=getdents64:error=EIO:when=3"})},
        {"MissingRoot", {"r/a/x.txt"}, {"{B}/missing"}, "ERROR scanning for {B}/missing/*.*\n" + banner, 1,
         {"r/a/x.txt"}},
        {"RootIsAFile", {"file"}, {"{B}/file"}, "ERROR scanning for {B}/file/*.*\n" + banner, 1, {"file"}},
        {"NoArgument", {"r/a/x.txt"}, {}, usage, 2, {"r/a/x.txt"}},
        {"TwoArguments", {"r/a/x.txt"}, {"{B}/r", "{B}/r"},
         "Not an option: {B}/r (options come before the directory)\n" + usage, 2, {"r/a/x.txt"}},
        {"EmptyArgument", {"r/a/x.txt"}, {""}, usage, 2, {"r/a/x.txt"}},
        // One argument is always the directory, whatever it looks like.
        {"DirectoryNamedDryRun", {"--dry-run/a/x", "--dry-run/b/y"}, {"--dry-run"}, "--dry-run/a_x\n--dry-run/b_y\n", 0,
         {"--dry-run/a/", "--dry-run/b/", "--dry-run/a_x=--dry-run/a/x", "--dry-run/b_y=--dry-run/b/y"}},
        {"DirectoryNamedN", {"-n/a/x", "-n/b/y"}, {"-n"}, "-n/a_x\n-n/b_y\n", 0,
         {"-n/a/", "-n/b/", "-n/a_x=-n/a/x", "-n/b_y=-n/b/y"}},
        {"DirectoryNamedUndo", {"--undo/a/x"}, {"--undo"}, "--undo/a_x\n", 0, {"--undo/a/", "--undo/a_x=--undo/a/x"}},
        // Help and version only when no directory has that name.
        {"DirectoryNamedHelp", {"--help/a/x", "--help/b/y"}, {"--help"}, "--help/a_x\n--help/b_y\n", 0,
         {"--help/a/", "--help/b/", "--help/a_x=--help/a/x", "--help/b_y=--help/b/y"}},
        {"DirectoryNamedV", {"-V/a/x", "-V/b/y"}, {"-V"}, "-V/a_x\n-V/b_y\n", 0,
         {"-V/a/", "-V/b/", "-V/a_x=-V/a/x", "-V/b_y=-V/b/y"}},
        // Options come before the directory, and only known ones.
        {"UnknownOption", {"r/a/x.txt"}, {"--verbose", "{B}/r"}, "Unknown option: --verbose\n" + usage, 2,
         {"r/a/x.txt"}},
        {"OptionWithEqualsSign", {"r/a/x.txt"}, {"--log=j", "{B}/r"}, "Unknown option: --log=j\n" + usage, 2,
         {"r/a/x.txt"}},
        {"LogWithoutFile", {"r/a/x.txt"}, {"--log", "{B}/r"}, "--log needs a FILE, then the directory\n" + usage, 2,
         {"r/a/x.txt"}},
        {"DryRunWithLog", {"r/a/x.txt"}, {"--dry-run", "--log", "{B}/j", "{B}/r"},
         "--dry-run and --log cannot go together: a preview moves nothing\n" + usage, 2, {"r/a/x.txt"}},
        {"OptionAfterTheDirectory", {"r/a/x.txt"}, {"{B}/r", "--dry-run"},
         "Not an option: {B}/r (options come before the directory)\n" + usage, 2, {"r/a/x.txt"}},
        {"UndoWithADirectory", {"r/a/x.txt"}, {"--undo", "{B}/j", "{B}/r"},
         "--undo takes the journal FILE alone: {B}/r\n" + usage, 2, {"r/a/x.txt"}},
        // A dry run of a directory named like an option.
        {"DryRunOfDirectoryNamedN", {"-n/a/x"}, {"-n", "-n"}, "-n/a_x\n", 0, {"-n/a/x"}},
        // A journal never replaces a file: nothing moves. The system's reason
        // is given, in the words of Linux or of Wine.
        {"JournalAlreadyThere", {"r/a/x.txt", "j"}, {"--log", "j", "{B}/r"},
         "Cannot create the journal j: File exists. Nothing was moved.\n", 1, {"r/a/x.txt", "j"}},
        {"JournalInAMissingFolder", {"r/a/x.txt"}, {"--log", "missing/dir/j", "{B}/r"},
         "Cannot create the journal missing/dir/j: No such file or directory. Nothing was moved.\n", 1,
         {"r/a/x.txt"}, {}, {}, Systems::posix},
        {"JournalInAMissingFolderOnWindows", {"r/a/x.txt"}, {"--log", "missing/dir/j", "{B}/r"},
         "Cannot create the journal missing/dir/j: Path not found. Nothing was moved.\n", 1, {"r/a/x.txt"}, {}, {},
         Systems::windows},
        {"JournalInAnUnwritableFolder", {"r/a/x.txt", "locked/"}, {"--log", "{B}/locked/j", "{B}/r"},
         "Cannot create the journal {B}/locked/j: Permission denied. Nothing was moved.\n", 1,
         {"r/a/x.txt", "locked/"}, {{"locked", 0555}}},
        {"NoSubdirectories", {"r/x.txt", "r/y"}, {"{B}/r"}, "", 0, {"r/x.txt", "r/y"}},
        {"EmptySubdirectories", {"r/x.txt", "r/a/", "r/b/c/"}, {"{B}/r"}, "", 0, {"r/x.txt", "r/a/", "r/b/c/"}},
        // Links are moved as links; the link to an ancestor is not followed,
        // so nothing loops and the target is untouched.
        {"LinksAreMovedNotFollowed", {"r/t.txt", "r/a/x.txt", "r/a/tofile@../t.txt", "r/a/up@..", "r/b/"}, {"{B}/r"},
         "{B}/r/a_tofile\n{B}/r/a_up\n{B}/r/a_x.txt\n", 0,
         {"r/t.txt", "r/a/", "r/b/", "r/a_tofile@../t.txt", "r/a_up@..", "r/a_x.txt=r/a/x.txt"}, {}, {},
         Systems::posix},
        {"SpacesAndHighBytes", {"r/my dir/a file.txt", "r/caf\xc3\xa9/\xff.bin", "r/-x/-n"}, {"{B}/r"},
         "{B}/r/-x_-n\n{B}/r/caf\xc3\xa9_\xff.bin\n{B}/r/my dir_a file.txt\n", 0,
         {"r/my dir/", "r/caf\xc3\xa9/", "r/-x/", "r/my dir_a file.txt=r/my dir/a file.txt",
          "r/caf\xc3\xa9_\xff.bin=r/caf\xc3\xa9/\xff.bin", "r/-x_-n=r/-x/-n"},
         {}, {}, Systems::posix},
        // Hostile names and entries.
        {"DestinationNameTooLong", {"r/a/" + long_name, "r/b/z"}, {"{B}/r"},
         move_failed("{B}/r/a/" + long_name, "{B}/r/a_" + long_name) + banner, 1, {"r/a/" + long_name, "r/b/z"}},
        {"DestinationNameOfTheLongestLength", {"r/a/" + longest_fitting, "r/b/z"}, {"{B}/r"},
         "{B}/r/a_" + longest_fitting + "\n{B}/r/b_z\n", 0,
         {"r/a/", "r/b/", "r/a_" + longest_fitting + "=r/a/" + longest_fitting, "r/b_z=r/b/z"}},
        // Names in any script, a name beside its look-alike: each file moves
        // under its own name.
        {"NamesInAnyScript", {"r/données/日本語.txt", "r/données/Ωmega.txt", "r/données/😀.txt", "r/d/a.txt", "r/d/ā.txt"},
         {"{B}/r"},
         "{B}/r/d_a.txt\n{B}/r/d_ā.txt\n{B}/r/données_Ωmega.txt\n{B}/r/données_日本語.txt\n{B}/r/données_😀.txt\n", 0,
         {"r/données/", "r/d/", "r/d_a.txt=r/d/a.txt", "r/d_ā.txt=r/d/ā.txt", "r/données_Ωmega.txt=r/données/Ωmega.txt",
          "r/données_日本語.txt=r/données/日本語.txt", "r/données_😀.txt=r/données/😀.txt"}},
        // The new name d_X.txt is d_x.txt in another case: a second name on
        // Linux, the same name where names fold case, as on Windows.
        {"NamesDifferingOnlyInCase", {"r/d_x.txt", "r/d/X.txt", "r/e/f.txt"}, {"{B}/r"},
         "{B}/r/d_X.txt\n{B}/r/e_f.txt\n", 0, {"r/d_x.txt", "r/d/", "r/e/", "r/d_X.txt=r/d/X.txt", "r/e_f.txt=r/e/f.txt"},
         {}, {}, Systems::posix},
        {"NamesDifferingOnlyInCaseOnWindows", {"r/d_x.txt", "r/d/X.txt", "r/e/f.txt"}, {"{B}/r"},
         move_failed("{B}/r/d/X.txt", "{B}/r/d_X.txt") + banner, 1, {"r/d_x.txt", "r/d/X.txt", "r/e/f.txt"}, {}, {},
         Systems::windows},
        {"RootNamedInAnyScript", {"Äpfel-Ω/a/x", "Äpfel-Ω/b/y"}, {"{B}/Äpfel-Ω"}, "{B}/Äpfel-Ω/a_x\n{B}/Äpfel-Ω/b_y\n", 0,
         {"Äpfel-Ω/a/", "Äpfel-Ω/b/", "Äpfel-Ω/a_x=Äpfel-Ω/a/x", "Äpfel-Ω/b_y=Äpfel-Ω/b/y"}},
        // Windows lists links to directories as directories: each keeps its
        // number (k is c's first subdirectory), but none is entered, so
        // nothing outside moves and the root's own file stays; the links stay
        // where they are.
        {"DirectoryLinksAreNotEntered",
         {"r/keep.txt", "r/a/x.txt", "r/a/out@../../outside", "r/b/up@..", "r/c/k@../../outside", "r/c/m/s/f",
          "r/c/n/g", "outside/deep/secret.txt"},
         {"{B}/r"}, "{B}/r/a_x.txt\n{B}/r/2_1_s_f\n{B}/r/2_n_g\n", 0,
         {"r/keep.txt", "r/a/out@../../outside", "r/b/up@..", "r/c/k@../../outside", "r/c/m/s/", "r/c/n/",
          "outside/deep/secret.txt", "r/a_x.txt=r/a/x.txt", "r/2_1_s_f=r/c/m/s/f", "r/2_n_g=r/c/n/g"},
         {}, {}, Systems::windows},
        {"NewlineInAName", {"r/a/new\nline", "r/b/"}, {"{B}/r"}, "{B}/r/a_new\nline\n", 0,
         {"r/a/", "r/b/", "r/a_new\nline=r/a/new\nline"}, {}, {}, Systems::posix},
        // Moved as entries, never opened: a pipe with no writer would block.
        {"PipeAndSocketAreMovedUnopened", {"r/a/p|fifo", "r/a/s|socket", "r/b/x"}, {"{B}/r"},
         "{B}/r/a_p\n{B}/r/a_s\n{B}/r/b_x\n", 0, {"r/a/", "r/b/", "r/a_p|fifo", "r/a_s|socket", "r/b_x=r/b/x"},
         {}, {}, Systems::posix},
    };
    for (const auto& [n, width] : {std::pair{10, 1}, {11, 2}, {100, 2}, {101, 3}}) all.push_back(width_case(n, width));
    return all;
}

struct StyledCase {
    Style style;
    CliCase c;
};

// Names the case in failure reports instead of dumping its bytes.
void PrintTo(const StyledCase& styled, std::ostream* os) { *os << styled.c.name; }

std::vector<StyledCase> cases_for(const Style& style) {
    std::vector<StyledCase> chosen;
    for (CliCase& c : cases()) {
        const bool posix_only = c.systems == Systems::posix || !c.locks.empty() || !c.wrapper.empty();
        const bool wanted = style.under_wine ? !posix_only : c.systems != Systems::windows;
        if (wanted) chosen.push_back({style, std::move(c)});
    }
    return chosen;
}

// A case's tree laid down in a fresh folder, with the program beside it and
// the locks in place, and the program run there with any arguments.
class Fixture {
public:
    Fixture(const Style& style, const CliCase& c) : style_(style), c_(c) {
        const char* built = std::getenv(style.program_variable);
        if (built == nullptr) throw std::runtime_error(std::string(style.program_variable) + " must name the program");
        make_tree(base(), c.before);
        // The program runs from inside the folder, so relative roots work and
        // an unprivileged runner can reach it.
        program_ = base() / fs::path(built).filename();
        fs::copy_file(built, program_);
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
    RunResult run_with(const std::vector<std::string>& options) const {
        std::vector<std::string> args = options;
        args.insert(args.end(), c_.args.begin(), c_.args.end());
        return run_args(args);
    }

    // Runs the program in the case's folder, as the case's user, with `args`
    // written as the case's are.
    RunResult run_args(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = c_.wrapper;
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
        entries.erase(program_.filename().string());
        for (const Lock& lock : c_.locks) chmod((base() / lock.dir).c_str(), lock.mode);
        return entries;
    }

    std::string expected_output() const { return expand(c_.output, base(), style_); }

private:
    void unlock() {
        for (const Lock& lock : c_.locks) chmod((base() / lock.dir).c_str(), 0755);
    }

    const Style& style_;
    const CliCase& c_;
    TempDir temp_;
    fs::path program_;
};

class Cli : public ::testing::TestWithParam<StyledCase> {};

TEST_P(Cli, OutputStatusAndTree) {
    const auto& [style, c] = GetParam();
    Fixture fixture(style, c);
    const RunResult result = fixture.run_with({});
    EXPECT_EQ(result.out, fixture.expected_output());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(fixture.tree(), expected_snapshot(c.after));
}

// The cases that flatten a directory, as opposed to those that end at the
// command line.
std::vector<StyledCase> walk_cases_for(const Style& style) {
    std::vector<StyledCase> chosen;
    for (StyledCase& styled : cases_for(style)) {
        const CliCase& c = styled.c;
        if (c.args.size() == 1 && c.status != 2 && c.wrapper.empty()) chosen.push_back(std::move(styled));
    }
    return chosen;
}

class WithOptions : public ::testing::TestWithParam<StyledCase> {};

// A preview prints what the run that follows it prints, ends as it ends, and
// moves nothing.
TEST_P(WithOptions, ADryRunForetellsTheRunAndMovesNothing) {
    const auto& [style, c] = GetParam();
    Fixture fixture(style, c);
    const Snapshot before = fixture.tree();
    const RunResult preview = fixture.run_with({"--dry-run"});
    EXPECT_EQ(fixture.tree(), before) << "the preview changed the tree";
    const RunResult result = fixture.run_with({});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(preview.out, result.out);
    EXPECT_EQ(preview.err, "");
    EXPECT_EQ(preview.status, result.status);
    EXPECT_EQ(result.out, fixture.expected_output());
}

// A run with a journal is the usual run, and its journal takes it back: the
// tree is as it was before, whether the run succeeded or failed.
TEST_P(WithOptions, ALoggedRunIsTheUsualRunAndUndoTakesItBack) {
    const auto& [style, c] = GetParam();
    Fixture fixture(style, c);
    const Snapshot before = fixture.tree();
    const RunResult result = fixture.run_with({"--log", "{B}/journal"});
    EXPECT_EQ(result.out, fixture.expected_output());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
    Snapshot after = fixture.tree();
    ASSERT_EQ(after.count("journal"), 1u) << "no journal was written";
    after.erase("journal");
    EXPECT_EQ(after, expected_snapshot(c.after));

    // Undo is run as the user who made the run, without the case's arguments.
    const RunResult undone = fixture.run_args({"--undo", "{B}/journal"});
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_EQ(undone.err, "");
    Snapshot restored = fixture.tree();
    restored.erase("journal");
    EXPECT_EQ(restored, before);
}

// The sole argument --help, -h, --version or -V (or /? on Windows) with no
// directory of that name, a file of that name included: the help or the
// version on standard output, exit 0, nothing touched.
class HelpAndVersion : public ::testing::TestWithParam<Style> {};

TEST_P(HelpAndVersion, AreGivenWhenNoDirectoryHasTheName) {
    const Style& style = GetParam();
    const std::string help_start =
        "Usage: flatten DIRECTORY\n       flatten --dry-run DIRECTORY\n       flatten --log FILE DIRECTORY\n"
        "       flatten --undo FILE\n";
    std::vector<std::pair<std::string, std::string>> words = {
        {"--help", help_start}, {"-h", help_start}, {"--version", "flatten " FLATTEN_VERSION "\n"},
        {"-V", "flatten " FLATTEN_VERSION "\n"}};
    if (style.under_wine) words.emplace_back("{/}?", help_start);
    for (const auto& [word, start] : words) {
        SCOPED_TRACE(word);
        const CliCase c{word, {"r/a/x", "--version", "-h"}, {word}, "", 0, {}};
        Fixture fixture(style, c);
        const Snapshot before = fixture.tree();
        const RunResult result = fixture.run_args({word});
        EXPECT_TRUE(result.out.starts_with(replace_all(start, "\n", style.newline))) << result.out;
        if (start == help_start) {
            for (const std::string mentioned : {"--dry-run", "--log FILE", "--undo FILE", "--help", "--version",
                                                "Exit status", "man flatten", "directory named --help"}) {
                EXPECT_NE(result.out.find(mentioned), std::string::npos) << mentioned;
            }
        } else {
            EXPECT_EQ(result.out, replace_all(start, "\n", style.newline));
        }
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture.tree(), before);
    }
}

const auto case_name = [](const auto& test) { return test.param.c.name; };
INSTANTIATE_TEST_SUITE_P(Posix, HelpAndVersion, ::testing::Values(posix), [](const auto&) { return "Linux"; });
INSTANTIATE_TEST_SUITE_P(Windows, HelpAndVersion, ::testing::Values(windows), [](const auto&) { return "Wine"; });
INSTANTIATE_TEST_SUITE_P(Posix, Cli, ::testing::ValuesIn(cases_for(posix)), case_name);
INSTANTIATE_TEST_SUITE_P(Windows, Cli, ::testing::ValuesIn(cases_for(windows)), case_name);
INSTANTIATE_TEST_SUITE_P(Posix, WithOptions, ::testing::ValuesIn(walk_cases_for(posix)), case_name);
INSTANTIATE_TEST_SUITE_P(Windows, WithOptions, ::testing::ValuesIn(walk_cases_for(windows)), case_name);

}  // namespace
