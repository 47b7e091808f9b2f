// The Windows build as people who never open a console meet it, under Wine:
// the commands install.cmd adds to Explorer's menu of folders, and the
// window of a program started from Explorer, which closes when the program
// ends. Each test with a window has a display and a Wine of its own (window.h):
// without one, Wine's console has no window, and is no program's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tree.h"
#include "window.h"

namespace fs = std::filesystem;
using namespace testing_tree;
using namespace testing_window;

namespace {

// The menu entries install.cmd makes, below HKCU\Software\Classes.
struct Entry {
    std::string key;
    std::string title;
    std::string options;
    std::string folder;  // how Explorer names the folder: %1, or %V inside it
};
const std::vector<Entry> entries = {
    {"Directory\\shell\\flatten", "Flatten this folder...", "--ask --prune --keep-both", "%1"},
    {"Directory\\shell\\flatten-undo", "Undo the last flatten here", "--ask --undo-last", "%1"},
    {"Directory\\Background\\shell\\flatten", "Flatten this folder...", "--ask --prune --keep-both", "%V"},
    {"Directory\\Background\\shell\\flatten-undo", "Undo the last flatten here", "--ask --undo-last", "%V"},
};
const std::string classes = "HKCU\\Software\\Classes\\";

RunResult reg(const Place& place, const Display& display, const std::vector<std::string>& args) {
    std::vector<std::string> command = wine_on(place, display);
    command.push_back("reg");
    command.insert(command.end(), args.begin(), args.end());
    return run(command);
}

// A script of the zip run in its folder, as a double click runs it but
// with /quiet: it does not wait for a key.
RunResult script(const Place& place, const Display& display, const fs::path& folder, const std::string& name) {
    std::vector<std::string> command = wine_on(place, display);
    command.insert(command.end(), {"cmd", "/c", name, "/quiet"});
    Watched watched(command, folder);
    const int status = watched.finish();
    return {watched.out(), "", status};
}

std::vector<fs::path> journals_ending(const Place& place, const Display& display, const std::string& suffix) {
    std::vector<fs::path> found;
    const fs::path folder = journal_folder(place, display);
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(suffix)) found.push_back(entry.path());
    }
    return found;
}

// All in one test, from install to uninstall, in the test's own registry. install.cmd
// alone refuses; double-clicked, uninstall.cmd waits for a key. Unpacked
// with flatten.exe in folders of awkward names, install.cmd adds the four
// entries with their command lines exactly; each command, read back from
// the registry as Explorer reads it and run as Explorer runs it, asks first: a "no" leaves the tree as it was, byte for byte; a "yes"
// flattens it as --prune --keep-both does, keeping a journal; the undo
// entry, answered yes, puts the tree back exactly. uninstall.cmd removes
// those four entries and nothing else. (A folder named with "%" is not
// among them: Wine's cmd drops the sign from the script's own path, which
// Windows' cmd keeps.)
TEST(WindowsMenu, InstallAddsEntriesThatAskRunAndUndoAndUninstallRemovesOnlyThem) {
    ASSERT_EQ(missing_display(), "") << "this test needs a display for its windows";
    const Place place;
    const Display display(place);
    // Alone, without flatten.exe beside it, install.cmd says so and adds
    // nothing.
    const fs::path alone = place.temp.path() / "only the script";
    fs::create_directories(alone);
    fs::copy_file(fs::path(FLATTEN_SOURCE_DIR) / "windows/install.cmd", alone / "install.cmd");
    const RunResult refused = script(place, display, alone, "install.cmd");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("flatten.exe is not beside install.cmd"), std::string::npos) << refused.out;
    for (const Entry& entry : entries) {
        EXPECT_NE(reg(place, display, {"query", classes + entry.key}).status, 0) << entry.key << " is there";
    }
    // Double-clicked, a script says what it did in a window that then waits
    // for a key.
    fs::copy_file(fs::path(FLATTEN_SOURCE_DIR) / "windows/uninstall.cmd", alone / "uninstall.cmd");
    {
        const std::string title = window_title(place);
        std::vector<std::string> command = wine_on(place, display);
        command.insert(command.end(), {beside_flatten("open_like_explorer.exe").string(), "title=" + title, "line",
                                       "cmd.exe /c \"" + wine_path(alone / "uninstall.cmd") + "\""});
        Watched watched(command);
        EXPECT_TRUE(watched.wait_until(shows_and_reads("Press any key to continue", true))) << watched.trace();
        EXPECT_NE(watched.trace().find("nothing to take away"), std::string::npos) << watched.trace();
        EXPECT_TRUE(watched.running());
        EXPECT_EQ(act(place, display, title, {"space"}), 0);
        EXPECT_EQ(watched.finish(), 0) << watched.trace();
    }

    for (const std::string unpacked : {"flatten 1.7 (x64) & more ^!", "Mañana Ω 日本語 unpacked"}) {
        SCOPED_TRACE(unpacked);
        const fs::path folder = place.temp.path() / unpacked;
        fs::create_directories(folder);
        fs::copy_file(windows_program().back(), folder / "flatten.exe");
        for (const std::string name : {"install.cmd", "uninstall.cmd"}) {
            fs::copy_file(fs::path(FLATTEN_SOURCE_DIR) / "windows" / name, folder / name);
        }
        const std::string exe = wine_path(folder / "flatten.exe");
        // Another program's entry, which uninstall.cmd must leave.
        ASSERT_EQ(reg(place, display, {"add", classes + "Directory\\shell\\another-program\\command", "/ve", "/d", "x", "/f"})
                      .status,
                  0);
        for (const Entry& entry : entries) {
            ASSERT_NE(reg(place, display, {"query", classes + entry.key}).status, 0) << entry.key << " is there already";
        }

        const RunResult installed = script(place, display, folder, "install.cmd");
        EXPECT_EQ(installed.status, 0) << installed.out;
        EXPECT_NE(installed.out.find("Added to the menu of every folder in Explorer"), std::string::npos)
            << installed.out;
        for (const Entry& entry : entries) {
            SCOPED_TRACE(entry.key);
            const std::string command = "\"" + exe + "\" " + entry.options + " -- \"" + entry.folder + "\"";
            // reg writes what it shows in the console's code page: exact
            // for a name in ASCII.
            const RunResult title = reg(place, display, {"query", classes + entry.key, "/ve"});
            EXPECT_NE(title.out.find("    (Default)    REG_SZ    " + entry.title + "\r\n"), std::string::npos)
                << title.out;
            if (std::all_of(unpacked.begin(), unpacked.end(), [](unsigned char c) { return c < 0x80; })) {
                const RunResult shown = reg(place, display, {"query", classes + entry.key + "\\command", "/ve"});
                EXPECT_NE(shown.out.find("    (Default)    REG_SZ    " + command + "\r\n"), std::string::npos)
                    << shown.out;
            }
            std::vector<std::string> show = wine_on(place, display);
            show.insert(show.end(), {beside_flatten("open_like_explorer.exe").string(), "show", entry.key});
            EXPECT_EQ(run(show).out, command + "\n");
        }

        // The commands, answered as a person would, on a root of a name no
        // other test's journal has.
        const std::string name = "trip " + place.temp.path().filename().string() + (unpacked[0] == 'f' ? "a" : "b");
        const std::vector<std::string> tree = {"keep", "a_x", "a/x", "a/b/y", "c/z", "c/keep"};
        const fs::path root = place.temp.path() / name;
        const fs::path twin = place.temp.path() / ("twin of " + name);
        for (const std::string& entry : tree) {
            for (const fs::path& base : {root, twin}) {
                fs::create_directories((base / entry).parent_path());
                write_file(base / entry, entry);
            }
        }
        const RunResult twin_run = run_windows({"--no-log", "--prune", "--keep-both", wine_path(twin)});
        ASSERT_EQ(twin_run.status, 0) << twin_run.out << twin_run.err;
        const Snapshot original = snapshot(root);

        EXPECT_EQ(answer(place, display, {"verb", entries[0].key, wine_path(root)}, "n"), 1);
        EXPECT_EQ(snapshot(root), original);

        EXPECT_EQ(answer(place, display, {"verb", entries[0].key, wine_path(root)}, "y"), 0);
        EXPECT_EQ(snapshot(root), snapshot(twin));
        EXPECT_NE(snapshot(root), original);
        EXPECT_EQ(journals_ending(place, display, "_" + name + ".journal").size(), 1u);

        EXPECT_EQ(answer(place, display, {"verb", entries[3].key, wine_path(root)}, "y"), 0);
        EXPECT_EQ(snapshot(root), original);
        const std::vector<fs::path> undone = journals_ending(place, display, "_" + name + ".journal.undone");
        EXPECT_EQ(undone.size(), 1u);
        for (const fs::path& journal : undone) fs::remove(journal);

        const RunResult uninstalled = script(place, display, folder, "uninstall.cmd");
        EXPECT_EQ(uninstalled.status, 0) << uninstalled.out;
        for (const Entry& entry : entries) {
            EXPECT_NE(reg(place, display, {"query", classes + entry.key}).status, 0) << entry.key << " is still there";
        }
        EXPECT_EQ(reg(place, display, {"query", classes + "Directory\\shell\\another-program\\command"}).status, 0);
        EXPECT_EQ(reg(place, display, {"delete", classes + "Directory\\shell\\another-program", "/f"}).status, 0);
        const RunResult again = script(place, display, folder, "uninstall.cmd");
        EXPECT_EQ(again.status, 0);
        EXPECT_NE(again.out.find("nothing to take away"), std::string::npos) << again.out;
    }
}

// Double-clicked, with no folder: the window says how to use it, and stays
// until a key goes down there; a click, a key that only modifies others
// and a key's release do not close it. (A change of focus cannot be shown:
// Wine's console passes none on to the program.)
TEST(WindowsOwnConsole, DoubleClickedItSaysHowToUseItAndWaitsForAKey) {
    ASSERT_EQ(missing_display(), "") << "this test needs a display for its windows";
    const Place place;
    const Display display(place);
    const std::string title = window_title(place);
    std::vector<std::string> command = wine_on(place, display);
    command.insert(command.end(), {beside_flatten("open_like_explorer.exe").string(), "title=" + title, "line",
                                   wine_path(windows_program().back())});
    Watched watched(command);
    ASSERT_TRUE(watched.wait_until(shows_and_reads(close_prompt, false))) << watched.trace();
    EXPECT_NE(watched.trace().find("To flatten a folder, drag it onto flatten.exe. Or run install.cmd"),
              std::string::npos)
        << watched.trace();
    EXPECT_TRUE(watched.running());
    for (const std::string ignored : {"click", "shift"}) {
        const std::size_t reads = count_of(watched.trace(), "pending read");
        ASSERT_EQ(act(place, display, title, {ignored}), 0);
        // Read, and waited on again.
        EXPECT_TRUE(watched.wait_until(
            [&](const std::string& trace) { return count_of(trace, "pending read") > reads; }))
            << ignored << " ended the wait:\n" << watched.trace();
        EXPECT_TRUE(watched.running()) << ignored;
    }
    EXPECT_EQ(act(place, display, title, {"space"}), 0) << watched.trace();
    EXPECT_EQ(watched.finish(), 2) << watched.trace();
}

// A folder dropped on flatten.exe: Explorer runs it with the folder alone.
// It asks as --ask does, then keeps its window until a key is pressed.
TEST(WindowsOwnConsole, ADroppedFolderIsAskedForAndTheWindowWaits) {
    ASSERT_EQ(missing_display(), "") << "this test needs a display for its windows";
    const Place place;
    const Display display(place);
    const std::string name = "dropped " + place.temp.path().filename().string();
    const fs::path root = place.temp.path() / name;
    make_tree(root, {"keep", "a/x", "b/y"});
    const Snapshot original = snapshot(root);
    const std::string line = "\"" + wine_path(windows_program().back()) + "\" \"" + wine_path(root) + "\"";

    EXPECT_EQ(answer(place, display, {"line", line}, "n"), 1);
    EXPECT_EQ(snapshot(root), original);
    EXPECT_EQ(answer(place, display, {"line", line}, "y"), 0);
    EXPECT_EQ(snapshot(root), expected_snapshot({"keep", "a_x=a/x", "b_y=b/y", "a/", "b/"}));
    const std::vector<fs::path> kept = journals_ending(place, display, "_" + name + ".journal");
    EXPECT_EQ(kept.size(), 1u);
    for (const fs::path& journal : kept) fs::remove(journal);
}

// In a console it shares (cmd.exe's, in a window of cmd's own) it is no
// window of its own: it neither asks nor waits.
TEST(WindowsOwnConsole, InAConsoleItSharesItNeitherAsksNorWaits) {
    ASSERT_EQ(missing_display(), "") << "this test needs a display for its windows";
    const Place place;
    const Display display(place);
    make_tree(place.temp.path(), {"r/a/x"});
    std::vector<std::string> command = wine_on(place, display);
    command.insert(command.end(), {beside_flatten("open_like_explorer.exe").string(), "line",
                                   "cmd.exe /c " + wine_path(windows_program().back()) + " --no-log " +
                                       wine_path(place.temp.path() / "r")});
    Watched watched(command);
    EXPECT_EQ(watched.finish(), 0) << watched.trace();
    EXPECT_EQ(watched.trace().find(close_prompt), std::string::npos) << watched.trace();
    EXPECT_TRUE(fs::exists(place.temp.path() / "r/a_x"));
}

// On a unix terminal Wine gives the program a console of its own too, with
// a hidden window: the terminal stays when the program ends, so it neither
// asks nor waits, with a folder or with none.
TEST(WindowsOwnConsole, OnAUnixTerminalItNeitherAsksNorWaits) {
    const Place place;
    make_tree(place.temp.path(), {"r/a/x"});
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--no-log", wine_path(place.temp.path() / "r")}}) {
        // A program that waited would wait for ever: bounded, it fails.
        std::vector<std::string> command = {"timeout", "120", "env", "HOME=" + place.home.string()};
        const std::vector<std::string> program = windows_program();
        command.insert(command.end(), program.begin(), program.end());
        command.insert(command.end(), args.begin(), args.end());
        const RunResult screen = run_on_terminal(command, place.state);
        EXPECT_EQ(screen.status, args.empty() ? 2 : 0) << screen.out;
        EXPECT_EQ(screen.out.find("[y/N]"), std::string::npos) << screen.out;
        EXPECT_EQ(screen.out.find(close_prompt), std::string::npos) << screen.out;
    }
    EXPECT_TRUE(fs::exists(place.temp.path() / "r/a_x"));
}

}  // namespace
