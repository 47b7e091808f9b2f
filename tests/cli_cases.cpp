#include "cli_cases.h"

#include <cstdio>
#include <map>
#include <string_view>

namespace cli_cases {

namespace {

const std::string usage = "Give directory path to flatten as argument.\n";

std::string tool_path(const fs::path& path, const Style& style) {
    return style.under_wine ? wine_path(path) : path.string();
}

}  // namespace

std::string expand(const std::string& text, const fs::path& base, const Style& style) {
    std::string expanded = replace_all(text, "{/}", "\x01");
    expanded = replace_all(expanded, "/", std::string(1, style.separator));
    expanded = replace_all(expanded, "{B}", tool_path(base, style));
    expanded = replace_all(expanded, "\x01", "/");
    return replace_all(expanded, "\n", style.newline);
}

// The longest name a file system takes: with a directory name in front it

namespace {

// no longer fits.
const std::string long_name(255, 'n');
// With "a_" in front, the longest name.
const std::string longest_fitting(253, 'n');

const std::vector<std::string> example_before = {"r/keep.txt", "r/a/x.txt", "r/a/c/y.txt", "r/a/d/w.txt", "r/b/z.txt"};
const std::vector<std::string> example_after = {"r/keep.txt", "r/a/c/", "r/a/d/", "r/b/", "r/0_c_y.txt=r/a/c/y.txt",
                                                "r/0_d_w.txt=r/a/d/w.txt", "r/a_x.txt=r/a/x.txt", "r/b_z.txt=r/b/z.txt"};
// What --verbose prints for the worked example: each source, then its new path.
const std::string example_verbose = "{B}/r/a/c/y.txt -> {B}/r/0_c_y.txt\n{B}/r/a/d/w.txt -> {B}/r/0_d_w.txt\n"
                                    "{B}/r/a/x.txt -> {B}/r/a_x.txt\n{B}/r/b/z.txt -> {B}/r/b_z.txt\n";
const std::string nul(1, '\0');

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

// The run's one move that failed because its new name is taken, as
// standard error says, and what would number it.
std::string taken(const std::string& source, const std::string& destination) {
    return "flatten: cannot move " + source + " to " + destination + ": the new name is taken\n" + keep_both_hint;
}

// A move refused on Windows since its new name would be read as a device,
// as standard error says it.
std::string device_refused(const std::string& source, const std::string& destination) {
    return "flatten: cannot move " + source + " to " + destination +
           ": Windows programs would read the new name as a device (NUL, CON, COM1, ...)\n";
}

// Why Wine's U+FFFD names are not opened, as standard error says it.
const std::string unreadable =
    "Wine shows its name with U+FFFD for bytes that are not UTF-8, not as the file's own name\n";

// Folders whose names start with a device's, and a file named like one.
const std::vector<std::string> device_tree = {"r/COM1.bak/y.txt", "r/Con..d/v",       "r/aux.old/z.txt",
                                              "r/b/nul.txt",      "r/com10.d/t",    "r/lpt\xc2\xb9.x/w",
                                              "r/nul (2).d/u",    "r/nul .d/x"};

}  // namespace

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
         {"r/a/x.txt", "r/b/y.txt"}, {},
         // Counted on the directory itself: the start reads other folders too.
         under_strace({"-o", "/dev/null", "-P", "{B}/r", "-e", "inject=getdents64:error=EIO:when=2"})},
        {"FailedFirstReadBelowTheRoot", {"r/a/x.txt", "r/b/y.txt"}, {"{B}/r"},
         "ERROR scanning for {B}/r/a/*.*\n" + banner, 1, {"r/a/x.txt", "r/b/y.txt"}, {},
         under_strace({"-o", "/dev/null", "-P", "{B}/r/a", "-e", "inject=getdents64:error=EIO:when=1"})},
        {"MissingRoot", {"r/a/x.txt"}, {"{B}/missing"}, "ERROR scanning for {B}/missing/*.*\n" + banner, 1,
         {"r/a/x.txt"}},
        {"RootIsAFile", {"file"}, {"{B}/file"}, "ERROR scanning for {B}/file/*.*\n" + banner, 1, {"file"}},
        {"NoArgument", {"r/a/x.txt"}, {}, usage, 2, {"r/a/x.txt"}},
        {"TwoArguments", {"r/a/x.txt"}, {"{B}/r", "{B}/r"}, "More than one directory: {B}/r and {B}/r\n" + usage, 2,
         {"r/a/x.txt"}},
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
        {"UnknownOption", {"r/a/x.txt"}, {"--quiet", "{B}/r"}, "Unknown option: --quiet\n" + usage, 2,
         {"r/a/x.txt"}},
        {"OptionWithEqualsSign", {"r/a/x.txt"}, {"--dry-run=yes", "{B}/r"}, "Unknown option: --dry-run=yes\n" + usage,
         2, {"r/a/x.txt"}},
        {"LogWithoutFile", {"r/a/x.txt"}, {"--log", "{B}/r"}, "--log needs a FILE, then the directory\n" + usage, 2,
         {"r/a/x.txt"}},
        {"DryRunWithLog", {"r/a/x.txt"}, {"--dry-run", "--log", "{B}/j", "{B}/r"},
         "--dry-run and --log cannot go together: a preview moves nothing\n" + usage, 2, {"r/a/x.txt"}},
        // New names that keep every directory's name; they can collide.
        {"PathNames", example_before, {"--path-names", "{B}/r"},
         "{B}/r/a_c_y.txt\n{B}/r/a_d_w.txt\n{B}/r/a_x.txt\n{B}/r/b_z.txt\n", 0,
         {"r/keep.txt", "r/a/c/", "r/a/d/", "r/b/", "r/a_c_y.txt=r/a/c/y.txt", "r/a_d_w.txt=r/a/d/w.txt",
          "r/a_x.txt=r/a/x.txt", "r/b_z.txt=r/b/z.txt"}},
        {"PathNamesThatCollide", {"r/a/b_c", "r/a_b/c"}, {"--path-names", "{B}/r"},
         "{B}/r/a_b_c\n" + move_failed("{B}/r/a_b/c", "{B}/r/a_b_c") + banner, 1,
         {"r/a/", "r/a_b_c=r/a/b_c", "r/a_b/c"}},
        // Options may follow the directory, and "--" ends them.
        {"OptionAfterTheDirectory", {"r/a/x.txt"}, {"{B}/r", "--dry-run"}, "{B}/r/a_x.txt\n", 0, {"r/a/x.txt"}},
        {"DoubleDashEndsTheOptions", {"-n/a/x", "-n/b/y"}, {"--", "-n"}, "-n/a_x\n-n/b_y\n", 0,
         {"-n/a/", "-n/b/", "-n/a_x=-n/a/x", "-n/b_y=-n/b/y"}},
        // Undo into a directory: the root moved there. Without a journal,
        // nothing moves.
        {"UndoIntoADirectoryWithoutAJournal", {"r/a/x.txt"}, {"--undo", "{B}/j", "{B}/r"},
         "Cannot undo from {B}/j: it cannot be read: No such file or directory. Nothing was moved.\n", 1,
         {"r/a/x.txt"}, {}, {}, Systems::posix},
        {"UndoWithTwoDirectories", {"r/a/x.txt"}, {"--undo", "{B}/j", "{B}/r", "{B}/s"},
         "--undo takes the journal FILE and at most one directory: {B}/s\n" + usage, 2, {"r/a/x.txt"}},
        // With -0 anywhere among the words, standard output stays a list of
        // paths even when the rest is wrong: the line at fault and the usage
        // line go to standard error (the errors below).
        {"NullWithAnUnknownOption", {"r/a/x.txt"}, {"-0", "--quiet", "{B}/r"}, "", 2, {"r/a/x.txt"}},
        {"NullAfterAnUnknownOption", {"r/a/x.txt"}, {"--quiet", "{B}/r", "--null"}, "", 2, {"r/a/x.txt"}},
        {"NullWithTwoDirectories", {"r/a/x.txt"}, {"{B}/r", "-0", "{B}/r"}, "", 2, {"r/a/x.txt"}},
        {"NullWithAnEmptyDirectory", {"r/a/x.txt"}, {"-0", ""}, "", 2, {"r/a/x.txt"}},
        {"NullGivenTwice", {"r/a/x.txt"}, {"-0", "--null", "{B}/r"}, "", 2, {"r/a/x.txt"}},
        {"NullWithLogWithoutFile", {"r/a/x.txt"}, {"-0", "--log", "{B}/r"}, "", 2, {"r/a/x.txt"}},
        {"NullWithDryRunAndLog", {"r/a/x.txt"}, {"--dry-run", "--log", "{B}/j", "{B}/r", "-0"}, "", 2, {"r/a/x.txt"}},
        {"NullWithUndoAndAnotherOption", {"r/a/x.txt"}, {"--undo", "{B}/j", "-k", "-0"}, "", 2, {"r/a/x.txt"}},
        // After "--" it is a name, and still keeps standard output clean.
        {"NullAfterTheEndOfTheOptions", {"r/a/x.txt"}, {"--", "{B}/r", "-0"}, "", 2, {"r/a/x.txt"}},
        // Short options bundled mean what they mean apart: a preview that
        // goes on past a collision, and moves nothing. Alone, a bundle is
        // the directory.
        {"BundledShortOptions", {"r/a_x", "r/a/x", "r/a/y", "r/b/z"}, {"-nk", "{B}/r"},
         move_failed("{B}/r/a/x", "{B}/r/a_x") + "{B}/r/a_y\n{B}/r/b_z\n" + banner, 1,
         {"r/a_x", "r/a/x", "r/a/y", "r/b/z"}},
        {"DirectoryNamedLikeABundle", {"-nk/a/x", "-nk/b/y"}, {"-nk"}, "-nk/a_x\n-nk/b_y\n", 0,
         {"-nk/a/", "-nk/b/", "-nk/a_x=-nk/a/x", "-nk/b_y=-nk/b/y"}},
        {"BundleWithAnUnknownLetter", {"r/a/x.txt"}, {"-nx", "{B}/r"}, "Unknown option: -nx\n" + usage, 2,
         {"r/a/x.txt"}},
        {"NullInABundleWithAnUnknownOption", {"r/a/x.txt"}, {"-k0", "--bogus", "{B}/r"}, "", 2, {"r/a/x.txt"}},
        // --verbose: each line names the file's old path, then its new one,
        // in the run and in its preview alike; with -0 both are ended by a
        // NUL. Failure messages stay as they are.
        {"Verbose", example_before, {"-v", "{B}/r"}, example_verbose, 0, example_after},
        {"VerbosePreview", example_before, {"--dry-run", "--verbose", "{B}/r"}, example_verbose, 0, example_before},
        {"VerboseNullEnded", {"r/a/x", "r/b/y"}, {"{B}/r", "-v0"},
         "{B}/r/a/x" + nul + "{B}/r/a_x" + nul + "{B}/r/b/y" + nul + "{B}/r/b_y" + nul, 0,
         {"r/a/", "r/b/", "r/a_x=r/a/x", "r/b_y=r/b/y"}},
        {"VerboseKeepsTheFailureMessages", {"r/a_x", "r/a/x", "r/a/y", "r/b/z"}, {"-vk", "{B}/r"},
         move_failed("{B}/r/a/x", "{B}/r/a_x") + "{B}/r/a/y -> {B}/r/a_y\n{B}/r/b/z -> {B}/r/b_z\n" + banner, 1,
         {"r/a_x", "r/a/x", "r/a_y=r/a/y", "r/b/", "r/b_z=r/b/z"}},
        // --exclude takes a pattern, never an empty one: that matches no
        // name, and is surely a slip (a shell variable left unset). Last,
        // it has none; before a lone directory, that directory is no pattern.
        {"ExcludeWithAnEmptyPattern", {"r/a/x.txt"}, {"--exclude", "", "{B}/r"},
         "--exclude needs a PATTERN, not an empty argument\n" + usage, 2, {"r/a/x.txt"}},
        {"ExcludeWithAnEmptyPatternAfterEquals", {"r/a/x.txt"}, {"--exclude=", "{B}/r"},
         "--exclude needs a PATTERN, not an empty argument\n" + usage, 2, {"r/a/x.txt"}},
        {"ExcludeLastWithoutAPattern", {"r/a/x.txt"}, {"{B}/r", "--exclude"}, "--exclude needs a PATTERN, then the directory\n" + usage, 2,
         {"r/a/x.txt"}},
        {"ExcludeWithoutAPattern", {"r/a/x.txt"}, {"--exclude", "{B}/r"}, "--exclude needs a PATTERN, then the directory\n" + usage, 2,
         {"r/a/x.txt"}},
        // --keep-levels takes a count of levels, once.
        {"KeepLevelsNotANumber", {"r/a/x.txt"}, {"--keep-levels", "x", "{B}/r"},
         "--keep-levels needs a number of levels, not: x\n" + usage, 2, {"r/a/x.txt"}},
        {"KeepLevelsNegative", {"r/a/x.txt"}, {"--keep-levels=-1", "{B}/r"},
         "--keep-levels needs a number of levels, not: -1\n" + usage, 2, {"r/a/x.txt"}},
        {"KeepLevelsGivenTwice", {"r/a/x.txt"}, {"--keep-levels", "1", "--keep-levels", "1", "{B}/r"},
         "Given twice: --keep-levels\n" + usage, 2, {"r/a/x.txt"}},
        // Three levels stay: c, three down, is flattened into itself.
        {"KeepLevelsAfterEquals", {"r/a/b/c/d/x", "r/a/b/c/y"}, {"--keep-levels=3", "{B}/r"}, "{B}/r/a/b/c/d_x\n", 0,
         {"r/a/b/c/d/", "r/a/b/c/y", "r/a/b/c/d_x=r/a/b/c/d/x"}},
        {"KeepBothGivenTwice", {"r/a/x.txt"}, {"--keep-both", "--keep-both", "{B}/r"},
         "Given twice: --keep-both\n" + usage, 2, {"r/a/x.txt"}},
        // Undo puts back what the journal says: a pattern has nothing to pick.
        {"UndoWithExclude", {"r/a/x.txt"}, {"--undo", "{B}/j", "--exclude", "x"},
         "--undo goes with no other option but --dry-run, --null, --verbose and --ask\n" + usage, 2, {"r/a/x.txt"}},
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
        // A journal below the root would be moved by its own run: refused,
        // however its folder is named, before anything moves.
        {"JournalBelowTheRoot", {"r/a/x", "r/b/"}, {"--log", "{B}/r/b/j", "{B}/r"},
         "Cannot create the journal {B}/r/b/j: it would be below the directory to flatten, and moved with its "
         "files. Nothing was moved.\n",
         2, {"r/a/x", "r/b/"}, {}, {}, Systems::both,
         "flatten: keep the journal in the directory itself, or outside it\n"},
        {"JournalBelowTheRootByDotDot", {"r/a/x", "r/b/"}, {"--log", "{B}/r/a/../b/j", "{B}/r"},
         "Cannot create the journal {B}/r/a/../b/j: it would be below the directory to flatten, and moved with its "
         "files. Nothing was moved.\n",
         2, {"r/a/x", "r/b/"}, {}, {}, Systems::both,
         "flatten: keep the journal in the directory itself, or outside it\n"},
        {"JournalBelowTheRootThroughALink", {"r/a/x", "r/b/", "to_b@r/b"}, {"--log", "{B}/to_b/j", "{B}/r"},
         "Cannot create the journal {B}/to_b/j: it would be below the directory to flatten, and moved with its "
         "files. Nothing was moved.\n",
         2, {"r/a/x", "r/b/", "to_b@r/b"}, {}, {}, Systems::posix,
         "flatten: keep the journal in the directory itself, or outside it\n"},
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
        // A name ending in a dot or a space is a name of its own on Linux;
        // Win32 programs read it without that end ("a_x." as the root's own
        // a_x), so on Windows such a new name is not made.
        {"NamesEndingInADotOrASpace", {"r/a_x", "r/a/x.", "r/a/y ", "r/b/z"}, {"{B}/r"},
         "{B}/r/a_x.\n{B}/r/a_y \n{B}/r/b_z\n", 0,
         {"r/a_x", "r/a/", "r/b/", "r/a_x.=r/a/x.", "r/a_y =r/a/y ", "r/b_z=r/b/z"}, {}, {}, Systems::posix},
        {"NamesEndingInADotOrASpaceOnWindows", {"r/a_x", "r/a/x.", "r/a/y ", "r/b/z"}, {"{B}/r"},
         move_failed("{B}/r/a/x.", "{B}/r/a_x.") + banner, 1, {"r/a_x", "r/a/x.", "r/a/y ", "r/b/z"}, {}, {},
         Systems::windows},
        // Win32 programs read a name as a device by its part before the
        // first dot, the spaces that end it taken off: on Windows no new
        // name is made that names NUL, CON, AUX, COM1 or LPT¹, whatever its
        // extension, while "nul (2).d_u" and a file of its own named
        // "nul.txt" move. On Linux these are names like any other.
        {"DeviceNames", device_tree, {"-k", "{B}/r"},
         "{B}/r/COM1.bak_y.txt\n{B}/r/Con..d_v\n{B}/r/aux.old_z.txt\n{B}/r/b_nul.txt\n{B}/r/com10.d_t\n"
         "{B}/r/lpt\xc2\xb9.x_w\n{B}/r/nul (2).d_u\n{B}/r/nul .d_x\n",
         0,
         {"r/COM1.bak/", "r/Con..d/", "r/aux.old/", "r/b/", "r/com10.d/", "r/lpt\xc2\xb9.x/", "r/nul (2).d/", "r/nul .d/",
          "r/COM1.bak_y.txt=r/COM1.bak/y.txt", "r/Con..d_v=r/Con..d/v", "r/aux.old_z.txt=r/aux.old/z.txt",
          "r/b_nul.txt=r/b/nul.txt", "r/com10.d_t=r/com10.d/t", "r/lpt\xc2\xb9.x_w=r/lpt\xc2\xb9.x/w",
          "r/nul (2).d_u=r/nul (2).d/u", "r/nul .d_x=r/nul .d/x"},
         {}, {}, Systems::posix},
        {"DeviceNamesOnWindows", device_tree, {"-k", "{B}/r"},
         move_failed("{B}/r/COM1.bak/y.txt", "{B}/r/COM1.bak_y.txt") + move_failed("{B}/r/Con..d/v", "{B}/r/Con..d_v") +
             move_failed("{B}/r/aux.old/z.txt", "{B}/r/aux.old_z.txt") + "{B}/r/b_nul.txt\n{B}/r/com10.d_t\n" +
             move_failed("{B}/r/lpt\xc2\xb9.x/w", "{B}/r/lpt\xc2\xb9.x_w") + "{B}/r/nul (2).d_u\n" +
             move_failed("{B}/r/nul .d/x", "{B}/r/nul .d_x") + banner,
         1,
         {"r/COM1.bak/y.txt", "r/Con..d/v", "r/aux.old/z.txt", "r/b/", "r/com10.d/", "r/lpt\xc2\xb9.x/w", "r/nul (2).d/",
          "r/nul .d/x", "r/b_nul.txt=r/b/nul.txt", "r/com10.d_t=r/com10.d/t", "r/nul (2).d_u=r/nul (2).d/u"},
         {}, {}, Systems::windows},
        // NTFS folds names one UTF-16 unit at a time, never a character
        // written as two: a_𐐨 (Deseret, small) is not the root's a_𐐀.
        {"AnotherPlaneIsNotFoldedOnWindows", {"r/a_\xf0\x90\x90\x80", "r/a/\xf0\x90\x90\xa8", "r/b/z"}, {"{B}/r"},
         "{B}/r/a_\xf0\x90\x90\xa8\n{B}/r/b_z\n", 0,
         {"r/a_\xf0\x90\x90\x80", "r/a/", "r/b/", "r/a_\xf0\x90\x90\xa8=r/a/\xf0\x90\x90\xa8", "r/b_z=r/b/z"},
         {}, {}, Systems::windows},
        // Wine gives a_longfilename.txt the short name A_LO~EUC.TXT: a new
        // name that is that short name is taken, in the preview as in the run.
        {"ShortNameOfAnotherFileOnWindows", {"r/a_longfilename.txt", "r/a/LO~EUC.TXT", "r/b/z"}, {"{B}/r"},
         move_failed("{B}/r/a/LO~EUC.TXT", "{B}/r/a_LO~EUC.TXT") + banner, 1,
         {"r/a_longfilename.txt", "r/a/LO~EUC.TXT", "r/b/z"}, {}, {}, Systems::windows},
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
        // A link to a file is never taken for its target. Windows moves
        // the link itself; Wine lists it as a file and opens its target
        // even when told not to, so there it fails to move, and the target,
        // outside the link's folder, stays where it is.
        {"FileLinkUnderWine", {"r/t.txt", "r/a/tofile@../t.txt", "r/a/x.txt", "r/b/"}, {"{B}/r"},
         move_failed("{B}/r/a/tofile", "{B}/r/a_tofile") + banner, 1,
         {"r/t.txt", "r/a/tofile@../t.txt", "r/a/x.txt", "r/b/"}, {}, {}, Systems::windows},
        // Nor for a file whose path differs from the link's in case alone:
        // the file opened is told by its folder's file ID and its own name,
        // case included, never by a path compared without case. A link to
        // a folder "R" beside the root "r", and a link "X" beside "x".
        {"FileLinkToAPathAlikeInCaseUnderWine", {"r/b/y@../../R/b/y", "R/b/y", "r/c/z"}, {"{B}/r"},
         move_failed("{B}/r/b/y", "{B}/r/b_y") + banner, 1, {"r/b/y@../../R/b/y", "R/b/y", "r/c/z"}, {}, {},
         Systems::windows},
        {"FileLinkBesideItsTargetUnderWine", {"r/a/X@x", "r/a/x", "r/b/"}, {"{B}/r"},
         move_failed("{B}/r/a/X", "{B}/r/a_X") + banner, 1, {"r/a/X@x", "r/a/x", "r/b/"}, {}, {}, Systems::windows},
        // What Wine shows of a Linux tree that Windows never holds. A link
        // whose target is missing, which Wine does not list and would let a
        // move replace, takes its name all the same.
        {"DanglingLinkInTheRootUnderWine", {"r/a_x@nowhere", "r/a/x", "r/b/y"}, {"-k", "{B}/r"},
         move_failed("{B}/r/a/x", "{B}/r/a_x") + "{B}/r/b_y\n" + banner, 1,
         {"r/a_x@nowhere", "r/a/x", "r/b/", "r/b_y=r/b/y"}, {}, {}, Systems::windows},
        // Names that are not UTF-8, which Wine shows with U+FFFD, alike, and
        // opens as whichever it finds first: neither moves, and a folder so
        // named is not entered.
        {"NamesNotUtf8UnderWine", {"r/a/n\xff", "r/a/n\xfe", "r/b/y", "r/c\xff/z"}, {"-k", "{B}/r"},
         move_failed("{B}/r/a/n\xef\xbf\xbd", "{B}/r/a_n\xef\xbf\xbd") +
             move_failed("{B}/r/a/n\xef\xbf\xbd", "{B}/r/a_n\xef\xbf\xbd") + "{B}/r/b_y\n" +
             "ERROR scanning for {B}/r/c\xef\xbf\xbd/*.*\n" + banner,
         1, {"r/a/n\xff", "r/a/n\xfe", "r/b/", "r/b_y=r/b/y", "r/c\xff/z"}, {}, {}, Systems::windows},
        // A FIFO, which Wine lists as a file and opens as a pipe that its
        // rename refuses: it is no file on a disk, in the preview as in the
        // run. A socket, which Wine cannot open at all, stays too.
        {"FifoAndSocketUnderWine", {"r/a/p|fifo", "r/a/s|socket", "r/a/x", "r/b/y"}, {"-k", "{B}/r"},
         move_failed("{B}/r/a/p", "{B}/r/a_p") + move_failed("{B}/r/a/s", "{B}/r/a_s") + "{B}/r/a_x\n{B}/r/b_y\n" +
             banner,
         1, {"r/a/p|fifo", "r/a/s|socket", "r/a/", "r/b/", "r/a_x=r/a/x", "r/b_y=r/b/y"}, {}, {}, Systems::windows},
        // A backslash in a Linux name, which Wine shows as it is and
        // Windows reads as a separator: the folder "a\c" would be a/c, the
        // file "f\g" would go to "e_f\g", in a folder "e_f", and neither
        // could be named in a journal. A folder holding such a name fails
        // its listing, as one holding a name the code page cannot spell.
        {"BackslashInANameUnderWine", {"r/a/c/y", "r/b/a\\c/x", "r/e/f\\g", "r/e/h", "r/z/w"}, {"-k", "{B}/r"},
         "{B}/r/0_c_y\nERROR scanning for {B}/r/b/*.*\nERROR scanning for {B}/r/e/*.*\n{B}/r/z_w\n" + banner, 1,
         {"r/a/c/", "r/0_c_y=r/a/c/y", "r/b/a\\c/x", "r/e/f\\g", "r/e/h", "r/z/", "r/z_w=r/z/w"}, {}, {},
         Systems::windows},
        {"NewlineInAName", {"r/a/new\nline", "r/b/"}, {"{B}/r"}, "{B}/r/a_new\nline\n", 0,
         {"r/a/", "r/b/", "r/a_new\nline=r/a/new\nline"}, {}, {}, Systems::posix},
        // Moved as entries, never opened: a pipe with no writer would block.
        {"PipeAndSocketAreMovedUnopened", {"r/a/p|fifo", "r/a/s|socket", "r/b/x"}, {"{B}/r"},
         "{B}/r/a_p\n{B}/r/a_s\n{B}/r/b_x\n", 0, {"r/a/", "r/b/", "r/a_p|fifo", "r/a_s|socket", "r/b_x=r/b/x"},
         {}, {}, Systems::posix},
    };
    for (const auto& [n, width] : {std::pair{10, 1}, {11, 2}, {100, 2}, {101, 3}}) all.push_back(width_case(n, width));
    // A journal is a new file on a disk, or nothing moves: a device, a pipe
    // or a console would take the moves' records and keep none. On Linux a
    // new file is made with O_EXCL, which never opens what is there.
    const struct {
        const char* label;
        const char* journal;
        Systems systems;
    } non_files[] = {
        {"Nul", "NUL", Systems::windows},
        {"NulTxt", "nul.txt", Systems::windows},
        {"NulInAFolder", "{B}/logs/Nul .log", Systems::windows},
        {"Con", "CON", Systems::windows},
        {"Com1", "COM1", Systems::windows},
        {"ConsoleOutput", "CONOUT$", Systems::windows},
        // No device name: what the opened handle is refuses it.
        {"DeviceByItsSystemName", "//?/GLOBALROOT/Device/Null", Systems::windows},
        {"DevNull", "/dev/null", Systems::posix},
        {"Fifo", "{B}/fifo", Systems::posix},
    };
    for (const auto& [label, journal, systems] : non_files) {
        const std::string reason = systems == Systems::windows
                                       ? "it is a device, a pipe or a console, not a file on a disk"
                                       : "File exists";
        all.push_back({std::string("JournalThatIsNoFile") + label, {"r/a/x.txt", "fifo|fifo", "logs/"},
                       {"--log", journal, "{B}/r"},
                       "Cannot create the journal " + std::string(journal) + ": " + reason + ". Nothing was moved.\n", 1,
                       {"r/a/x.txt", "fifo|fifo", "logs/"}, {}, {}, systems});
    }
    // What each failure says on standard error.
    const std::map<std::string, std::string> errors = {
        {"TrailingSeparatorInFailureMessage", taken("{B}/r//a/x.txt", "{B}/r/a_x.txt")},
        {"CollisionWithARootDirectory", taken("{B}/r/a/x", "{B}/r/a_x")},
        {"CollisionWithARootFile", taken("{B}/r/a/x.txt", "{B}/r/a_x.txt")},
        {"TwoFilesComposeOneName", taken("{B}/r/a_b/c.txt", "{B}/r/a_b_c.txt")},
        {"NestedSameNameDirectories", taken("{B}/r/x/y/f.txt", "{B}/r/0_y_f.txt")},
        {"PathNamesThatCollide", taken("{B}/r/a_b/c", "{B}/r/a_b_c")},
        {"NamesDifferingOnlyInCaseOnWindows", taken("{B}/r/d/X.txt", "{B}/r/d_X.txt")},
        {"FileLinkUnderWine",
         "flatten: cannot move {B}/r/a/tofile to {B}/r/a_tofile: the system opened what the link leads to, not the "
         "link\n"},
        {"FileLinkToAPathAlikeInCaseUnderWine",
         "flatten: cannot move {B}/r/b/y to {B}/r/b_y: the system opened what the link leads to, not the link\n"},
        {"FileLinkBesideItsTargetUnderWine",
         "flatten: cannot move {B}/r/a/X to {B}/r/a_X: the system opened what the link leads to, not the link\n"},
        {"DanglingLinkInTheRootUnderWine", taken("{B}/r/a/x", "{B}/r/a_x")},
        {"NamesNotUtf8UnderWine",
         "flatten: cannot move {B}/r/a/n\xef\xbf\xbd to {B}/r/a_n\xef\xbf\xbd: " + unreadable +
             "flatten: cannot move {B}/r/a/n\xef\xbf\xbd to {B}/r/a_n\xef\xbf\xbd: " + unreadable +
             "flatten: cannot list {B}/r/c\xef\xbf\xbd: " + unreadable},
        {"FifoAndSocketUnderWine",
         "flatten: cannot move {B}/r/a/p to {B}/r/a_p: it is a device, a pipe or a console, not a file on a disk\n"
         "flatten: cannot move {B}/r/a/s to {B}/r/a_s: a device that does not exist\n"},
        {"BackslashInANameUnderWine",
         "flatten: cannot list {B}/r/b: Invalid name\nflatten: cannot list {B}/r/e: Invalid name\n"},
        {"ShortNameOfAnotherFileOnWindows", taken("{B}/r/a/LO~EUC.TXT", "{B}/r/a_LO~EUC.TXT")},
        {"NamesEndingInADotOrASpaceOnWindows",
         "flatten: cannot move {B}/r/a/x. to {B}/r/a_x.: Windows programs would read the new name without its final "
         "dot or space\n"},
        {"DeviceNamesOnWindows", device_refused("{B}/r/COM1.bak/y.txt", "{B}/r/COM1.bak_y.txt") +
                                     device_refused("{B}/r/Con..d/v", "{B}/r/Con..d_v") +
                                     device_refused("{B}/r/aux.old/z.txt", "{B}/r/aux.old_z.txt") +
                                     device_refused("{B}/r/lpt\xc2\xb9.x/w", "{B}/r/lpt\xc2\xb9.x_w") +
                                     device_refused("{B}/r/nul .d/x", "{B}/r/nul .d_x")},
        {"UnreadableDirectory", "flatten: cannot list {B}/r/a/c: Permission denied\n"},
        {"ReadOnlyDirectory", "flatten: cannot move {B}/r/a/x.txt to {B}/r/a_x.txt: Permission denied\n"},
        {"UnwritableRoot", "flatten: cannot move {B}/r/a/x.txt to {B}/r/a_x.txt: Permission denied\n"},
        {"FailedFurtherRead", "flatten: cannot list {B}/r: Input/output error\n"},
        {"FailedFirstReadBelowTheRoot", "flatten: cannot list {B}/r/a: Input/output error\n"},
        {"MissingRoot", "flatten: cannot list {B}/missing: No such file or directory\n"},
        {"RootIsAFile", "flatten: cannot list {B}/file: Not a directory\n"},
        {"DestinationNameTooLong",
         "flatten: cannot move {B}/r/a/" + long_name + " to {B}/r/a_" + long_name + ": File name too long\n"},
        {"NullWithAnUnknownOption", "Unknown option: --quiet\n" + usage},
        {"NullAfterAnUnknownOption", "Unknown option: --quiet\n" + usage},
        {"NullWithTwoDirectories", "More than one directory: {B}/r and {B}/r\n" + usage},
        {"NullWithAnEmptyDirectory", "The directory is an empty argument\n" + usage},
        {"NullGivenTwice", "Given twice: --null\n" + usage},
        {"NullWithLogWithoutFile", "--log needs a FILE, then the directory\n" + usage},
        {"NullWithDryRunAndLog", "--dry-run and --log cannot go together: a preview moves nothing\n" + usage},
        {"NullWithUndoAndAnotherOption",
         "--undo goes with no other option but --dry-run, --null, --verbose and --ask\n" + usage},
        {"NullAfterTheEndOfTheOptions", "More than one directory: {B}/r and -0\n" + usage},
        {"BundledShortOptions", taken("{B}/r/a/x", "{B}/r/a_x")},
        {"VerboseKeepsTheFailureMessages", taken("{B}/r/a/x", "{B}/r/a_x")},
        {"NullInABundleWithAnUnknownOption", "Unknown option: --bogus\n" + usage},
    };
    for (CliCase& c : all) {
        if (const auto found = errors.find(c.name); found != errors.end()) c.errors = found->second;
    }
    return all;
}

std::string without_reasons(const std::string& errors) {
    std::string cut;
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        const std::string_view line(errors.data() + start, end - start);
        cut.append(line.substr(0, line.rfind(": "))).append("\n");
        start = end + 1;
    }
    return cut;
}

bool runs_in(const Style& style, const CliCase& c) {
    const bool posix_only = c.systems == Systems::posix || !c.locks.empty() || !c.wrapper.empty();
    return style.under_wine ? !posix_only : c.systems != Systems::windows;
}

std::vector<StyledCase> cases_for(const Style& style) {
    std::vector<StyledCase> chosen;
    for (CliCase& c : cases()) {
        if (runs_in(style, c)) chosen.push_back({style, std::move(c)});
    }
    return chosen;
}

// A case's tree laid down in a fresh folder, with the program beside it and

std::vector<StyledCase> walk_cases_for(const Style& style) {
    std::vector<StyledCase> chosen;
    for (StyledCase& styled : cases_for(style)) {
        const CliCase& c = styled.c;
        const bool with_option = c.args.size() == 2 && (c.args[0] == "--path-names" || c.args[0] == "-k");
        if ((c.args.size() == 1 || with_option) && c.status != 2 && c.wrapper.empty()) {
            chosen.push_back(std::move(styled));
        }
    }
    return chosen;
}

}  // namespace cli_cases
