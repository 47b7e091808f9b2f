// The top of a file system is refused, however it is spelled, and nothing is
// touched. Never tried on the machine's own "/": on Linux the program runs
// in a throwaway root (a folder holding the program and its libraries,
// entered with chroot in a mount namespace of its own); under Wine a drive
// letter is mapped to a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

std::string refused(const std::string& root) { return "Refusing to flatten the top of a file system: " + root + "\n"; }

// A tree with files to move, and a link to above the top.
const std::vector<std::string> top_tree = {"keep", "sub/a/x", "sub/b/y", "d/e/f", "uplink@.."};

// The program and the shared libraries it loads, copied to the same places
// below `top`.
void install_program(const fs::path& top, const std::string& program) {
    fs::copy_file(program, top / "flatten");
    const RunResult listed = run({"ldd", program});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::regex library("(/[^ ]+) \\(0x");
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, library)) continue;
        const fs::path source = match[1].str();
        const fs::path copy = top / source.relative_path();
        fs::create_directories(copy.parent_path());
        fs::copy_file(fs::canonical(source), copy, fs::copy_options::overwrite_existing);
    }
}

// Runs the program with `args` inside `top`, as if `top` were "/", after
// `setup` (shell commands, "$0" being `top`). /proc is there too: the
// sanitizer build reads it.
RunResult run_in(const fs::path& top, const std::vector<std::string>& args, const std::string& setup = "") {
    const std::string script = setup + "mount --rbind /proc \"$0/proc\" && exec chroot \"$0\" /flatten \"$@\"";
    std::vector<std::string> command = {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script,
                                        top.string()};
    command.insert(command.end(), args.begin(), args.end());
    return run(command);
}

TEST(TopOfAFileSystem, IsRefusedHoweverSpelledAndAFolderBelowIsStillFlattened) {
    const TempDir temp;
    const fs::path top = temp.path() / "top";
    fs::create_directories(top / "proc");
    install_program(top, program_under_test());
    make_tree(top, top_tree);
    fs::create_directory_symlink("/", top / "tolink");
    const Snapshot before = snapshot(top);

    // From inside, the working folder is "/" and "/.." is "/" again.
    for (const std::string root : {"/", "//", "/./", "/..", "/sub/..", ".", "..", "/tolink", "tolink", "/tolink/"}) {
        SCOPED_TRACE("flatten " + root);
        const RunResult result = run_in(top, {root});
        EXPECT_EQ(result.out, refused(root));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(top), before);
    }
    // No option gets past the guard; no journal is created.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-n", "/"}, {"--dry-run", "/"},
                                                 {"--log", "/journal", "/"}}) {
        SCOPED_TRACE("flatten " + args.front());
        const RunResult result = run_in(top, args);
        EXPECT_EQ(result.out, refused("/"));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(top), before);
    }

    const RunResult below = run_in(top, {"/sub"});
    EXPECT_EQ(below.out, "/sub/a_x\n/sub/b_y\n");
    EXPECT_EQ(below.err, "");
    EXPECT_EQ(below.status, 0);
    EXPECT_TRUE(fs::exists(top / "sub/a_x") && fs::exists(top / "sub/b_y"));
}

// A mount point below the top (a USB stick, say) is an ordinary folder. The
// mount, a tmpfs, lives only in the throwaway root's namespace.
TEST(TopOfAFileSystem, AMountPointBelowItIsFlattened) {
    const TempDir temp;
    const fs::path top = temp.path() / "top";
    fs::create_directories(top / "proc");
    fs::create_directories(top / "stick");
    install_program(top, program_under_test());
    const std::string setup =
        "mount -t tmpfs none \"$0/stick\" && mkdir \"$0/stick/a\" \"$0/stick/b\" && echo x > \"$0/stick/a/x\" && "
        "echo y > \"$0/stick/b/y\" && ";
    const RunResult result = run_in(top, {"/stick"}, setup);
    EXPECT_EQ(result.out, "/stick/a_x\n/stick/b_y\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// The same under Wine, with a drive letter of its own mapped to a temporary
// folder: the drive is refused, a folder on it is flattened.
class WindowsDrive : public ::testing::TestWithParam<const char*> {};

// A drive letter that points at a folder while the object lives, made as
// Wine makes its own: a link in the prefix's dosdevices folder.
class MappedDrive {
public:
    explicit MappedDrive(const fs::path& target) {
        const char* prefix = std::getenv("WINEPREFIX");
        const char* home = std::getenv("HOME");
        const fs::path devices = (prefix != nullptr ? fs::path(prefix) : fs::path(home != nullptr ? home : "") / ".wine") /
                                 "dosdevices";
        for (char letter = 'q'; letter < 'y' && link_.empty(); ++letter) {
            const fs::path link = devices / (std::string(1, letter) + ":");
            std::error_code taken;
            fs::create_directory_symlink(target, link, taken);
            if (!taken) {
                link_ = link;
                drive_ = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":";
            }
        }
    }
    ~MappedDrive() {
        std::error_code ignored;
        if (!link_.empty()) fs::remove(link_, ignored);
    }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;
    const std::string& drive() const { return drive_; }

private:
    fs::path link_;
    std::string drive_;
};

TEST_P(WindowsDrive, IsRefusedAndAFolderOnItIsStillFlattened) {
    const TempDir temp;
    make_tree(temp.path(), {"keep", "sub/a/x", "sub/b/y", "d/e/f"});
    const Snapshot before = snapshot(temp.path());
    const MappedDrive mapped(temp.path());
    ASSERT_FALSE(mapped.drive().empty()) << "no drive letter was free";

    const std::string root = mapped.drive() + GetParam();
    const RunResult result = run_windows({root});
    EXPECT_EQ(result.out, "Refusing to flatten the top of a file system: " + root + "\r\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(snapshot(temp.path()), before);

    const std::string sub = mapped.drive() + "\\sub";
    const RunResult below = run_windows({sub});
    EXPECT_EQ(below.out, sub + "\\a_x\r\n" + sub + "\\b_y\r\n");
    EXPECT_EQ(below.status, 0);
}

// The top of a drive is refused however it is reached: what the opened
// root is decides, not how it was named. Under Wine a Linux link stands for
// a junction, which Wine cannot make; "/" is drive Z:, the prefix's drive_c
// is C:, and a folder mapped to a letter is that drive's top by any path.
// Each is previewed, so that a check that lets one through moves nothing.
TEST(WindowsTop, IsRefusedWhateverLeadsToIt) {
    const TempDir temp;
    const TempDir mapped_folder;
    make_tree(mapped_folder.path(), {"sub/a/x", "sub/b/y"});
    const MappedDrive mapped(mapped_folder.path());
    ASSERT_FALSE(mapped.drive().empty()) << "no drive letter was free";
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "the Wine prefix must be named";
    fs::create_directory_symlink("/", temp.path() / "to-z");
    fs::create_directory_symlink(fs::path(prefix) / "drive_c", temp.path() / "to-c");
    fs::create_directory_symlink(mapped_folder.path(), temp.path() / "to-mapped");
    for (const std::string& root : {wine_path(temp.path() / "to-z"), wine_path(temp.path() / "to-c") + "\\",
                                    wine_path(temp.path() / "to-mapped"), wine_path(mapped_folder.path()),
                                    wine_path(mapped_folder.path() / "sub") + "\\.."}) {
        SCOPED_TRACE(root);
        const RunResult result = run_windows({"-n", root});
        EXPECT_EQ(result.out, "Refusing to flatten the top of a file system: " + root + "\r\n");
        EXPECT_EQ(result.status, 2);
    }
    // A folder below the mapped drive's top, by the same links, is flattened.
    const std::string below = wine_path(temp.path() / "to-mapped" / "sub");
    const RunResult result = run_windows({below});
    EXPECT_EQ(result.out, below + "\\a_x\r\n" + below + "\\b_y\r\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(snapshot(mapped_folder.path()),
              expected_snapshot({"sub/a/", "sub/b/", "sub/a_x=sub/a/x", "sub/b_y=sub/b/y"}));
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsDrive, ::testing::Values("", "\\", "/", "\\sub\\.."),
                         [](const auto& test) { return std::string("Spelling") + std::to_string(test.index); });

}  // namespace
