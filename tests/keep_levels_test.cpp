// --keep-levels on small real trees: the directories of the first levels
// stay as they are, and each directory that many levels down is flattened
// into itself, as if it were flattened alone. The preview that foresees each
// run, the journal whose destinations lie below the root, undo (of a whole
// run, of one killed mid-way, into a moved root, of a journal that leads
// elsewhere), --prune that keeps the levels, and the other options with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli_cases.h"
#include "tree.h"

using namespace testing_tree;
using namespace cli_cases;

namespace {

using namespace std::string_literals;

// The README's worked example.
const std::vector<std::string> example = {"r/keep.txt", "r/a/x.txt", "r/a/c/y.txt", "r/a/d/w.txt", "r/b/z.txt"};

// A collection's own file, an artist's own file, an artist with several
// albums (their numbers show in the names of what lies deeper), an album
// with discs and a folder below a disc, and an artist with a single album.
const std::vector<std::string> music = {
    "Music/keep.txt",
    "Music/Adele/notes.txt",
    "Music/Adele/21/x.mp3",
    "Music/Adele/25/01 Hello.mp3",
    "Music/Adele/25/02 Send My Love.mp3",
    "Music/Adele/30/cover.jpg",
    "Music/Adele/30/Disc 1/01 Strangers.mp3",
    "Music/Adele/30/Disc 1/Extras/demo.mp3",
    "Music/Adele/30/Disc 2/01 Easy On Me.mp3",
    "Music/Beatles/Abbey Road/01 Come Together.mp3",
};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `entries` without `entry`.
std::vector<std::string> remove_from(std::vector<std::string> entries, const std::string& entry) {
    std::erase(entries, entry);
    return entries;
}

// The music tree with a level-1 directory that holds nothing but an empty
// folder: --prune removes the folder and keeps the directory, emptied.
const std::vector<std::string> music_with_podcasts = plus(music, {"Music/Podcasts/2019/"});

// The run's lines for files moved to these paths below the tree's folder.
std::string printed(const std::vector<std::string>& paths) {
    std::string lines;
    for (const std::string& path : paths) lines += "{B}/" + path + "\n";
    return lines;
}

// An entry of an expected tree: a file at `to` that was at `from`.
std::string moved(const std::string& to, const std::string& from) { return to + "=" + from; }

// What the music tree's runs move, and what they leave where it was.
// `hello` is the new name of 25/01 Hello.mp3.
std::vector<std::string> music_level_1_moves(const std::string& hello = "Music/Adele/25_01 Hello.mp3") {
    return {
        moved("Music/Adele/21_x.mp3", "Music/Adele/21/x.mp3"),
        moved(hello, "Music/Adele/25/01 Hello.mp3"),
        moved("Music/Adele/25_02 Send My Love.mp3", "Music/Adele/25/02 Send My Love.mp3"),
        moved("Music/Adele/2_0_Extras_demo.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3"),
        moved("Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
        moved("Music/Adele/2_Disc 2_01 Easy On Me.mp3", "Music/Adele/30/Disc 2/01 Easy On Me.mp3"),
        moved("Music/Adele/30_cover.jpg", "Music/Adele/30/cover.jpg"),
        moved("Music/Beatles/Abbey Road_01 Come Together.mp3", "Music/Beatles/Abbey Road/01 Come Together.mp3"),
    };
}
const std::vector<std::string> music_own_files = {"Music/keep.txt", "Music/Adele/notes.txt"};
const std::vector<std::string> music_level_1_emptied = {"Music/Adele/21/", "Music/Adele/25/",
                                                        "Music/Adele/30/Disc 1/Extras/", "Music/Adele/30/Disc 2/",
                                                        "Music/Beatles/Abbey Road/"};
const std::vector<std::string> music_level_1_after =
    plus(plus(music_own_files, music_level_1_emptied), music_level_1_moves());
const std::string music_level_1_output = printed({
    "Music/Adele/21_x.mp3",
    "Music/Adele/25_01 Hello.mp3",
    "Music/Adele/25_02 Send My Love.mp3",
    "Music/Adele/2_0_Extras_demo.mp3",
    "Music/Adele/2_Disc 1_01 Strangers.mp3",
    "Music/Adele/2_Disc 2_01 Easy On Me.mp3",
    "Music/Adele/30_cover.jpg",
    "Music/Beatles/Abbey Road_01 Come Together.mp3",
});

const std::vector<std::string> music_level_2_moves = {
    moved("Music/Adele/30/0_Extras_demo.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3"),
    moved("Music/Adele/30/Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
    moved("Music/Adele/30/Disc 2_01 Easy On Me.mp3", "Music/Adele/30/Disc 2/01 Easy On Me.mp3"),
};
const std::vector<std::string> music_level_2_untouched = {
    "Music/keep.txt",
    "Music/Adele/notes.txt",
    "Music/Adele/21/x.mp3",
    "Music/Adele/25/01 Hello.mp3",
    "Music/Adele/25/02 Send My Love.mp3",
    "Music/Adele/30/cover.jpg",
    "Music/Beatles/Abbey Road/01 Come Together.mp3",
};
const std::vector<std::string> music_level_2_after =
    plus(plus(music_level_2_untouched, {"Music/Adele/30/Disc 1/Extras/", "Music/Adele/30/Disc 2/"}),
         music_level_2_moves);
const std::string music_level_2_output = printed({
    "Music/Adele/30/0_Extras_demo.mp3",
    "Music/Adele/30/Disc 1_01 Strangers.mp3",
    "Music/Adele/30/Disc 2_01 Easy On Me.mp3",
});

// The run's one move that failed because its new name is taken, and what
// would number it.
std::string taken(const std::string& source, const std::string& destination) {
    return "flatten: cannot move {B}/" + source + " to {B}/" + destination + ": the new name is taken\n" +
           keep_both_hint;
}

std::string kept(const std::string& directory, const std::string& reason) {
    return "flatten: kept {B}/" + directory + ": " + reason + "\n";
}

struct LevelsCase {
    CliCase c;                         // its args are the root; its output is the run's
    std::vector<std::string> options;  // --keep-levels N and the rest
    // With --prune, the journal's removal records in order: the directory
    // below the root.
    std::vector<std::string> removed = {};
    std::vector<Lock> modes = {};  // the directories' permissions before the run
};

std::vector<LevelsCase> levels_cases() {
    const std::string hello = "Music/Adele/25/01 Hello.mp3";
    const std::string hello_moved = "Music/Adele/25_01 Hello.mp3";
    // A file of the artist's own under the name that 25/01 Hello.mp3 takes,
    // and one of the collection's under the same name, which is no obstacle:
    // nothing moves into the root.
    const std::vector<std::string> music_taken = plus(music, {"Music/25_01 Hello.mp3", "Music/Adele/25_01 Hello.mp3"});
    const std::string disc_2 = "Music/Adele/30/Disc 2";
    // Disc 1, 21 and 25, emptied, keep their numbers while Disc 2 is still
    // to flatten.
    const std::string beside = "it keeps its number while a directory beside it is still to flatten";
    const std::string unlisted_disc_2 =
        "flatten: cannot list {B}/" + disc_2 + ": Permission denied\n" + kept(disc_2, "it could not be listed") +
        kept("Music/Adele/30/Disc 1", beside) + kept("Music/Adele/30", "it still holds what did not move") +
        kept("Music/Adele/21", beside) + kept("Music/Adele/25", beside);
    const std::vector<Lock> prune_modes = {{"Music/Adele", 0750},           {"Music/Adele/21", 0700},
                                           {"Music/Adele/25", 0750},        {"Music/Adele/30", 0755},
                                           {"Music/Adele/30/Disc 1", 0705}, {"Music/Adele/30/Disc 1/Extras", 0700},
                                           {"Music/Adele/30/Disc 2", 0750}, {"Music/Beatles/Abbey Road", 0711},
                                           {"Music/Podcasts", 0700},        {"Music/Podcasts/2019", 02750}};
    // Adele may not be written to: nothing moves into it.
    std::string denied_output;
    std::string denied_errors;
    std::string denied_first_output;
    std::string denied_first_error;
    for (const std::string& entry : music_level_1_moves()) {
        const std::string to = entry.substr(0, entry.find('='));
        const std::string from = entry.substr(entry.find('=') + 1);
        if (!from.starts_with("Music/Adele/")) continue;
        denied_output += move_failed("{B}/" + from, "{B}/" + to);
        denied_errors += "flatten: cannot move {B}/" + from + " to {B}/" + to + ": Permission denied\n";
        if (denied_first_output.empty()) {
            denied_first_output = denied_output;
            denied_first_error = denied_errors;
        }
    }
    return {
        // a and b are the first level and stay; each flattens into itself,
        // a's own file stays, b has nothing below it.
        {{"ExampleLevel1", example, {"{B}/r"}, printed({"r/a/c_y.txt", "r/a/d_w.txt"}), 0,
          {"r/keep.txt", "r/a/x.txt", "r/a/c/", "r/a/d/", "r/b/z.txt", moved("r/a/c_y.txt", "r/a/c/y.txt"),
           moved("r/a/d_w.txt", "r/a/d/w.txt")}},
         {"--keep-levels", "1"}},
        // c and d are the second level: nothing lies below them.
        {{"ExampleLevel2", example, {"{B}/r"}, "", 0, example}, {"--keep-levels", "2"}},
        {{"ExampleLevel0", example, {"{B}/r"}, printed({"r/0_c_y.txt", "r/0_d_w.txt", "r/a_x.txt", "r/b_z.txt"}), 0,
          {"r/keep.txt", "r/a/c/", "r/a/d/", "r/b/", moved("r/0_c_y.txt", "r/a/c/y.txt"),
           moved("r/0_d_w.txt", "r/a/d/w.txt"), moved("r/a_x.txt", "r/a/x.txt"), moved("r/b_z.txt", "r/b/z.txt")}},
         {"--keep-levels", "0"}},
        {{"ExampleDeeperThanTheTree", example, {"{B}/r"}, "", 0, example}, {"--keep-levels", "999999999"}},
        {{"MusicLevel1", music, {"{B}/Music"}, music_level_1_output, 0, music_level_1_after}, {"--keep-levels", "1"}},
        {{"MusicLevel2", music, {"{B}/Music"}, music_level_2_output, 0, music_level_2_after}, {"--keep-levels=2"}},
        {{"MusicLevel0", music, {"{B}/Music"},
          printed({"Music/0_21_x.mp3", "Music/0_25_01 Hello.mp3", "Music/0_25_02 Send My Love.mp3",
                   "Music/0_2_0_Extras_demo.mp3", "Music/0_2_Disc 1_01 Strangers.mp3",
                   "Music/0_2_Disc 2_01 Easy On Me.mp3", "Music/0_30_cover.jpg", "Music/Adele_notes.txt",
                   "Music/1_Abbey Road_01 Come Together.mp3"}),
          0,
          {"Music/keep.txt", "Music/Adele/21/", "Music/Adele/25/", "Music/Adele/30/Disc 1/Extras/",
           "Music/Adele/30/Disc 2/", "Music/Beatles/Abbey Road/", moved("Music/0_21_x.mp3", "Music/Adele/21/x.mp3"),
           moved("Music/0_25_01 Hello.mp3", hello),
           moved("Music/0_25_02 Send My Love.mp3", "Music/Adele/25/02 Send My Love.mp3"),
           moved("Music/0_2_0_Extras_demo.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3"),
           moved("Music/0_2_Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
           moved("Music/0_2_Disc 2_01 Easy On Me.mp3", "Music/Adele/30/Disc 2/01 Easy On Me.mp3"),
           moved("Music/0_30_cover.jpg", "Music/Adele/30/cover.jpg"),
           moved("Music/Adele_notes.txt", "Music/Adele/notes.txt"),
           moved("Music/1_Abbey Road_01 Come Together.mp3", "Music/Beatles/Abbey Road/01 Come Together.mp3")}},
         {"--keep-levels", "0"}},
        // Extras, the deepest folder, is at level 4: its files are its own.
        {{"MusicAsDeepAsTheTree", music, {"{B}/Music"}, "", 0, music}, {"--keep-levels", "4"}},
        {{"MusicDeeperThanTheTree", music, {"{B}/Music"}, "", 0, music}, {"--keep-levels", "5"}},
        // The names start below the directory that files move to.
        {{"MusicPathNames", music, {"{B}/Music"},
          printed({"Music/Adele/21_x.mp3", hello_moved, "Music/Adele/25_02 Send My Love.mp3",
                   "Music/Adele/30_Disc 1_Extras_demo.mp3", "Music/Adele/30_Disc 1_01 Strangers.mp3",
                   "Music/Adele/30_Disc 2_01 Easy On Me.mp3", "Music/Adele/30_cover.jpg",
                   "Music/Beatles/Abbey Road_01 Come Together.mp3"}),
          0,
          {"Music/keep.txt", "Music/Adele/notes.txt", "Music/Adele/21/", "Music/Adele/25/",
           "Music/Adele/30/Disc 1/Extras/", "Music/Adele/30/Disc 2/", "Music/Beatles/Abbey Road/",
           moved("Music/Adele/21_x.mp3", "Music/Adele/21/x.mp3"), moved(hello_moved, hello),
           moved("Music/Adele/25_02 Send My Love.mp3", "Music/Adele/25/02 Send My Love.mp3"),
           moved("Music/Adele/30_Disc 1_Extras_demo.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3"),
           moved("Music/Adele/30_Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
           moved("Music/Adele/30_Disc 2_01 Easy On Me.mp3", "Music/Adele/30/Disc 2/01 Easy On Me.mp3"),
           moved("Music/Adele/30_cover.jpg", "Music/Adele/30/cover.jpg"),
           moved("Music/Beatles/Abbey Road_01 Come Together.mp3", "Music/Beatles/Abbey Road/01 Come Together.mp3")}},
         {"--keep-levels", "1", "--path-names"}},
        {{"MusicPathNamesLevel2", music, {"{B}/Music"},
          printed({"Music/Adele/30/Disc 1_Extras_demo.mp3", "Music/Adele/30/Disc 1_01 Strangers.mp3",
                   "Music/Adele/30/Disc 2_01 Easy On Me.mp3"}),
          0,
          {"Music/keep.txt", "Music/Adele/notes.txt", "Music/Adele/21/x.mp3", hello,
           "Music/Adele/25/02 Send My Love.mp3", "Music/Adele/30/cover.jpg", "Music/Adele/30/Disc 1/Extras/",
           "Music/Adele/30/Disc 2/", "Music/Beatles/Abbey Road/01 Come Together.mp3",
           moved("Music/Adele/30/Disc 1_Extras_demo.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3"),
           moved("Music/Adele/30/Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
           moved("Music/Adele/30/Disc 2_01 Easy On Me.mp3", "Music/Adele/30/Disc 2/01 Easy On Me.mp3")}},
         {"--path-names", "--keep-levels", "2"}},
        {{"MusicVerbose", music, {"{B}/Music"},
          "{B}/Music/Adele/30/Disc 1/Extras/demo.mp3 -> {B}/Music/Adele/30/0_Extras_demo.mp3\n"
          "{B}/Music/Adele/30/Disc 1/01 Strangers.mp3 -> {B}/Music/Adele/30/Disc 1_01 Strangers.mp3\n"
          "{B}/Music/Adele/30/Disc 2/01 Easy On Me.mp3 -> {B}/Music/Adele/30/Disc 2_01 Easy On Me.mp3\n",
          0, music_level_2_after},
         {"-v", "--keep-levels", "2"}},
        // An excluded file and folder below the level stay; an excluded
        // level-1 directory is not entered. Disc 1 keeps its number.
        {{"MusicExclude", music, {"{B}/Music"},
          printed({"Music/Adele/21_x.mp3", hello_moved, "Music/Adele/25_02 Send My Love.mp3",
                   "Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/2_Disc 2_01 Easy On Me.mp3"}),
          0,
          {"Music/keep.txt", "Music/Adele/notes.txt", "Music/Adele/21/", "Music/Adele/25/", "Music/Adele/30/cover.jpg",
           "Music/Adele/30/Disc 1/Extras/demo.mp3", "Music/Adele/30/Disc 2/",
           "Music/Beatles/Abbey Road/01 Come Together.mp3", moved("Music/Adele/21_x.mp3", "Music/Adele/21/x.mp3"),
           moved(hello_moved, hello), moved("Music/Adele/25_02 Send My Love.mp3", "Music/Adele/25/02 Send My Love.mp3"),
           moved("Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
           moved("Music/Adele/2_Disc 2_01 Easy On Me.mp3", "Music/Adele/30/Disc 2/01 Easy On Me.mp3")}},
         {"--keep-levels", "1", "--exclude", "*.jpg", "--exclude=Extras", "--exclude", "Beatles"}},
        // What the exclusion leaves keeps its folders; the excluded level-1
        // directory is no candidate for removal, and says nothing.
        {{"MusicExcludePrune", music_with_podcasts, {"{B}/Music"},
          printed({"Music/Adele/21_x.mp3", hello_moved, "Music/Adele/25_02 Send My Love.mp3",
                   "Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/2_Disc 2_01 Easy On Me.mp3"}),
          0,
          {"Music/keep.txt", "Music/Adele/notes.txt", "Music/Adele/30/cover.jpg", "Music/Adele/30/Disc 1/Extras/demo.mp3",
           "Music/Beatles/Abbey Road/01 Come Together.mp3", "Music/Podcasts/",
           moved("Music/Adele/21_x.mp3", "Music/Adele/21/x.mp3"), moved(hello_moved, hello),
           moved("Music/Adele/25_02 Send My Love.mp3", "Music/Adele/25/02 Send My Love.mp3"),
           moved("Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
           moved("Music/Adele/2_Disc 2_01 Easy On Me.mp3", "Music/Adele/30/Disc 2/01 Easy On Me.mp3")},
          {}, {}, Systems::both,
          kept("Music/Adele/30/Disc 1", "it holds what --exclude leaves") +
              kept("Music/Adele/30", "it holds what --exclude leaves")},
         {"--keep-levels", "1", "--prune", "--exclude", "*.jpg", "--exclude", "Extras", "--exclude", "Beatles"},
         {"Adele/30/Disc 2", "Adele/21", "Adele/25", "Podcasts/2019"}},
        // The new name is taken in the level-1 directory: the walk stops
        // there. The collection's own file of that name is no obstacle.
        {{"MusicNameTakenInTheLevelDirectory", music_taken, {"{B}/Music"},
          printed({"Music/Adele/21_x.mp3"}) + move_failed("{B}/" + hello, "{B}/" + hello_moved) + banner, 1,
          {"Music/keep.txt", "Music/25_01 Hello.mp3", "Music/Adele/25_01 Hello.mp3", "Music/Adele/notes.txt",
           "Music/Adele/21/", moved("Music/Adele/21_x.mp3", "Music/Adele/21/x.mp3"), hello,
           "Music/Adele/25/02 Send My Love.mp3",
           "Music/Adele/30/cover.jpg", "Music/Adele/30/Disc 1/01 Strangers.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3",
           "Music/Adele/30/Disc 2/01 Easy On Me.mp3", "Music/Beatles/Abbey Road/01 Come Together.mp3"},
          {}, {},
          Systems::both, taken(hello, hello_moved)},
         {"--keep-levels", "1"}},
        {{"MusicNameTakenInTheLevelDirectoryKeepGoing", music_taken, {"{B}/Music"},
          printed({"Music/Adele/21_x.mp3"}) + move_failed("{B}/" + hello, "{B}/" + hello_moved) +
              printed({"Music/Adele/25_02 Send My Love.mp3", "Music/Adele/2_0_Extras_demo.mp3",
                       "Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/2_Disc 2_01 Easy On Me.mp3",
                       "Music/Adele/30_cover.jpg", "Music/Beatles/Abbey Road_01 Come Together.mp3"}) +
              banner,
          1,
          {"Music/keep.txt", "Music/25_01 Hello.mp3", "Music/Adele/25_01 Hello.mp3", "Music/Adele/notes.txt", hello,
           "Music/Adele/21/", "Music/Adele/30/Disc 1/Extras/", "Music/Adele/30/Disc 2/", "Music/Beatles/Abbey Road/",
           moved("Music/Adele/21_x.mp3", "Music/Adele/21/x.mp3"),
           moved("Music/Adele/25_02 Send My Love.mp3", "Music/Adele/25/02 Send My Love.mp3"),
           moved("Music/Adele/2_0_Extras_demo.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3"),
           moved("Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
           moved("Music/Adele/2_Disc 2_01 Easy On Me.mp3", "Music/Adele/30/Disc 2/01 Easy On Me.mp3"),
           moved("Music/Adele/30_cover.jpg", "Music/Adele/30/cover.jpg"),
           moved("Music/Beatles/Abbey Road_01 Come Together.mp3", "Music/Beatles/Abbey Road/01 Come Together.mp3")},
          {}, {}, Systems::both, taken(hello, hello_moved)},
         {"--keep-levels", "1", "-k"}},
        {{"MusicNameTakenInTheLevelDirectoryKeepBoth", music_taken, {"{B}/Music"},
          printed({"Music/Adele/21_x.mp3", "Music/Adele/25_01 Hello (2).mp3", "Music/Adele/25_02 Send My Love.mp3",
                   "Music/Adele/2_0_Extras_demo.mp3", "Music/Adele/2_Disc 1_01 Strangers.mp3",
                   "Music/Adele/2_Disc 2_01 Easy On Me.mp3", "Music/Adele/30_cover.jpg",
                   "Music/Beatles/Abbey Road_01 Come Together.mp3"}),
          0,
          plus(plus({"Music/25_01 Hello.mp3", "Music/Adele/25_01 Hello.mp3", "Music/keep.txt", "Music/Adele/notes.txt"},
                    music_level_1_emptied),
               music_level_1_moves("Music/Adele/25_01 Hello (2).mp3"))},
         {"--keep-levels", "1", "--keep-both"}},
        // a/s/b_c and a/s_b/c compose one name in a; b's file of that name
        // is in a directory of its own, and takes it too.
        {{"TwoFilesComposeOneNameInALevelDirectory", {"r/a/s/b_c", "r/a/s_b/c", "r/b/s/b_c"}, {"{B}/r"},
          printed({"r/a/s_b_c"}) + move_failed("{B}/r/a/s_b/c", "{B}/r/a/s_b_c") + banner, 1,
          {"r/a/s/", moved("r/a/s_b_c", "r/a/s/b_c"), "r/a/s_b/c", "r/b/s/b_c"}, {}, {}, Systems::both,
          taken("r/a/s_b/c", "r/a/s_b_c")},
         {"--keep-levels", "1"}},
        {{"TwoFilesComposeOneNameInALevelDirectoryKeepBoth", {"r/a/s/b_c", "r/a/s_b/c", "r/b/s/b_c"}, {"{B}/r"},
          printed({"r/a/s_b_c", "r/a/s_b_c (2)", "r/b/s_b_c"}), 0,
          {"r/a/s/", "r/a/s_b/", "r/b/s/", moved("r/a/s_b_c", "r/a/s/b_c"), moved("r/a/s_b_c (2)", "r/a/s_b/c"),
           moved("r/b/s_b_c", "r/b/s/b_c")}},
         {"--keep-levels", "1", "--keep-both"}},
        // Each level directory's names compare as that directory compares
        // them: where names fold case, s_X.txt is a's s_x.txt.
        {{"NamesDifferingOnlyInCase", {"r/a/s_x.txt", "r/a/s/X.txt", "r/b/s/x.txt"}, {"{B}/r"},
          printed({"r/a/s_X.txt", "r/b/s_x.txt"}), 0,
          {"r/a/s_x.txt", "r/a/s/", "r/b/s/", moved("r/a/s_X.txt", "r/a/s/X.txt"), moved("r/b/s_x.txt", "r/b/s/x.txt")},
          {}, {}, Systems::posix},
         {"--keep-levels", "1"}},
        {{"NamesDifferingOnlyInCaseOnWindows", {"r/a/s_x.txt", "r/a/s/X.txt", "r/b/s/x.txt"}, {"{B}/r"},
          move_failed("{B}/r/a/s/X.txt", "{B}/r/a/s_X.txt") + banner, 1, {"r/a/s_x.txt", "r/a/s/X.txt", "r/b/s/x.txt"},
          {}, {}, Systems::windows, taken("r/a/s/X.txt", "r/a/s_X.txt")},
         {"--keep-levels", "1"}},
        {{"NamesDifferingOnlyInCaseKeepBothOnWindows", {"r/a/s_x.txt", "r/a/s/X.txt", "r/b/s/x.txt"}, {"{B}/r"},
          printed({"r/a/s_X (2).txt", "r/b/s_x.txt"}), 0,
          {"r/a/s_x.txt", "r/a/s/", "r/b/s/", moved("r/a/s_X (2).txt", "r/a/s/X.txt"),
           moved("r/b/s_x.txt", "r/b/s/x.txt")},
          {}, {}, Systems::windows},
         {"--keep-levels", "1", "--keep-both"}},
        // Wine gives d/a_longfilename.txt the short name A_LO~EUC.TXT: a new
        // name in d that is that short name is taken, in the preview as in
        // the run.
        {{"ShortNameOfAnotherFileInALevelDirectoryOnWindows", {"r/d/a_longfilename.txt", "r/d/a/LO~EUC.TXT", "r/e/f/g"},
          {"{B}/r"}, move_failed("{B}/r/d/a/LO~EUC.TXT", "{B}/r/d/a_LO~EUC.TXT") + banner, 1,
          {"r/d/a_longfilename.txt", "r/d/a/LO~EUC.TXT", "r/e/f/g"}, {}, {}, Systems::windows,
          taken("r/d/a/LO~EUC.TXT", "r/d/a_LO~EUC.TXT")},
         {"--keep-levels", "1"}},
        // Only directories below level 1 go: Adele, Beatles and Podcasts
        // stay, Podcasts emptied.
        {{"MusicPrune", music_with_podcasts, {"{B}/Music"}, music_level_1_output, 0,
          plus(plus(music_own_files, {"Music/Podcasts/"}), music_level_1_moves())},
         {"--keep-levels", "1", "--prune"},
         {"Adele/30/Disc 1/Extras", "Adele/30/Disc 1", "Adele/30/Disc 2", "Adele/21", "Adele/25", "Adele/30",
          "Beatles/Abbey Road", "Podcasts/2019"},
         prune_modes},
        // The empty a/1_c_x holds its number, and its name in a, until
        // every directory beside it is flattened: z/c/x takes the next
        // name, in the preview too, and a/1_c_x goes with a/z at the end.
        {{"HoldsANameInALevelDirectoryTillItEnds", {"r/a/1_c_x/", "r/a/z/c/x", "r/b/y"}, {"{B}/r"},
          printed({"r/a/1_c_x (2)"}), 0, {"r/b/y", moved("r/a/1_c_x (2)", "r/a/z/c/x")}},
         {"--keep-levels", "1", "--prune", "--keep-both"},
         {"a/z/c", "a/1_c_x", "a/z"},
         {{"r/a/1_c_x", 0700}, {"r/a/z", 0755}, {"r/a/z/c", 0750}}},
        {{"MusicPruneLevel2", music_with_podcasts, {"{B}/Music"}, music_level_2_output, 0,
          plus(plus(music_level_2_untouched, {"Music/Podcasts/2019/"}), music_level_2_moves)},
         {"--keep-levels", "2", "--prune"},
         {"Adele/30/Disc 1/Extras", "Adele/30/Disc 1", "Adele/30/Disc 2"},
         prune_modes},
        // Disc 2 cannot be listed: it stays, and so does 30, which holds it;
        // without -k the walk stops there, while 30's own file still moves.
        {{"MusicPruneUnlisted", music_with_podcasts, {"{B}/Music"},
          printed({"Music/Adele/21_x.mp3", hello_moved, "Music/Adele/25_02 Send My Love.mp3",
                   "Music/Adele/2_0_Extras_demo.mp3", "Music/Adele/2_Disc 1_01 Strangers.mp3"}) +
              "ERROR scanning for {B}/Music/Adele/30/Disc 2/*.*\n" + printed({"Music/Adele/30_cover.jpg"}) + banner,
          1,
          {"Music/keep.txt", "Music/Adele/notes.txt", "Music/Adele/30/Disc 2/01 Easy On Me.mp3",
           "Music/Beatles/Abbey Road/01 Come Together.mp3", "Music/Podcasts/2019/", "Music/Adele/21/",
           "Music/Adele/25/", "Music/Adele/30/Disc 1/",
           moved("Music/Adele/21_x.mp3", "Music/Adele/21/x.mp3"), moved(hello_moved, hello),
           moved("Music/Adele/25_02 Send My Love.mp3", "Music/Adele/25/02 Send My Love.mp3"),
           moved("Music/Adele/2_0_Extras_demo.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3"),
           moved("Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
           moved("Music/Adele/30_cover.jpg", "Music/Adele/30/cover.jpg")},
          {{disc_2, 0}}, {}, Systems::posix, unlisted_disc_2},
         {"--keep-levels", "1", "--prune"},
         {"Adele/30/Disc 1/Extras"}},
        // With -k the rest still happens: Beatles and Podcasts are walked,
        // their folders below the level removed.
        {{"MusicPruneUnlistedKeepGoing", music_with_podcasts, {"{B}/Music"},
          printed({"Music/Adele/21_x.mp3", hello_moved, "Music/Adele/25_02 Send My Love.mp3",
                   "Music/Adele/2_0_Extras_demo.mp3", "Music/Adele/2_Disc 1_01 Strangers.mp3"}) +
              "ERROR scanning for {B}/Music/Adele/30/Disc 2/*.*\n" +
              printed({"Music/Adele/30_cover.jpg", "Music/Beatles/Abbey Road_01 Come Together.mp3"}) + banner,
          1,
          {"Music/keep.txt", "Music/Adele/notes.txt", "Music/Adele/30/Disc 2/01 Easy On Me.mp3", "Music/Podcasts/",
           "Music/Adele/21/", "Music/Adele/25/", "Music/Adele/30/Disc 1/",
           moved("Music/Adele/21_x.mp3", "Music/Adele/21/x.mp3"), moved(hello_moved, hello),
           moved("Music/Adele/25_02 Send My Love.mp3", "Music/Adele/25/02 Send My Love.mp3"),
           moved("Music/Adele/2_0_Extras_demo.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3"),
           moved("Music/Adele/2_Disc 1_01 Strangers.mp3", "Music/Adele/30/Disc 1/01 Strangers.mp3"),
           moved("Music/Adele/30_cover.jpg", "Music/Adele/30/cover.jpg"),
           moved("Music/Beatles/Abbey Road_01 Come Together.mp3", "Music/Beatles/Abbey Road/01 Come Together.mp3")},
          {{disc_2, 0}}, {}, Systems::posix, unlisted_disc_2},
         {"--keep-levels", "1", "--prune", "-k"},
         {"Adele/30/Disc 1/Extras", "Beatles/Abbey Road", "Podcasts/2019"}},
        // A level directory this user may not write to: the preview
        // foresees each move into it failing; without -k the walk stops at
        // the first, with -k it goes on to Beatles.
        {{"ReadOnlyLevelDirectory", music, {"{B}/Music"},
          denied_first_output + banner, 1, music, {{"Music/Adele", 0555}}, {},
          Systems::posix, denied_first_error},
         {"--keep-levels", "1"}},
        {{"ReadOnlyLevelDirectoryKeepGoing", music, {"{B}/Music"},
          denied_output + printed({"Music/Beatles/Abbey Road_01 Come Together.mp3"}) + banner, 1,
          plus(remove_from(music, "Music/Beatles/Abbey Road/01 Come Together.mp3"),
               {"Music/Beatles/Abbey Road/",
                moved("Music/Beatles/Abbey Road_01 Come Together.mp3", "Music/Beatles/Abbey Road/01 Come Together.mp3")}),
          {{"Music/Adele", 0555}}, {}, Systems::posix, denied_errors},
         {"--keep-levels", "1", "-k"}},
        // A level-1 directory that cannot be listed is said once: it was
        // never one to remove.
        {{"MusicPruneUnlistedLevelDirectoryKeepGoing", music_with_podcasts, {"{B}/Music"},
          "ERROR scanning for {B}/Music/Adele/*.*\n" + printed({"Music/Beatles/Abbey Road_01 Come Together.mp3"}) +
              banner,
          1,
          {"Music/keep.txt", "Music/Adele/notes.txt", "Music/Adele/21/x.mp3", hello, "Music/Adele/25/02 Send My Love.mp3",
           "Music/Adele/30/cover.jpg", "Music/Adele/30/Disc 1/01 Strangers.mp3", "Music/Adele/30/Disc 1/Extras/demo.mp3",
           "Music/Adele/30/Disc 2/01 Easy On Me.mp3", "Music/Podcasts/",
           moved("Music/Beatles/Abbey Road_01 Come Together.mp3", "Music/Beatles/Abbey Road/01 Come Together.mp3")},
          {{"Music/Adele", 0}}, {}, Systems::posix, "flatten: cannot list {B}/Music/Adele: Permission denied\n"},
         {"--keep-levels", "1", "--prune", "-k"},
         {"Beatles/Abbey Road", "Podcasts/2019"}},
    };
}

struct Row {
    Style style;
    LevelsCase l;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.l.c.name; }

std::vector<Row> rows(const Style& style) {
    std::vector<Row> chosen;
    for (LevelsCase& l : levels_cases()) {
        if (runs_in(style, l.c)) chosen.push_back({style, std::move(l)});
    }
    return chosen;
}

// The directories of a journal's removal records, in order.
std::vector<std::string> removals_in(const std::string& journal) {
    std::vector<std::string> removals;
    const std::string record = "\0\0remove\0"s;
    for (auto at = journal.find(record); at != std::string::npos; at = journal.find(record, at + 1)) {
        const std::size_t path = at + record.size();
        removals.push_back(journal.substr(path, journal.find('\0', path) - path));
    }
    return removals;
}

class KeepLevels : public ::testing::TestWithParam<Row> {};

// The preview prints exactly what the run prints, and moves nothing; the
// run leaves the tree expected, and its journal, whose new names lie in the
// level directories, takes it back exactly, as undo's preview foresees.
TEST_P(KeepLevels, PreviewRunJournalAndUndo) {
    const Row& row = GetParam();
    const CliCase& c = row.l.c;
    Fixture fixture(row.style, c);
    for (const Lock& mode : row.l.modes) {
        ASSERT_EQ(chmod((fixture.base() / mode.dir).c_str(), mode.mode), 0) << mode.dir;
    }
    const std::map<std::string, mode_t> modes_before = directory_modes(fixture.base());
    const Snapshot before = fixture.tree();

    std::vector<std::string> preview_options = row.l.options;
    preview_options.push_back("-n");
    const RunResult preview = fixture.run_with(preview_options);
    EXPECT_EQ(preview.out, fixture.expected_output());
    fixture.expect_errors(preview.err);
    EXPECT_EQ(preview.status, c.status);
    EXPECT_EQ(fixture.tree(), before);

    const RunResult result = fixture.run_with(plus(row.l.options, {"--log", "{B}/journal"}));
    EXPECT_EQ(result.out, fixture.expected_output());
    fixture.expect_errors(result.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(preview.out, result.out);
    EXPECT_EQ(preview.status, result.status);
    Snapshot after = fixture.tree();
    const std::string journal = after["journal"];
    after.erase("journal");
    EXPECT_EQ(after, expected_snapshot(c.after));
    std::vector<std::string> removed;
    for (const std::string& directory : row.l.removed) removed.push_back(expand(directory, {}, row.style));
    EXPECT_EQ(removals_in(journal), removed);

    const RunResult undo_preview = fixture.run_args({"-n", "--undo", "{B}/journal"});
    Snapshot unchanged = fixture.tree();
    unchanged.erase("journal");
    EXPECT_EQ(unchanged, after);
    const RunResult undone = fixture.run_args({"--undo", "{B}/journal"});
    EXPECT_EQ(undo_preview.out, undone.out);
    EXPECT_EQ(undo_preview.status, undone.status);
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_EQ(undone.err, "");
    if (!row.style.under_wine) {
        EXPECT_EQ(directory_modes(fixture.base()), modes_before);
    }
    Snapshot restored = fixture.tree();
    EXPECT_EQ(restored.erase("journal"), 1u);
    EXPECT_EQ(restored, before);
}

const auto row_name = [](const ::testing::TestParamInfo<Row>& info) { return info.param.l.c.name; };

INSTANTIATE_TEST_SUITE_P(Posix, KeepLevels, ::testing::ValuesIn(rows(posix)), row_name);
INSTANTIATE_TEST_SUITE_P(Windows, KeepLevels, ::testing::ValuesIn(rows(windows)), row_name);

// A random tree below "r" from a fixed seed, four levels deep below three
// directories of the root: few names, with underscores, so that composed
// names often collide inside a directory that is flattened, and files in
// the root named as the walk composes names.
std::vector<std::string> random_tree(unsigned seed) {
    std::mt19937 random(seed);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const std::vector<std::string> directory_names = {"a", "b", "a_b", "0", "c"};
    const std::vector<std::string> file_names = {"f", "b_c", "c", "0_f", "b_f"};
    std::vector<std::string> entries = {"r/a_f", "r/0_b_c"};
    const std::function<void(const std::string&, int)> directory = [&](const std::string& path, int depth) {
        entries.push_back(path + "/");
        std::set<std::string> used;
        for (int files = below(4); files > 0; --files) {
            const std::string name = file_names[below(static_cast<int>(file_names.size()))];
            if (used.insert(name).second) entries.push_back(path + "/" + name);
        }
        if (depth == 0) return;
        for (int width = depth == 4 ? 3 : below(4); width > 0; --width) {
            const std::string name = directory_names[below(static_cast<int>(directory_names.size()))];
            if (used.insert(name).second) directory(path + "/" + name, depth - 1);
        }
    };
    directory("r", 4);
    return entries;
}

struct AloneCase {
    std::string name;
    std::vector<std::string> tree;
    std::vector<std::string> options;  // besides --keep-levels N
};

struct AloneRow {
    Style style;
    AloneCase a;
};

void PrintTo(const AloneRow& row, std::ostream* os) { *os << row.a.name; }

// The fixed trees on both systems; random ones on Linux, where runs are
// quick.
std::vector<AloneRow> alone_rows(const Style& style) {
    std::vector<AloneCase> cases = {
        {"Example", example, {"-k"}},
        {"ExamplePathNamesKeepBoth", example, {"--path-names", "--keep-both"}},
        {"Music", music, {"-k"}},
        {"MusicPathNamesKeepBoth", music, {"--path-names", "--keep-both"}},
    };
    if (!style.under_wine) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const std::string name = "Random" + std::to_string(seed);
            cases.push_back({name, random_tree(seed), {"-k"}});
            cases.push_back({name + "PathNames", random_tree(seed), {"-k", "--path-names"}});
            cases.push_back({name + "KeepBoth", random_tree(seed), {"--keep-both"}});
        }
    }
    std::vector<AloneRow> chosen;
    for (AloneCase& a : cases) chosen.push_back({style, std::move(a)});
    return chosen;
}

// The lines of `text` about what lies below `path` (each line holding
// `path`, then a separator), `path` cut out of each: those of one
// directory's files, and of its failures.
std::string lines_about(const std::string& text, const std::string& path, const Style& style) {
    std::string about;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        if (line.find(path + style.separator) != std::string::npos) about += replace_all(line, path, "@") + "\n";
        start = end + 1;
    }
    return about;
}

// The lines of `text` that are about none of `paths`: neither blank nor
// the closing `***Failed`.
std::string lines_about_none(const std::string& text, const std::vector<std::string>& paths, const Style& style) {
    std::string rest;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        const bool about_one = std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
            return line.find(path + style.separator) != std::string::npos;
        });
        if (!about_one && !line.empty() && line != "***Failed") rest += line + "\n";
        start = end + 1;
    }
    return rest;
}

class FlattenedAlone : public ::testing::TestWithParam<AloneRow> {};

// For each level N, each directory N levels down is flattened as `flatten`
// flattens it alone, on a copy of it: the same lines (moves and failures),
// the same reasons, the same tree below it; nothing else changes, and
// nothing else is said. Level 0 is the plain run on the root. The preview
// of the whole run prints what it prints.
TEST_P(FlattenedAlone, EachLevelDirectoryAsIfFlattenedAlone) {
    const AloneRow& row = GetParam();
    const Style& style = row.style;
    const std::string root = row.a.tree.front().substr(0, row.a.tree.front().find('/'));
    std::vector<std::string> entries;
    for (const std::string& entry : row.a.tree) entries.push_back("pristine/" + entry);
    const CliCase c{row.a.name, entries, {}, "", 0, {}};
    for (std::size_t level = 0; level <= 3; ++level) {
        SCOPED_TRACE("--keep-levels " + std::to_string(level));
        Fixture fixture(style, c);
        const fs::path base = fixture.base();
        const Snapshot original = snapshot(base / "pristine");
        fs::create_directory(base / "whole");
        fs::copy(base / "pristine" / root, base / "whole" / root, fs::copy_options::recursive);
        const std::vector<std::string> whole_args =
            plus(row.a.options, {"--keep-levels", std::to_string(level), "{B}/whole/" + root});
        const RunResult preview = fixture.run_args(plus({"-n"}, whole_args));
        const RunResult whole = fixture.run_args(whole_args);
        EXPECT_EQ(preview.out, whole.out);
        EXPECT_EQ(preview.err, whole.err);
        EXPECT_EQ(preview.status, whole.status);

        // The directories that files move to, below "pristine".
        std::vector<std::string> targets;
        for (const auto& [path, value] : original) {
            const auto slashes = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
            if (path.ends_with('/') && slashes == level + 1) {
                targets.push_back(path.substr(0, path.size() - 1));
            }
        }
        if (level <= 1) {
            ASSERT_FALSE(targets.empty());
        }
        Snapshot expected;
        for (const auto& [path, value] : original) {
            const bool below_one = std::any_of(targets.begin(), targets.end(), [&](const std::string& target) {
                return path.starts_with(target + "/");
            });
            if (!below_one) expected[path] = value;
        }
        std::vector<std::string> in_whole;
        bool any_failed = false;
        // Said once by the whole run when any of them says it.
        bool any_hint = false;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const std::string& target = targets[i];
            SCOPED_TRACE(target);
            const fs::path target_path(target);
            const std::string name = target_path.filename().string();
            const std::string alone = "alone" + std::to_string(i);
            fs::create_directory(base / alone);
            fs::copy(base / "pristine" / target, base / alone / name, fs::copy_options::recursive);
            const RunResult by_itself = fixture.run_args(plus(row.a.options, {"{B}/" + alone + "/" + name}));
            any_failed = any_failed || by_itself.status != 0;
            // Without its newline, which Windows ends with CR LF.
            any_hint = any_hint || by_itself.err.find(keep_both_hint.substr(0, keep_both_hint.size() - 1)) !=
                                       std::string::npos;
            in_whole.push_back(expand("{B}/whole/" + target, base, style));
            const std::string alone_path = expand("{B}/" + alone + "/" + name, base, style);
            EXPECT_EQ(lines_about(whole.out, in_whole.back(), style), lines_about(by_itself.out, alone_path, style));
            EXPECT_EQ(lines_about(whole.err, in_whole.back(), style), lines_about(by_itself.err, alone_path, style));
            const std::string parent = target_path.parent_path().string();
            for (const auto& [path, value] : snapshot(base / alone)) {
                expected[parent.empty() ? path : parent + "/" + path] = value;
            }
        }
        EXPECT_EQ(snapshot(base / "whole"), expected);
        EXPECT_EQ(whole.status, any_failed ? 1 : 0) << whole.out;
        EXPECT_EQ(lines_about_none(whole.out, in_whole, style), "");
        EXPECT_EQ(lines_about_none(whole.err, in_whole, style), any_hint ? keep_both_hint : "");
    }
}

const auto alone_name = [](const ::testing::TestParamInfo<AloneRow>& info) { return info.param.a.name; };

INSTANTIATE_TEST_SUITE_P(Posix, FlattenedAlone, ::testing::ValuesIn(alone_rows(posix)), alone_name);
INSTANTIATE_TEST_SUITE_P(Windows, FlattenedAlone, ::testing::ValuesIn(alone_rows(windows)), alone_name);

const std::vector<std::string> refused_flag = {"-e", "inject=renameat2:error=EINVAL"};
const std::vector<std::string> refused_flag_and_link = {"-e", "inject=renameat2:error=EINVAL", "-e",
                                                        "inject=linkat:error=EPERM"};

// A run killed at one of its calls (strace makes the kill): undo puts every
// file back into the directory it came from, below the level directory it
// went to, and makes again what --prune removed; its preview foresees it; a
// new run then gives what a run on the untouched tree gives.
TEST(KeepLevelsKilled, AtACallThenUndoThenANewRun) {
    const std::vector<std::string> music_taken = plus(music, {"Music/Adele/25_01 Hello.mp3"});
    const std::vector<std::string> level_1 = {"--keep-levels", "1"};
    const struct {
        const char* step;
        std::vector<std::string> options;  // of the run, besides --log
        std::string call;                  // the kill comes at one of these calls
        int nth;                           // which: 0 for the run's last
        std::vector<std::string> faults = {};  // injected besides, so that moves go another way
        std::vector<std::string> tree = music;
    } cases[] = {
        // Nothing has moved yet: undo has nothing to do.
        {"the first rename, level 1", level_1, "renameat2", 1},
        {"the third rename, level 1", level_1, "renameat2", 3},
        {"the last rename, level 1", level_1, "renameat2", 0},
        {"the second rename, level 2", {"--keep-levels", "2"}, "renameat2", 2},
        {"the last rename, level 2", {"--keep-levels", "2"}, "renameat2", 0},
        // 21 and 25 are removed by then; by the last, 30 and its discs too.
        {"the third rename, pruning", {"--keep-levels", "1", "--prune"}, "renameat2", 3, {}, music_with_podcasts},
        {"the last rename, pruning", {"--keep-levels", "1", "--prune"}, "renameat2", 0, {}, music_with_podcasts},
        // 21 is removed, 25 about to be: undo makes both again.
        {"the second removal", {"--keep-levels", "1", "--prune"}, "unlinkat", 2, {}, music_with_podcasts},
        // An empty reservation in the level directory, recorded by its path
        // below the root: undo removes it.
        {"the rename over a reservation", level_1, "renameat", 3, refused_flag_and_link},
        // A second name in the level directory, the old one not yet removed.
        {"the unlink after a link", level_1, "unlinkat", 3, refused_flag},
        // 25_01 Hello.mp3 is taken: the second rename fails, the third tries
        // the numbered name, recorded first.
        {"the try of a numbered name", {"--keep-levels", "1", "--keep-both"}, "renameat2", 3, {}, music_taken},
        {"the rename after a numbered name", {"--keep-levels", "1", "--keep-both"}, "renameat2", 4, {}, music_taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // The run on an untouched copy, under the same faults: what a new
        // run must give, and how many of the call it makes.
        const TempDir clean;
        make_tree(clean.path(), c.tree);
        const std::string trace = (clean.path() / "trace").string();
        const RunResult expected =
            run(with_program(under_strace(plus({"-qq", "-o", trace, "-e", "trace=renameat2,linkat,renameat,unlinkat"},
                                               c.faults)),
                             plus(c.options, {(clean.path() / "Music").string()})));
        ASSERT_EQ(expected.status, 0) << expected.out;
        const int calls = calls_in(trace)[c.call];
        fs::remove(trace);
        const int nth = c.nth == 0 ? calls : c.nth;
        ASSERT_LE(nth, calls);

        const TempDir temp;
        make_tree(temp.path(), c.tree);
        const Snapshot before = tree_of(temp.path());
        const std::vector<std::string> kill = {"-qq", "-o", "/dev/null", "-e",
                                               "inject=" + c.call + ":signal=SIGKILL:when=" + std::to_string(nth)};
        const std::vector<std::string> logged = {"--log", (temp.path() / "journal").string(),
                                                 (temp.path() / "Music").string()};
        const RunResult killed = run(with_program(under_strace(plus(kill, c.faults)), plus(c.options, logged)));
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out;
        const Snapshot left = tree_of(temp.path());
        if (nth == 1 && c.faults.empty()) {
            ASSERT_EQ(left, before);
        } else {
            ASSERT_NE(left, before) << "killed before anything changed";
        }

        const RunResult preview = undo(temp.path(), {"--dry-run"});
        EXPECT_EQ(tree_of(temp.path()), left);
        const RunResult undone = undo(temp.path());
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(preview.out, undone.out);
        EXPECT_EQ(preview.status, undone.status);
        EXPECT_EQ(tree_of(temp.path()), before);

        const RunResult again = run(with_program({}, plus(c.options, {(temp.path() / "Music").string()})));
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(relative_output(again, temp.path().string()), relative_output(expected, clean.path().string()));
        EXPECT_EQ(tree_of(temp.path()), tree_of(clean.path()));
    }
}

class KeepLevelsUndo : public ::testing::TestWithParam<Style> {};

// Named where it went, a moved root is known by a moved file at its new
// path below it, in its level directory, and taken back there; a folder
// that holds such a file's new name in itself is not that root, and nothing
// moves.
TEST_P(KeepLevelsUndo, IntoTheDirectoryTheRootWasMovedTo) {
    const Style& style = GetParam();
    const CliCase c{"MovedRoot", plus(music, {"decoy/25_01 Hello.mp3", "decoy/Abbey Road_01 Come Together.mp3"}),
                    {"{B}/Music"}, "", 0, {}};
    Fixture fixture(style, c);
    const Snapshot before = fixture.tree();
    const RunResult result = fixture.run_args({"--keep-levels", "1", "--log", "{B}/journal", "{B}/Music"});
    ASSERT_EQ(result.status, 0) << result.out;
    // The journal records each new name by its path below the root.
    const std::string record = expand("Adele/25/01 Hello.mp3\0Adele/25_01 Hello.mp3\0"s, {}, style);
    EXPECT_NE(read_file(fixture.base() / "journal").find(record), std::string::npos);
    fs::rename(fixture.base() / "Music", fixture.base() / "Renamed");
    const Snapshot moved_away = fixture.tree();

    const RunResult refused = fixture.run_args({"--undo", "{B}/journal", "{B}/decoy"});
    EXPECT_EQ(refused.out, expand("Cannot undo from {B}/journal into {B}/decoy: it holds none of the files the run "
                                  "moved. Nothing was moved.\n",
                                  fixture.base(), style));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(fixture.tree(), moved_away);

    const RunResult preview = fixture.run_args({"-n", "--undo", "{B}/journal", "{B}/Renamed"});
    EXPECT_EQ(fixture.tree(), moved_away);
    const RunResult undone = fixture.run_args({"--undo", "{B}/journal", "{B}/Renamed"});
    // Last move first, each file back where it was, below the new root.
    const std::string restored_lines = printed({
        "Renamed/Beatles/Abbey Road/01 Come Together.mp3",
        "Renamed/Adele/30/cover.jpg",
        "Renamed/Adele/30/Disc 2/01 Easy On Me.mp3",
        "Renamed/Adele/30/Disc 1/01 Strangers.mp3",
        "Renamed/Adele/30/Disc 1/Extras/demo.mp3",
        "Renamed/Adele/25/02 Send My Love.mp3",
        "Renamed/Adele/25/01 Hello.mp3",
        "Renamed/Adele/21/x.mp3",
    });
    EXPECT_EQ(undone.out, expand(restored_lines, fixture.base(), style));
    EXPECT_EQ(undone.status, 0);
    EXPECT_EQ(undone.err, "");
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.status, undone.status);
    fs::rename(fixture.base() / "Renamed", fixture.base() / "Music");
    Snapshot restored = fixture.tree();
    EXPECT_EQ(restored.erase("journal"), 1u);
    EXPECT_EQ(restored, before);
}

// A record that would take a file back from anywhere but its own directory
// or one above it, on the path it came down, or that names a place outside
// the root, is refused with the whole journal before anything moves, by
// undo and by its preview. The records are put into a journal that a run
// with --keep-levels wrote, before its end; "{/}" is a slash that stays one
// on Windows.
TEST_P(KeepLevelsUndo, RefusesARecordThatLeadsElsewhereAndMovesNothing) {
    const Style& style = GetParam();
    const std::string destination = "a destination is not a new name below the root: ";
    const struct {
        const char* label;
        std::string records;
        std::string reason;
        Systems systems = Systems::both;
    } cases[] = {
        {"into its own folder", "Adele/25/x\0Adele/25/x\0"s, destination + "Adele/25/x"},
        {"into its own folder under a new name", "Adele/25/x\0Adele/25/25_x\0"s, destination + "Adele/25/25_x"},
        {"into a folder below its own", "Adele/25/x\0Adele/25/sub/25_x\0"s, destination + "Adele/25/sub/25_x"},
        {"into another level directory", "Adele/25/x\0Beatles/25_x\0"s, destination + "Beatles/25_x"},
        {"into a directory whose name starts its own", "Adele 2/25/x\0Adele/25_x\0"s, destination + "Adele/25_x"},
        {"up out of the root", "Adele/25/x\0../25_x\0"s, destination + "../25_x"},
        {"out through its level directory", "Adele/25/x\0Adele/../../25_x\0"s, destination + "Adele/../../25_x"},
        {"a full path", "Adele/25/x\0{B}/Music/Adele/25_x\0"s, destination + "{B}/Music/Adele/25_x"},
        {"a numbered name in another level directory", "Adele/25/x\0Adele/25_x\0\0as\0" "1\0Beatles/25_x (2)\0"s,
         destination + "Beatles/25_x (2)"},
        {"a reservation out of the root", "Adele/25/x\0Adele/25_x\0\0reserved\0../25_x\0" "1\0" "2\0"s,
         destination + "../25_x"},
        {"a second name out of the root", "Adele/25/x\0Adele/25_x\0\0linked\0Adele/../../25_x\0"s,
         destination + "Adele/../../25_x"},
        // On Windows a slash ends a root as a backslash does: no name holds one.
        {"a slash in a destination", "Adele/25/x\0Adele{/}25_x\0"s, destination + "Adele{/}25_x", Systems::windows},
        {"a slash in a source", "Adele{/}25{/}x\0Adele/25_x\0"s, "a source is not below the root: Adele{/}25{/}x",
         Systems::windows},
    };
    const CliCase c{"Refused", music, {"{B}/Music"}, "", 0, {}};
    Fixture fixture(style, c);
    ASSERT_EQ(fixture.run_args({"--keep-levels", "1", "--log", "{B}/journal", "{B}/Music"}).status, 0);
    const fs::path journal = fixture.base() / "journal";
    const std::string logged = read_file(journal);
    const std::string end = "\0end\0"s;
    ASSERT_TRUE(logged.ends_with(end));
    Snapshot flattened = fixture.tree();
    flattened.erase("journal");
    for (const auto& r : cases) {
        if (r.systems == Systems::windows && !style.under_wine) continue;
        SCOPED_TRACE(r.label);
        const std::string records = expand(r.records, fixture.base(), style);
        write_file(journal, logged.substr(0, logged.size() - end.size()) + records + end);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-n", "--undo", "{B}/journal"},
                                                     std::vector<std::string>{"--undo", "{B}/journal"}}) {
            const RunResult undone = fixture.run_args(args);
            const std::string refusal = "Cannot undo from {B}/journal: " + r.reason + ". Nothing was moved.\n";
            EXPECT_EQ(undone.out, expand(refusal, fixture.base(), style));
            EXPECT_EQ(undone.status, 1);
            Snapshot after = fixture.tree();
            after.erase("journal");
            EXPECT_EQ(after, flattened);
        }
    }
}

const auto style_name = [](const ::testing::TestParamInfo<Style>& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Posix, KeepLevelsUndo, ::testing::Values(posix), style_name);
INSTANTIATE_TEST_SUITE_P(Windows, KeepLevelsUndo, ::testing::Values(windows), style_name);

}  // namespace
