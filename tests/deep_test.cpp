// Trees deeper than any path the system takes: the walk reaches each
// directory from its parent, so depth is limited by open directories alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// A chain of `depth` directories all named `name` below `root`, with the file
// "x<level>" at each level (1 is the root's subdirectory); each file holds
// its own name. Built level by level from inside, since the whole path is too
// long for any single call.
void make_chain(const fs::path& root, const std::string& name, int depth) {
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw std::system_error(errno, std::generic_category(), "open");
    for (int level = 1; level <= depth; ++level) {
        const std::string file = "x" + std::to_string(level);
        const int next = mkdirat(dir, name.c_str(), 0755) == 0 ? openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        const int fd = next < 0 ? -1 : openat(next, file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
        if (fd >= 0) close(fd);
        close(dir);
        if (!written) throw std::system_error(errno, std::generic_category(), "chain level " + std::to_string(level));
        dir = next;
    }
    close(dir);
}

// The soft limits a shell may set are raised to the hard ones at start.
TEST(DeepTree, AChainLongerThanAnyPathFlattensCompletely) {
    const struct {
        const char* label;
        std::string name;
        int depth;
        std::vector<std::string> limits;  // for prlimit, soft:hard
    } cases[] = {
        {"3000 one-letter levels", "d", 3000, {}},
        {"20 levels of 250-byte names", std::string(250, 'd'), 20, {}},
        {"200 levels, 64 open files allowed of 20000", "d", 200, {"--nofile=64:20000"}},
        {"3000 levels, 1 MiB of stack allowed of any", "d", 3000, {"--stack=1048576:unlimited"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        const fs::path root = temp.path() / "r";
        fs::create_directory(root);
        make_chain(root, c.name, c.depth);
        if (c.limits.empty()) {
            ASSERT_GT((c.name.size() + 1) * c.depth, 4096u) << "the chain must be longer than PATH_MAX";
        }

        std::vector<std::string> command = {"prlimit"};
        command.insert(command.end(), c.limits.begin(), c.limits.end());
        command.insert(command.end(), {"--", program_under_test(), root.string()});
        const RunResult result = run(command);
        // The emptied chain is cleared with a tool that handles such depths.
        const RunResult cleared = run({"rm", "-rf", (root / c.name).string()});

        // Each level is the only subdirectory of the one above: no index,
        // and the deepest files come first.
        std::string expected;
        for (int level = c.depth; level >= 1; --level) {
            expected += (root / (c.name + "_x" + std::to_string(level))).string() + "\n";
        }
        // Compared as a whole, reported briefly: the paths are long.
        const auto [differs, _] = std::mismatch(expected.begin(), expected.end(), result.out.begin(), result.out.end());
        EXPECT_TRUE(result.out == expected) << "the output differs from byte " << (differs - expected.begin())
                                            << " on: " << result.out.substr(differs - expected.begin(), 200);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        ASSERT_EQ(cleared.status, 0) << cleared.err;
        // Every file is where it was printed, and nothing else is left.
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(root)) {
            ++entries;
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(read_file(entry.path()), name.substr(c.name.size() + 1)) << name;
        }
        EXPECT_EQ(entries, static_cast<std::size_t>(c.depth));
    }
}

// When the walk runs out of what each level takes, open directories or stack,
// the directory too deep fails its scan; nothing crashes, and every directory
// above it still moves its files.
TEST(DeepTree, AChainDeeperThanTheLimitsFailsCleanlyWhereTheyRunOut) {
    const struct {
        const char* label;
        std::string limit;  // for prlimit, soft and hard alike
        int depth;
        const char* reason;
        int deepest = 1;  // the lowest level the limit lets the walk reach
    } cases[] = {
        {"64 open files", "--nofile=64:64", 200, ": Too many open files\n", 50},
        {"1 MiB of stack", "--stack=1048576:1048576", 3000, ": too deep for the stack\n"},
        // A level holds no path of its own, so memory grows with the depth,
        // not with its square: a walk 20,000 levels deep goes on until the
        // open files give out, a few levels short of the end (the root and
        // the standard streams take some). The benchmark measures its memory.
        {"20000 open files", "--nofile=20000:20000", 20000, ": Too many open files\n", 19980},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir temp;
        const fs::path root = temp.path() / "r";
        fs::create_directory(root);
        make_chain(root, "d", c.depth);

        const RunResult result = run({"prlimit", c.limit, "--", program_under_test(), root.string()});
        run({"rm", "-rf", (root / "d").string()});

        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.starts_with("flatten: cannot list " + root.string() + "/d/d/")) << result.err;
        EXPECT_TRUE(result.err.ends_with(c.reason)) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        // The first line names the directory that could not be opened, at
        // some level k; then levels k-1 up to 1 move their files, in order.
        const std::string error = "ERROR scanning for " + root.string();
        ASSERT_TRUE(result.out.starts_with(error)) << result.out.substr(0, 200);
        const std::size_t line_end = result.out.find('\n');
        const std::string failed = result.out.substr(error.size(), line_end - error.size());
        ASSERT_TRUE(failed.ends_with("/*.*")) << failed;
        const int level = static_cast<int>(std::count(failed.begin(), failed.end(), '/')) - 1;
        EXPECT_GT(level, c.deepest);
        EXPECT_LT(level, c.depth) << "the limit was never reached";
        std::string expected = result.out.substr(0, line_end + 1);
        for (int moved = level - 1; moved >= 1; --moved) {
            expected += (root / ("d_x" + std::to_string(moved))).string() + "\n";
        }
        expected += banner;
        EXPECT_TRUE(result.out == expected) << result.out.substr(0, 300);
        for (int moved = level - 1; moved >= 1; --moved) {
            EXPECT_EQ(read_file(root / ("d_x" + std::to_string(moved))), "x" + std::to_string(moved));
        }
    }
}

}  // namespace
