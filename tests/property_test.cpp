// Random trees, each from a fixed seed (reported on failure, so that any
// failure reproduces), checked against the promise rather than against a
// second copy of the naming rules: the output names exactly the files that
// moved, each at its printed path, nothing is lost or replaced, the root's
// own files stay, and the exit status tells whether anything failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/stat.h>

#include <iostream>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tree.h"

namespace fs = std::filesystem;
using namespace testing_tree;

namespace {

// Few names, with underscores, so that composed names often collide.
const std::vector<std::string> directory_names = {"a", "b", "a_b", "x", "y", "0", "c_d"};
const std::vector<std::string> file_names = {"f", "b_c", "c", "x_f", "0_f", "d_f", "g"};

struct Generator {
    std::mt19937 random;
    std::vector<std::string> entries;
    int next_id = 0;

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // A link target that no other link has, so each entry stays traceable:
    // "./" repeated leaves where it points unchanged.
    std::string unique_target(const std::string& target) {
        std::string prefix;
        for (int i = 0; i <= next_id; ++i) prefix += "./";
        ++next_id;
        return prefix + target;
    }

    void directory(const std::string& path, int depth, int width) {
        entries.push_back(path + "/");
        std::set<std::string> used;
        const int files = below(4);
        for (int i = 0; i < files; ++i) {
            const std::string name = file_names[below(static_cast<int>(file_names.size()))];
            if (!used.insert(name).second) continue;
            switch (below(8)) {
                case 0: entries.push_back(path + "/" + name + "@" + unique_target("..")); break;
                case 1: entries.push_back(path + "/" + name + "@" + unique_target("missing")); break;
                default: entries.push_back(path + "/" + name); break;
            }
        }
        if (depth == 0) return;
        for (int i = 0; i < width; ++i) {
            std::string name = i < 3 ? directory_names[below(static_cast<int>(directory_names.size()))]
                                     : "d" + std::to_string(i);
            if (!used.insert(name).second) continue;
            const int child_width = below(5) == 0 ? 1 : below(4);
            directory(path + "/" + name, depth - 1, child_width);
        }
    }
};

struct Shape {
    int depth;
    int root_width;  // across the 10/11 and 100/101 boundaries too
};

std::vector<std::string> random_tree(unsigned seed, const Shape& shape) {
    Generator generator{std::mt19937(seed), {}, 0};
    generator.directory("r", shape.depth, shape.root_width);
    // Files already in the root, named like what the walk composes.
    // (Never a name the root has already, as a file, a link or a directory.)
    const auto in_root = [&](const std::string& name) {
        return std::any_of(generator.entries.begin(), generator.entries.end(), [&](const std::string& entry) {
            return entry == "r/" + name || entry.starts_with("r/" + name + "@") || entry.starts_with("r/" + name + "/");
        });
    };
    for (const std::string name : {"a_f", "0_b_c", "a_b_c", "x_f"}) {
        if (generator.below(2) == 0 && !in_root(name)) generator.entries.push_back("r/" + name);
    }
    return generator.entries;
}

bool is_directory_entry(const std::string& path) { return path.ends_with("/"); }

// After a change by hand: the files and directories that are still there,
// for the next change to pick from.
void forget_what_is_gone(std::vector<fs::path>& files, std::vector<fs::path>& directories) {
    std::erase_if(files, [](const fs::path& p) { return !fs::exists(fs::symlink_status(p)); });
    std::erase_if(directories, [](const fs::path& p) { return !fs::is_directory(fs::symlink_status(p)); });
}

void check_promise(const fs::path& base, const Snapshot& before, const RunResult& result) {
    const Snapshot after = snapshot(base);
    const std::string root = (base / "r").string() + "/";

    // The printed paths: every line that is not part of a message.
    std::set<std::string> printed;
    bool any_failure = false;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (is_message_line(line)) {
            any_failure = true;
            continue;
        }
        ASSERT_TRUE(line.starts_with(root)) << line;
        EXPECT_TRUE(printed.insert("r/" + line.substr(root.size())).second) << "printed twice: " << line;
    }

    // Every entry is where it was or at a printed path: same values, each
    // once (values are unique), so nothing was lost, replaced or copied.
    std::map<std::string, std::string> place_of_value;
    for (const auto& [path, value] : before) {
        if (!is_directory_entry(path)) place_of_value[value] = path;
    }
    std::set<std::string> moved_to;
    for (const auto& [path, value] : after) {
        if (is_directory_entry(path)) continue;
        const auto origin = place_of_value.find(value);
        ASSERT_NE(origin, place_of_value.end()) << "an entry that was not there before: " << path;
        if (origin->second != path) moved_to.insert(path);
        place_of_value.erase(origin);
    }
    EXPECT_TRUE(place_of_value.empty()) << "lost: " << place_of_value.begin()->second;
    EXPECT_EQ(moved_to, printed);

    // The root's own files stay; the directories stay.
    for (const auto& [path, value] : before) {
        const bool in_root = path.find('/', 2) == std::string::npos;
        if (in_root || is_directory_entry(path)) {
            EXPECT_EQ(after.count(path), 1u) << path;
        }
    }

    // Each failure says why on standard error, and only a failure does;
    // after the first name found taken, once, what would number it.
    std::istringstream reasons(result.err);
    std::size_t said = 0;
    std::size_t hints = 0;
    bool any_taken = false;
    const std::string hint = keep_both_hint.substr(0, keep_both_hint.size() - 1);
    for (std::string line; std::getline(reasons, line); ++said) {
        if (line == hint) {
            EXPECT_TRUE(any_taken) << "said before any name was found taken";
            ++hints;
            continue;
        }
        any_taken = any_taken || line.ends_with(": the new name is taken");
        EXPECT_TRUE(line.starts_with("flatten: cannot move ") || line.starts_with("flatten: cannot list ")) << line;
    }
    EXPECT_EQ(hints, any_taken ? 1u : 0u);
    EXPECT_EQ(said > 0, any_failure);
    EXPECT_EQ(result.status, any_failure ? 1 : 0);
    if (!any_failure) {
        for (const auto& [path, value] : after) {
            EXPECT_TRUE(is_directory_entry(path) || path.find('/', 2) == std::string::npos) << "left behind: " << path;
        }
    }
}

TEST(RandomTrees, KeepThePromise) {
    const Shape shapes[] = {{1, 3}, {2, 2}, {3, 3}, {4, 2}, {2, 10}, {2, 11}, {1, 100}, {1, 101}};
    int failed_runs = 0;
    int runs = 0;
    for (unsigned seed = 1; seed <= 64; ++seed) {
        const Shape& shape = shapes[seed % std::size(shapes)];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", depth " + std::to_string(shape.depth) + ", root width " +
                     std::to_string(shape.root_width));
        const TempDir temp;
        make_tree(temp.path(), random_tree(seed, shape));
        const Snapshot before = snapshot(temp.path());
        const RunResult result = run({program_under_test(), (temp.path() / "r").string()});
        check_promise(temp.path(), before, result);
        ++runs;
        failed_runs += result.status != 0 ? 1 : 0;
        if (HasFatalFailure()) return;
    }
    std::cout << runs << " random trees, " << failed_runs << " of them with a failure\n";
    // The trees must exercise both outcomes, or the check proves little.
    EXPECT_GT(failed_runs, 0);
    EXPECT_LT(failed_runs, runs);
}

// Whatever a run did, failures included, its journal takes it back: the tree
// is the one from before the run, entry for entry.
TEST(RandomTrees, ALoggedRunIsTakenBackExactly) {
    const Shape shapes[] = {{1, 3}, {2, 2}, {3, 3}, {4, 2}, {2, 11}};
    int failed_runs = 0;
    for (unsigned seed = 1; seed <= 32; ++seed) {
        const Shape& shape = shapes[seed % std::size(shapes)];
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TempDir temp;
        const fs::path tree = temp.path() / "tree";
        make_tree(tree, random_tree(seed, shape));
        const Snapshot before = snapshot(tree);
        const std::string journal = (temp.path() / "journal").string();
        const RunResult result = run({program_under_test(), "--log", journal, (tree / "r").string()});
        failed_runs += result.status != 0 ? 1 : 0;
        const RunResult undone = run({program_under_test(), "--undo", journal});
        EXPECT_EQ(undone.status, 0) << undone.out;
        EXPECT_EQ(snapshot(tree), before);
        if (HasFailure()) return;
    }
    EXPECT_GT(failed_runs, 0) << "no run failed: the failed case went untried";
}

// Random changes made by hand after a logged run: a moved file removed, the
// place a file goes back to taken, a directory removed or put back as a
// file. Undo's preview prints what undo then prints and ends as undo ends,
// and changes nothing.
TEST(RandomTrees, UndosPreviewIsTheUndoThatFollows) {
    const Shape shapes[] = {{1, 3}, {2, 2}, {3, 3}, {4, 2}};
    int failed_undos = 0;
    int undos = 0;
    for (unsigned seed = 1; seed <= 32; ++seed) {
        const Shape& shape = shapes[seed % std::size(shapes)];
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TempDir temp;
        const fs::path tree = temp.path() / "tree";
        make_tree(tree, random_tree(seed, shape));
        const std::string journal = (temp.path() / "journal").string();
        std::vector<std::string> args = {program_under_test(), "--log", journal};
        if (seed % 2 == 0) args.push_back("--prune");
        if (seed % 3 == 0) args.push_back("-k");
        args.push_back((tree / "r").string());
        run(args);

        // The changes, drawn from the same seed.
        std::mt19937 random(seed);
        std::vector<fs::path> files;
        std::vector<fs::path> directories;
        for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_symlink() || it->path() == tree / "r") continue;
            (it->is_directory() ? directories : files).push_back(it->path());
        }
        const auto pick = [&](const std::vector<fs::path>& from) {
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
        };
        for (int change = 0; change < 3; ++change) {
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
                case 0:
                    if (!files.empty()) fs::remove(pick(files));
                    break;
                case 1:
                    // Where a moved "f" may go back to.
                    if (!directories.empty()) {
                        const fs::path place = pick(directories) / "f";
                        if (!fs::exists(fs::symlink_status(place))) write_file(place, "taken");
                    }
                    break;
                case 2:
                    if (!directories.empty()) fs::remove_all(pick(directories));
                    break;
                case 3:
                    if (!directories.empty()) {
                        const fs::path directory = pick(directories);
                        fs::remove_all(directory);
                        write_file(directory, "a file now");
                    }
                    break;
            }
            forget_what_is_gone(files, directories);
        }
        const Snapshot changed = snapshot(tree);
        const RunResult preview = run({program_under_test(), "-n", "--undo", journal});
        EXPECT_EQ(snapshot(tree), changed);
        const RunResult undone = run({program_under_test(), "--undo", journal});
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.err, undone.err);
        EXPECT_EQ(preview.status, undone.status);
        ++undos;
        failed_undos += undone.status != 0 ? 1 : 0;
        if (HasFailure()) return;
    }
    std::cout << undos << " undos after changes by hand, " << failed_undos << " of them with a failure\n";
    EXPECT_GT(failed_undos, 0) << "no undo failed: the changes tried little";
    EXPECT_LT(failed_undos, undos) << "every undo failed: the changes tried little";
}

// Options drawn from the seed: any of them together, with patterns taken
// from the names the trees are made of, so that some match.
std::vector<std::string> random_options(std::mt19937& random) {
    const auto one_in = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random) == 0; };
    std::vector<std::string> options;
    if (one_in(2)) options.push_back("-k");
    if (one_in(2)) options.push_back("--prune");
    if (one_in(2)) options.push_back("--keep-both");
    const std::vector<std::string> patterns = {"x*", "b_c", "a_b", "*_f", "0", "c"};
    for (int i = std::uniform_int_distribution<int>(0, 2)(random); i > 0; --i) {
        options.insert(options.end(), {"--exclude", patterns[std::uniform_int_distribution<std::size_t>(
                                                        0, patterns.size() - 1)(random)]});
    }
    if (one_in(3)) options.insert(options.end(), {"--keep-levels", "1"});
    if (one_in(3)) options.push_back("--path-names");
    return options;
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

void lock(const fs::path& directory) { ASSERT_EQ(chmod(directory.c_str(), 0555), 0) << directory; }

// As an ordinary user, whom permissions bind (root passes through them):
// with options drawn from the seed and, now and then, a directory locked
// before the run, the run's preview prints what the run then prints, on
// both streams, and ends as it ends. After changes by hand, locks among
// them, undo's preview prints what undo then prints and ends as it ends.
// Neither preview changes anything.
TEST(RandomTrees, EachPreviewIsWhatFollowsForAnOrdinaryUser) {
    const Shape shapes[] = {{1, 3}, {2, 2}, {3, 3}, {4, 2}, {2, 11}};
    int runs = 0;
    int failed_runs = 0;
    int failed_undos = 0;
    for (unsigned seed = 1; seed <= 32; ++seed) {
        const Shape& shape = shapes[seed % std::size(shapes)];
        std::mt19937 random(seed);
        const std::vector<std::string> options = random_options(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", options: " + joined(options));
        const TempDir temp;
        const fs::path tree = temp.path() / "tree";
        const fs::path root = tree / "r";
        make_tree(tree, random_tree(seed, shape));
        give_to_runner(temp.path());

        std::vector<fs::path> directories;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && !it->is_symlink()) directories.push_back(it->path());
        }
        const auto pick = [&](const std::vector<fs::path>& from) {
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
        };
        // Moves out of it fail, and so does pruning it or what it holds.
        std::string locked_before = "none";
        if (!directories.empty() && std::uniform_int_distribution<int>(0, 1)(random) == 0) {
            const fs::path locked = pick(directories);
            lock(locked);
            locked_before = locked.lexically_relative(tree).string();
        }
        SCOPED_TRACE("locked before the run: " + locked_before);

        const std::string journal = (temp.path() / "journal").string();
        std::vector<std::string> previewing = {program_under_test(), "-n"};
        previewing.insert(previewing.end(), options.begin(), options.end());
        previewing.push_back(root.string());
        std::vector<std::string> running = {program_under_test(), "--log", journal};
        running.insert(running.end(), options.begin(), options.end());
        running.push_back(root.string());

        const Snapshot before = snapshot(tree);
        const RunResult preview = run(previewing, true);
        EXPECT_EQ(snapshot(tree), before) << "the preview changed the tree";
        EXPECT_FALSE(fs::exists(journal)) << "the preview wrote a journal";
        const RunResult result = run(running, true);
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.err, result.err);
        EXPECT_EQ(preview.status, result.status);
        ASSERT_TRUE(fs::exists(journal)) << result.out << result.err;
        ++runs;
        failed_runs += result.status != 0 ? 1 : 0;

        // The changes, drawn from the same seed, made as root but left to
        // the runner: what they write is given to it, and a lock takes its
        // right to write away.
        std::vector<fs::path> files;
        directories.clear();
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_symlink()) continue;
            (it->is_directory() ? directories : files).push_back(it->path());
        }
        std::vector<std::string> changes;
        for (int change = std::uniform_int_distribution<int>(1, 3)(random); change > 0; --change) {
            switch (std::uniform_int_distribution<int>(0, 4)(random)) {
                case 0:
                    if (!files.empty()) {
                        const fs::path file = pick(files);
                        fs::remove(file);
                        changes.push_back("removed " + file.lexically_relative(tree).string());
                    }
                    break;
                case 1:
                    // Where a moved "f" may go back to.
                    if (!directories.empty()) {
                        const fs::path place = pick(directories) / "f";
                        if (!fs::exists(fs::symlink_status(place))) {
                            write_file(place, "taken");
                            changes.push_back("took " + place.lexically_relative(tree).string());
                        }
                    }
                    break;
                case 2: {
                    // One whose parent stays, when there is one: undo makes it
                    // again there even when the root is locked.
                    std::vector<fs::path> deeper;
                    for (const fs::path& directory : directories) {
                        if (directory.parent_path() != root) deeper.push_back(directory);
                    }
                    if (!directories.empty()) {
                        const fs::path directory = pick(deeper.empty() ? directories : deeper);
                        fs::remove_all(directory);
                        changes.push_back("removed " + directory.lexically_relative(tree).string() + "/");
                    }
                    break;
                }
                case 3:
                    if (!directories.empty()) {
                        const fs::path directory = pick(directories);
                        fs::remove_all(directory);
                        write_file(directory, "a file now");
                        changes.push_back("made " + directory.lexically_relative(tree).string() + " a file");
                    }
                    break;
                case 4:
                    if (!directories.empty()) {
                        const fs::path directory = pick(directories);
                        lock(directory);
                        changes.push_back("locked " + directory.lexically_relative(tree).string());
                    }
                    break;
            }
            forget_what_is_gone(files, directories);
        }
        // A locked root keeps every file where the run put it, while the
        // directories they go back to may still be made.
        if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
            lock(root);
            changes.push_back("locked r");
        }
        give_to_runner(temp.path());
        SCOPED_TRACE("changed by hand: " + joined(changes));

        const Snapshot changed = snapshot(tree);
        const RunResult undo_preview = run({program_under_test(), "-n", "--undo", journal}, true);
        EXPECT_EQ(snapshot(tree), changed) << "undo's preview changed the tree";
        const RunResult undone = run({program_under_test(), "--undo", journal}, true);
        EXPECT_EQ(undo_preview.out, undone.out);
        EXPECT_EQ(undo_preview.status, undone.status) << undone.err;
        EXPECT_EQ(undo_preview.err, undone.err);
        failed_undos += undone.status != 0 ? 1 : 0;
        if (HasFailure()) return;
    }
    std::cout << runs << " runs as an ordinary user, " << failed_runs << " of them with a failure; " << failed_undos
              << " of their undos with a failure\n";
    EXPECT_GT(failed_runs, 0) << "no run failed: the locks tried little";
    EXPECT_LT(failed_runs, runs) << "every run failed";
    EXPECT_GT(failed_undos, 0) << "no undo failed: the changes tried little";
    EXPECT_LT(failed_undos, runs) << "every undo failed: the changes tried little";
}

// A root made read-only after a run that kept a directory refuses the way
// back into it: undo makes the directory the file came from, then cannot
// take the file out of the root. Its preview must end the same way.
TEST(UndosPreview, ForeseesThatARootMadeReadOnlyRefusesTheWayBack) {
    const TempDir temp;
    const fs::path t = temp.path() / "t";
    make_tree(temp.path(), {"t/a/b/x", "t/a/keep"});
    give_to_runner(temp.path());
    const std::string journal = (temp.path() / "j").string();
    const RunResult result =
        run({program_under_test(), "--prune", "--exclude", "keep", "--log", journal, t.string()}, true);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_EQ(result.out, (t / "b_x").string() + "\n");
    ASSERT_TRUE(fs::exists(t / "a/keep"));
    ASSERT_FALSE(fs::exists(t / "a/b"));
    lock(t);

    const Snapshot locked = snapshot(temp.path());
    const RunResult preview = run({program_under_test(), "-n", "--undo", journal}, true);
    EXPECT_EQ(snapshot(temp.path()), locked) << "undo's preview changed the tree";
    const RunResult undone = run({program_under_test(), "--undo", journal}, true);
    EXPECT_EQ(undone.status, 1) << undone.out << undone.err;
    EXPECT_NE(undone.err.find("Permission denied"), std::string::npos) << undone.err;
    EXPECT_TRUE(fs::exists(t / "b_x"));
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.status, undone.status) << "preview:\n" << preview.out << preview.err;
    EXPECT_EQ(preview.err, undone.err);
}

// Faults the run meets as an ordinary user, each foreseen by the preview:
// the same lines on both outputs, the same status, the tree untouched.
// Entries listed as root's are another user's to the runner.
TEST(Preview, ForeseesWhatTheRunMeetsAsAnOrdinaryUser) {
    const struct {
        const char* name;
        std::vector<std::string> tree;
        std::vector<std::string> roots;                 // made root's
        std::vector<std::pair<std::string, mode_t>> modes;
        std::vector<std::string> options;
        std::string said;                               // a line of the run's standard error
    } cases[] = {
        // Only the owner of a file, or of the folder, takes it out of a
        // shared folder with the sticky bit; so too a folder --prune removes.
        {"a sticky folder",
         {"r/shared/theirs.jpg", "r/shared/their_folder/", "r/mine/x.jpg"},
         {"r/shared", "r/shared/theirs.jpg", "r/shared/their_folder"},
         {{"r/shared", 01777}},
         {"--prune", "-k"},
         "kept {r}/shared/their_folder: Operation not permitted"},
        // A folder that may be listed but not searched fails the lookup of
        // the file before its new name is found taken, also with
        // --keep-both, which then numbers nothing.
        {"an unsearchable folder, the name taken",
         {"r/a/g", "r/a_g", "r/c/h"},
         {},
         {{"r/a", 0644}},
         {"-k"},
         "cannot move {r}/a/g to {r}/a_g: Permission denied"},
        {"an unsearchable folder, --keep-both",
         {"r/a/g", "r/a_g", "r/c/h"},
         {},
         {{"r/a", 0644}},
         {"--keep-both"},
         "cannot move {r}/a/g to {r}/a_g: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        const fs::path r = temp.path() / "r";
        make_tree(temp.path(), c.tree);
        give_to_runner(temp.path());
        for (const std::string& path : c.roots) {
            ASSERT_EQ(chown((temp.path() / path).c_str(), 0, 0), 0) << path;
        }
        for (const auto& [path, mode] : c.modes) ASSERT_EQ(chmod((temp.path() / path).c_str(), mode), 0) << path;

        const Snapshot before = snapshot(temp.path());
        std::vector<std::string> preview_args = {program_under_test(), "-n"};
        preview_args.insert(preview_args.end(), c.options.begin(), c.options.end());
        preview_args.push_back(r.string());
        const RunResult preview = run(preview_args, true);
        EXPECT_EQ(snapshot(temp.path()), before) << "the preview changed the tree";
        std::vector<std::string> run_args = {program_under_test(), "--no-log"};
        run_args.insert(run_args.end(), c.options.begin(), c.options.end());
        run_args.push_back(r.string());
        const RunResult result = run(run_args, true);
        EXPECT_EQ(result.status, 1);
        std::string said = "flatten: " + c.said + "\n";
        said.replace(said.find("{r}"), 3, r.string());
        if (const auto again = said.find("{r}"); again != std::string::npos) said.replace(again, 3, r.string());
        EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
        EXPECT_EQ(preview.out, result.out);
        EXPECT_EQ(preview.err, result.err);
        EXPECT_EQ(preview.status, result.status);
    }
}

// Undo gives each directory it made again its permissions back, which
// only its owner may: one made again by another user stays as it is, and
// undo's preview says so as undo does.
TEST(UndosPreview, ForeseesPermissionsThatCannotBeGivenBack) {
    const TempDir temp;
    const fs::path r = temp.path() / "r";
    make_tree(temp.path(), {"r/a/g", "r/c/h"});
    give_to_runner(temp.path());
    ASSERT_EQ(chmod((r / "a").c_str(), 0700), 0);
    const std::string journal = (temp.path() / "j").string();
    ASSERT_EQ(run({program_under_test(), "--prune", "--log", journal, r.string()}, true).status, 0);
    ASSERT_FALSE(fs::exists(r / "a"));
    // Made again by root, open to all.
    fs::create_directory(r / "a");
    ASSERT_EQ(chmod((r / "a").c_str(), 0777), 0);

    const Snapshot before = snapshot(temp.path());
    const RunResult preview = run({program_under_test(), "-n", "--undo", journal}, true);
    EXPECT_EQ(snapshot(temp.path()), before) << "undo's preview changed the tree";
    const RunResult undone = run({program_under_test(), "--undo", journal}, true);
    EXPECT_EQ(undone.status, 1);
    EXPECT_NE(undone.err.find("cannot give " + (r / "a").string() + " its permissions back: Operation not permitted"),
              std::string::npos)
        << undone.err;
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.err, undone.err);
    EXPECT_EQ(preview.status, undone.status);
}

}  // namespace
