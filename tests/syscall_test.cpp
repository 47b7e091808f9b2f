// The system calls a run makes, counted with strace: for each directory an
// open through its parent, two reads (the entries, then the end) and a
// close; one rename per file; one write of the output per directory that
// moved files (its lines reach the system once its moves are made, never a
// write per line); and nothing per entry beyond that (no stat, no check
// before a rename). The counts are exact figures, not timings, so they can be asserted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "tree.h"

using namespace testing_tree;

namespace {

struct Counted {
    RunResult result;
    std::map<std::string, long> calls;
    long work = 0;  // every call but memory management
};

// The calls of a run that strace -c counted into `log`.
Counted counted_from(const RunResult& result, const std::string& log) {
    Counted counted{result, {}, 0};
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // "% time seconds usecs/call calls [errors] syscall"
        std::istringstream fields(line);
        std::string percent, seconds, per_call;
        long calls = 0;
        if (!(fields >> percent >> seconds >> per_call >> calls)) continue;
        std::string last, word;
        while (fields >> word) last = word;
        if (last.empty() || last == "total") continue;
        counted.calls[last] += calls;
        if (!is_memory_call(last)) counted.work += calls;
    }
    return counted;
}

Counted counted_run(const std::string& root, const std::string& log, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.push_back(root);
    return counted_from(run(with_program(under_strace({"-c", "-o", log}), args)), log);
}

// The calls of `counted` beyond those of `baseline`, by name, memory
// management left out.
std::map<std::string, long> beyond(const Counted& counted, const Counted& baseline) {
    std::map<std::string, long> extra;
    for (const auto& [call, count] : counted.calls) {
        const auto before = baseline.calls.find(call);
        const long more = count - (before == baseline.calls.end() ? 0 : before->second);
        if (more != 0 && !is_memory_call(call)) extra[call] = more;
    }
    return extra;
}

// Every call but memory management, by name.
std::map<std::string, long> work_calls(const Counted& counted) { return beyond(counted, Counted{}); }

TEST(SystemCalls, OnePerFilePlusFourPerDirectoryPlusOneWritePerDirectoryMovedFrom) {
    constexpr int directories = 30;  // each holding a directory s with the files
    constexpr int files_each = 10;
    std::vector<std::string> tree = {"r/keep", "empty/"};
    for (int d = 0; d < directories; ++d) {
        for (int f = 0; f < files_each; ++f) tree.push_back("r/d" + std::to_string(d) + "/s/f" + std::to_string(f));
    }
    const TempDir temp;
    make_tree(temp.path(), tree);

    // Start-up and the root's own open, reads and close: a run on an empty
    // directory.
    const Counted baseline = counted_run((temp.path() / "empty").string(), (temp.path() / "base.log").string());
    ASSERT_EQ(baseline.result.status, 0);
    ASSERT_GT(baseline.work, 0) << "strace counted nothing";

    const Counted counted = counted_run((temp.path() / "r").string(), (temp.path() / "run.log").string());
    ASSERT_EQ(counted.result.status, 0);
    const long files = directories * files_each;
    const long directories_below_root = 2 * directories;
    // Each directory's lines fit in one buffer: one write each.
    const long output_writes = directories;
    EXPECT_EQ(counted.calls.at("renameat2"), files);
    EXPECT_EQ(counted.calls.at("openat") - baseline.calls.at("openat"), directories_below_root);
    EXPECT_EQ(counted.calls.at("getdents64") - baseline.calls.at("getdents64"), 2 * directories_below_root);
    // Before the first line, the C library looks at standard output once, and
    // the program asks once whether it is a terminal.
    const long first_output = 2;
    EXPECT_LE(counted.work, baseline.work + first_output + files + 4 * directories_below_root + output_writes);
    EXPECT_EQ(counted.calls.at("write"), output_writes);

    // With a journal, on a copy of the tree: the journal's open and close,
    // one write for its header, one per directory with files and one for
    // its end, and one flush to the disk. Nothing more per file. Before
    // them, the check that the journal's folder is not below the root goes
    // up from it to the top: the root's identity and the folder's open, four
    // calls for each folder on the way (its identity, its parent's open and
    // identity, its close) and five at the top, which is its own parent;
    // and, once the journal is made, one to hold it while the run writes
    // it (undo and the journal folder's trim leave it then) and one to read
    // what it is, by which the walk would know it wherever it met it. What
    // the journal records of the root takes four: its identity, its file
    // system, the path the kernel keeps for it, and the check that this
    // path leads to it. A run without --log asks once whether a person
    // started it (whether it has a terminal of its own): one with it does not.
    const TempDir copy;
    make_tree(copy.path(), tree);
    const Counted logged = counted_run((copy.path() / "r").string(), (copy.path() / "log.log").string(),
                                       {"--log", (copy.path() / "journal").string()});
    ASSERT_EQ(logged.result.status, 0);
    ASSERT_EQ(logged.result.out.size(), counted.result.out.size());
    EXPECT_EQ(logged.calls.at("fdatasync"), 1);
    EXPECT_EQ(logged.calls.at("write") - counted.calls.at("write"), 1 + directories + 1);
    const long folders_above_top = std::distance(copy.path().begin(), copy.path().end()) - 1;
    const long journal_check = 2 + 4 * folders_above_top + 5 + 1;
    EXPECT_EQ(logged.calls.at("flock"), 1);
    EXPECT_EQ(logged.work - counted.work, journal_check + 4 - 1 + 2 + (1 + directories + 1) + 1 + 1);
}

// A plain run's calls for a small fixed tree, call by call: 60 directories
// below the root (each opened, read twice and closed), 300 renames, one
// write per directory moved from, and the C library's look at standard
// output (one fstat, one ioctl) before the first. The options that change
// nothing here, --exclude with a pattern no name matches, --keep-levels 0
// and --keep-both with no name taken, make exactly the same calls: their
// code costs a plain run none.
TEST(SystemCalls, APlainRunsExactFiguresAndTheOptionsThatChangeNothingAddNone) {
    std::vector<std::string> tree = {"r/keep", "empty/"};
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 10; ++f) tree.push_back("r/d" + std::to_string(d) + "/s/f" + std::to_string(f));
    }
    const TempDir temp;
    make_tree(temp.path(), tree);
    const Counted baseline = counted_run((temp.path() / "empty").string(), (temp.path() / "base.log").string());
    ASSERT_EQ(baseline.result.status, 0);
    ASSERT_GT(baseline.work, 0) << "strace counted nothing";
    const Counted plain = counted_run((temp.path() / "r").string(), (temp.path() / "plain.log").string());
    ASSERT_EQ(plain.result.status, 0);
    EXPECT_EQ(beyond(plain, baseline),
              (std::map<std::string, long>{{"close", 60}, {"getdents64", 120}, {"ioctl", 1}, {"newfstatat", 1},
                                           {"openat", 60}, {"renameat2", 300}, {"write", 30}}));

    const std::vector<std::vector<std::string>> unchanged = {
        {"--exclude", "*.bak"}, {"--keep-levels", "0"}, {"--keep-both"}};
    for (const std::vector<std::string>& options : unchanged) {
        SCOPED_TRACE(options.front());
        // The same tree, in a folder whose path is as long, so that the
        // output is as long too.
        const TempDir copy;
        make_tree(copy.path(), tree);
        const Counted counted = counted_run((copy.path() / "r").string(), (copy.path() / "run.log").string(), options);
        ASSERT_EQ(counted.result.status, 0);
        ASSERT_EQ(counted.result.out.size(), plain.result.out.size());
        EXPECT_EQ(work_calls(counted), work_calls(plain));
    }
}

// What --prune adds, directory by directory, for the same tree: one look
// at each emptied directory through its handle before the walk lets it go
// (its identity, and the permission bits a journal records), one look at
// its name when its level is done and it is removed, and the removal; with
// a journal, the removal's record, written ahead of it, and nothing more.
// (The C library makes each look an fstatat.)
TEST(SystemCalls, PruneAddsTwoLooksAndOneRemovalPerDirectory) {
    std::vector<std::string> tree = {"r/keep"};
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 10; ++f) tree.push_back("r/d" + std::to_string(d) + "/s/f" + std::to_string(f));
    }
    constexpr long removed = 60;
    const struct {
        const char* label;
        std::vector<std::string> options;  // "journal" is a path beside the root
    } runs[] = {{"plain", {}}, {"pruned", {"--prune"}}, {"logged", {"--log", "journal"}},
                {"pruned and logged", {"--prune", "--log", "journal"}}};
    std::map<std::string, Counted> counted;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.label);
        // Folders whose paths are as long, so that outputs and journals are
        // as long too.
        const TempDir copy;
        make_tree(copy.path(), tree);
        std::vector<std::string> options;
        for (const std::string& option : r.options) {
            options.push_back(option == "journal" ? (copy.path() / "journal").string() : option);
        }
        counted.emplace(r.label, counted_run((copy.path() / "r").string(), (copy.path() / "run.log").string(), options));
        ASSERT_EQ(counted.at(r.label).result.status, 0);
        ASSERT_EQ(counted.at(r.label).result.out.size(), counted.at("plain").result.out.size());
    }
    EXPECT_EQ(beyond(counted.at("pruned"), counted.at("plain")),
              (std::map<std::string, long>{{"newfstatat", 2 * removed}, {"unlinkat", removed}}));
    EXPECT_EQ(beyond(counted.at("pruned and logged"), counted.at("logged")),
              (std::map<std::string, long>{{"newfstatat", 2 * removed}, {"unlinkat", removed}, {"write", removed}}));
}

// The start's calls do not grow with the accounts: the check that the root
// is no account's home reads a folder of homes once, whatever it holds,
// rather than asking for each home. A password file of the machine's
// accounts and 10 more (enough for their folder to be read whole too), and
// one of 1,000 more, each in a folder of its own that holds those homes
// alone, lie over /etc/passwd in a mount namespace of the
// run's own. The larger one costs more reads of the file itself (one per
// 4 KiB of it at most) and, for the larger listing, a read of the folder
// more per 64 KiB of its entries, and nothing else.
TEST(SystemCalls, TheStartDoesNotGrowWithTheAccounts) {
    const TempDir temp;
    make_tree(temp.path(), {"empty/"});
    const std::string machine = read_file("/etc/passwd");
    const auto counted_with = [&](int accounts) {
        const std::string name = std::to_string(accounts);
        std::string file = machine;
        for (int number = 0; number < accounts; ++number) {
            const std::filesystem::path home = temp.path() / ("homes-" + name) / ("user" + std::to_string(number));
            std::filesystem::create_directories(home);
            file += "flatten-user" + std::to_string(number) + ":x:" + std::to_string(200000 + number) +
                    ":200000::" + home.string() + ":/bin/sh\n";
        }
        const std::filesystem::path passwd = temp.path() / ("passwd-" + name);
        write_file(passwd, file);
        const std::string log = (temp.path() / ("calls-" + name)).string();
        std::vector<std::string> command = {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                                            "mount --bind \"$0\" /etc/passwd && exec \"$@\"", passwd.string()};
        const std::vector<std::string> traced =
            with_program(under_strace({"-c", "-o", log}), {(temp.path() / "empty").string()});
        command.insert(command.end(), traced.begin(), traced.end());
        const Counted counted = counted_from(run(command), log);
        return std::make_pair(counted, file.size());
    };
    const auto [few, few_size] = counted_with(10);
    const auto [many, many_size] = counted_with(1000);
    ASSERT_EQ(few.result.status, 0) << few.result.err;
    ASSERT_EQ(many.result.status, 0) << many.result.err;
    ASSERT_GT(few.work, 0) << "strace counted nothing";
    std::map<std::string, long> more = beyond(many, few);
    const long reads = more["read"];
    const long listings = more["getdents64"];
    more.erase("read");
    more.erase("getdents64");
    EXPECT_EQ(more, (std::map<std::string, long>{}));
    EXPECT_GE(reads, 0);
    EXPECT_LE(reads, static_cast<long>((many_size - few_size) / 4096 + 1));
    EXPECT_LE(listings, 1);
}

}  // namespace
