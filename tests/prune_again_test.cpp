// A --prune run stopped part way (a signal, a kill, a failure) and run
// again: the second run finishes the first one's job with the names the
// first would have given, so the tree ends as an uninterrupted run leaves
// it, byte for byte; the preview of the second run foresees it; and undo of
// each run's journal, the last first, gives back the tree as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tree.h"

using namespace testing_tree;

namespace {

// Years of events, as a camera's folders are: twelve years, so that the
// years are numbered 00 to 11, and nine to twelve events in each, so that
// some years number their events with one digit and some with two; a few
// events hold a folder of their own, and some years a file of their own.
// A directory removed too early renumbers those beside it, and the files
// still below them would take other names.
std::vector<std::string> photo_tree() {
    std::vector<std::string> entries = {"r/keep"};
    for (int year = 0; year < 12; ++year) {
        char year_name[16];
        std::snprintf(year_name, sizeof year_name, "r/y%04d", 2000 + year);
        const std::string year_path = year_name;
        if (year % 2 == 0) entries.push_back(year_path + "/notes.txt");
        for (int event = 0; event < 9 + year % 4; ++event) {
            const std::string event_path = year_path + "/event " + std::to_string(event);
            entries.push_back(event_path + "/IMG_0000.jpg");
            entries.push_back(event_path + "/IMG_0001.jpg");
            if (event % 5 == 0) entries.push_back(event_path + "/raw/IMG_0000.cr2");
        }
    }
    return entries;
}

// The lines of an output that name moved files, without the base.
std::vector<std::string> moved_lines(const RunResult& result, const std::string& base) {
    std::vector<std::string> lines;
    std::istringstream in(relative_output(result, base));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && !is_message_line(line)) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What stops the first run.
struct Stop {
    const char* name;
    // The fault strace injects; none for a failure.
    std::vector<std::string> strace = {};
    int status = 0;  // the first run's
    // A failure instead: a file in the root under the new name of the
    // reference run's line `taken_line`, removed before the second run.
    std::size_t taken_line = 0;
    std::vector<std::string> options = {};  // the first run's, besides --prune
};

std::vector<std::string> inject(const std::string& call, const std::string& signal, int when) {
    return {"-e", "inject=" + call + ":signal=" + signal + ":when=" + std::to_string(when)};
}

const Stop stops[] = {
    {"SIGINT at the first move", inject("renameat2", "SIGINT", 1), 128 + SIGINT},
    {"SIGINT in the middle of a year", inject("renameat2", "SIGINT", 57), 128 + SIGINT},
    {"SIGINT late in the run", inject("renameat2", "SIGINT", 230), 128 + SIGINT},
    {"SIGINT at a removal", inject("unlinkat", "SIGINT", 5), 128 + SIGINT},
    {"SIGINT at a later removal", inject("unlinkat", "SIGINT", 40), 128 + SIGINT},
    {"SIGKILL at a move", inject("renameat2", "SIGKILL", 120), 128 + SIGKILL},
    {"SIGKILL at a removal", inject("unlinkat", "SIGKILL", 60), 128 + SIGKILL},
    {"a taken name", {}, 1, 150},
    {"a taken name, with -k", {}, 1, 150, {"-k"}},
};

TEST(PruneAgain, ASecondRunFinishesAsOneUninterruptedRun) {
    const std::vector<std::string> tree = photo_tree();
    const TempDir reference_dir;
    make_tree(reference_dir.path(), tree);
    const std::string reference_base = reference_dir.path().string();
    const RunResult reference = run({program_under_test(), "--prune", reference_base + "/r"});
    ASSERT_EQ(reference.status, 0) << reference.out << reference.err;
    const std::vector<std::string> reference_lines = moved_lines(reference, reference_base);
    ASSERT_GT(reference_lines.size(), 250u);
    const Snapshot flattened = snapshot(reference_dir.path() / "r");

    for (const Stop& stop : stops) {
        for (const bool logged : {false, true}) {
            SCOPED_TRACE(std::string(stop.name) + (logged ? ", with journals" : ""));
            const TempDir temp;
            make_tree(temp.path(), tree);
            const std::string base = temp.path().string();
            const std::string root = base + "/r";
            const Snapshot original = snapshot(root);
            // A journal for each run, beside the root.
            const auto with_log = [&](std::vector<std::string> args, const std::string& journal) {
                if (logged) args.insert(args.end(), {"--log", base + "/" + journal});
                args.push_back(root);
                return args;
            };

            const std::string taken =
                stop.taken_line == 0 ? "" : root + reference_lines.at(stop.taken_line).substr(std::string("/r").size());
            if (!taken.empty()) write_file(taken, "the user's");
            const std::vector<std::string> first_args = with_log(joined(stop.options, {"--prune"}), "first");
            const RunResult first =
                stop.strace.empty()
                    ? run(with_program({}, first_args))
                    : run(with_program(under_strace(joined({"-qq", "-o", "/dev/null"}, stop.strace)), first_args));
            ASSERT_EQ(first.status, stop.status) << first.out << first.err;
            ASSERT_NE(snapshot(root), original) << "stopped before anything changed";
            if (!taken.empty()) std::filesystem::remove(taken);

            const RunResult preview = run(with_program({}, {"--prune", "-n", root}));
            const RunResult second = run(with_program({}, with_log({"--prune"}, "second")));
            EXPECT_EQ(second.status, 0) << second.out << second.err;
            EXPECT_EQ(second.err, "");
            EXPECT_EQ(preview.out, second.out);
            EXPECT_EQ(preview.err, second.err);
            EXPECT_EQ(preview.status, second.status);
            EXPECT_EQ(snapshot(root), flattened);
            // Stopped by a signal, the walk went no further: the second run
            // goes on where it stopped. A failure lets the directories above
            // it move their own files first.
            const std::vector<std::string> both =
                joined(moved_lines(first, base), moved_lines(second, base));
            if (stop.status == 128 + SIGINT) {
                EXPECT_EQ(both, reference_lines);
            } else if (stop.status == 1) {
                EXPECT_EQ(sorted(both), sorted(reference_lines));
            }

            if (!logged) continue;
            for (const char* journal : {"second", "first"}) {
                const RunResult undone = run({program_under_test(), "--undo", base + "/" + journal});
                EXPECT_EQ(undone.status, 0) << journal << "\n" << undone.out << undone.err;
            }
            EXPECT_EQ(snapshot(root), original);
        }
    }
}

}  // namespace
