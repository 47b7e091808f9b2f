#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

#include "flatten/naming.h"
#include "platform/names.h"
#include "platform/windows_entries.h"
#include "platform/windows_paths.h"

namespace {

using flatten::DirectoryPlace;

TEST(IndexWidth, GrowsWithTheLargestIndexGivenOut) {
    const struct {
        std::size_t subdirectories;
        int width;
    } cases[] = {{1, 0}, {2, 1}, {10, 1}, {11, 2}, {100, 2}, {101, 3}, {1000, 3}, {1001, 4}};
    for (const auto& c : cases) EXPECT_EQ(flatten::index_width(c.subdirectories), c.width) << c.subdirectories;
}

TEST(FormatIndex, PadsWithZerosToTheWidth) {
    const struct {
        std::size_t index;
        int width;
        const char* text;
    } cases[] = {{0, 1, "0"}, {9, 1, "9"}, {0, 2, "00"}, {7, 2, "07"}, {10, 2, "10"}, {5, 3, "005"}, {100, 3, "100"}};
    for (const auto& c : cases) EXPECT_EQ(flatten::format_index(c.index, c.width), c.text);
}

TEST(ExtendIndexPath, AppendsTheIndexUnlessTheWidthIsZero) {
    const struct {
        const char* index_path;
        std::size_t index;
        int width;
        const char* extended;
    } cases[] = {
        {"", 0, 1, "0"},       {"", 3, 2, "03"},     {"0", 1, 1, "0_1"},
        {"0_1", 10, 2, "0_1_10"}, {"", 0, 0, ""},     {"2_05", 0, 0, "2_05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flatten::extend_index_path(c.index_path, c.index, c.width), c.extended)
            << c.index_path << " " << c.index << " " << c.width;
    }
}

TEST(DestinationPath, JoinsTheNonEmptyPartsWithUnderscores) {
    const struct {
        const char* root;
        const char* parent_index_path;
        const char* dir_name;
        const char* file;
        const char* posix;
        const char* windows;
    } cases[] = {
        // The worked example.
        {"/r", "0", "c", "y.txt", "/r/0_c_y.txt", "/r\\0_c_y.txt"},
        {"/r", "", "a", "x.txt", "/r/a_x.txt", "/r\\a_x.txt"},
        {"D:\\r", "0_12", "d", "w", "D:\\r/0_12_d_w", "D:\\r\\0_12_d_w"},
        // A root that already ends in a separator gets none added.
        {"/r/", "", "a", "x.txt", "/r/a_x.txt", "/r/a_x.txt"},
        {"D:\\r\\", "", "a", "x.txt", "D:\\r\\/a_x.txt", "D:\\r\\a_x.txt"},
        // An empty root composes a relative name.
        {"", "1", "b", "z", "1_b_z", "1_b_z"},
        // Empty directory name: only the parent index path and the file.
        {"/r", "3", "", "f", "/r/3_f", "/r\\3_f"},
        {"/r", "", "", "f", "/r/f", "/r\\f"},
    };
    for (const auto& c : cases) {
        const DirectoryPlace place{c.root, "unused", c.dir_name, c.parent_index_path};
        EXPECT_EQ(flatten::destination_path(place, c.file, platform::posix_style), c.posix);
        EXPECT_EQ(flatten::destination_path(place, c.file, platform::windows_style), c.windows);
    }
}

TEST(PathName, JoinsTheDirectoriesBelowTheRootAndTheName) {
    const struct {
        const char* root;
        const char* dir_path;  // as the walk builds it, with "/"
        const char* file;
        const char* name;
    } cases[] = {
        {"music", "music/Adele/25", "01 Hello.mp3", "Adele_25_01 Hello.mp3"},
        {"music", "music/The Beatles/Abbey Road", "01 Come Together.mp3", "The Beatles_Abbey Road_01 Come Together.mp3"},
        {"/media/card", "/media/card/DCIM/100CANON", "IMG_0001.JPG", "DCIM_100CANON_IMG_0001.JPG"},
        {"r", "r/a", "x", "a_x"},
        // A root given with a separator at its end: the walk joins one more.
        {"r/", "r//a/b", "x", "a_b_x"},
        // Names with "_" of their own can meet: both give a_b_c.
        {"r", "r/a_b", "c", "a_b_c"},
        {"r", "r/a", "b_c", "a_b_c"},
    };
    for (const auto& c : cases) {
        const DirectoryPlace posix{c.root, c.dir_path, "unused", "unused"};
        EXPECT_EQ(flatten::path_name(posix, c.file, platform::posix_style), c.name) << c.dir_path;
        std::string windows_root = c.root;
        std::string windows_dir = c.dir_path;
        std::ranges::replace(windows_root, '/', '\\');
        std::ranges::replace(windows_dir, '/', '\\');
        const DirectoryPlace windows{windows_root, windows_dir, "unused", "unused"};
        EXPECT_EQ(flatten::path_name(windows, c.file, platform::windows_style), c.name) << windows_dir;
    }
}

// --keep-both's numbered names: the number goes before the last extension
// of the file's own name (its last `own` bytes), and a dot elsewhere in the
// new name begins none.
TEST(NumberedName, PutsTheNumberBeforeTheOwnNamesLastExtension) {
    const struct {
        const char* new_name;
        std::size_t own;  // the file's own name's size
        std::size_t number;
        const char* numbered;
    } cases[] = {
        {"a_IMG_0001.JPG", 12, 2, "a_IMG_0001 (2).JPG"},
        {"a_notes", 5, 2, "a_notes (2)"},
        // Only the last extension is the extension.
        {"a_archive.tar.gz", 14, 2, "a_archive.tar (2).gz"},
        // A dot that starts the own name begins no extension; a later one does.
        {"a_.profile", 8, 2, "a_.profile (2)"},
        {"a_.config.json", 12, 2, "a_.config (2).json"},
        {".profile", 8, 3, ".profile (3)"},
        // Dots in the directories' part: the own name has none.
        {"v1.2_notes", 5, 2, "v1.2_notes (2)"},
        {"0_photos.2019_a.b_scan", 4, 2, "0_photos.2019_a.b_scan (2)"},
        // A name ending in a dot: its extension is that dot alone.
        {"a_x.", 2, 2, "a_x (2)."},
        {"a_IMG_0001.JPG", 12, 10, "a_IMG_0001 (10).JPG"},
        {"a_IMG_0001.JPG", 12, 99999, "a_IMG_0001 (99999).JPG"},
        // Bytes of any script are kept as they are.
        {"d_日本.txt", 10, 4, "d_日本 (4).txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flatten::numbered_name(c.new_name, c.own, c.number), c.numbered) << c.new_name << " " << c.number;
    }
}

TEST(JoinPath, NeverLooksForASeparatorAlreadyThere) {
    EXPECT_EQ(flatten::join_path("/r/", "a", platform::posix_style), "/r//a");
    EXPECT_EQ(flatten::join_path("D:\\r\\", "a", platform::windows_style), "D:\\r\\\\a");
    EXPECT_EQ(flatten::search_pattern("/tmp/r", platform::posix_style), "/tmp/r/*.*");
    EXPECT_EQ(flatten::search_pattern("D:\\missing", platform::windows_style), "D:\\missing\\*.*");
    EXPECT_EQ(flatten::search_pattern("", platform::windows_style), "\\*.*");
}

TEST(SortNames, OrdersByUnsignedBytesWithPrefixesFirst) {
    const struct {
        std::deque<std::string> given;
        std::deque<std::string> sorted;
    } cases[] = {
        {{"a", "B"}, {"B", "a"}},
        {{"ab", "a_", "a0", "a"}, {"a", "a0", "a_", "ab"}},
        {{"9", "10"}, {"10", "9"}},
        {{"a", "_", "Z"}, {"Z", "_", "a"}},
        // Bytes above 0x7f sort after every ASCII byte, whatever the locale.
        {{"\xc3\xa9t\xc3\xa9", "z", "\x7f", "e"}, {"e", "z", "\x7f", "\xc3\xa9t\xc3\xa9"}},
        {{}, {}},
        {{"only"}, {"only"}},
    };
    for (auto c : cases) {
        flatten::sort_names(c.given);
        EXPECT_EQ(c.given, c.sorted);
    }
}

TEST(FlipAsciiCase, SwapsTheCaseOfAsciiLettersOnly) {
    EXPECT_EQ(flatten::flip_ascii_case("d_X.txt"), "D_x.TXT");
    EXPECT_EQ(flatten::flip_ascii_case("Ωmega_01"), "ΩMEGA_01");
    EXPECT_EQ(flatten::flip_ascii_case("_0 1"), "_0 1");
}

TEST(CaseProbe, IsAFlippedNameTheListingDoesNotHold) {
    const auto listing = [](std::deque<std::string> subdirectories, std::deque<std::string> files) {
        flatten::DirectoryListing l;
        l.subdirectories = std::move(subdirectories);
        l.files = std::move(files);
        return l;
    };
    EXPECT_EQ(flatten::case_probe(listing({"d"}, {"1.jpg"})), "D");
    EXPECT_EQ(flatten::case_probe(listing({}, {"d_x.txt"})), "D_X.TXT");
    // Names with no ASCII letter, or whose every flip is listed as well: no
    // probe.
    EXPECT_EQ(flatten::case_probe(listing({"01"}, {"Ω", "_"})), "");
    EXPECT_EQ(flatten::case_probe(listing({"a"}, {"A"})), "");
    EXPECT_EQ(flatten::case_probe(listing({}, {})), "");
    const std::string probe = flatten::case_probe(listing({"a", "b"}, {"A"}));
    EXPECT_EQ(probe, "B");
}

// Names equal but for case fold to one form, on either system and by its
// own rules; other names stay apart.
TEST(FoldedName, JoinsNamesThatDifferOnlyInCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"d_x.txt", "D_X.TXT", true},
        {"Ωmega.txt", "ωMEGA.TXT", true},
        {"ΦΩΣ", "φωσ", true},
        {"Ärger", "äRGER", true},
        {"ДОМ", "дом", true},
        {"a.txt", "ā.txt", false},
        {"a_b", "a-b", false},
        {"x", "xx", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::folded_name(c.a) == platform::folded_name(c.b), c.same) << c.a << " " << c.b;
    }
    // Outside the Basic Multilingual Plane the systems differ: Unicode folds
    // Deseret and Adlam, while NTFS folds one UTF-16 unit at a time and
    // never the two units of such a character.
    const bool windows = platform::native_style().separator == '\\';
    const struct {
        const char* a;
        const char* b;
    } other_plane[] = {
        {"a_\xf0\x90\x90\x80", "a_\xf0\x90\x90\xa8"},          // Deseret capital and small long i
        {"\xf0\x9e\xa4\x80.txt", "\xf0\x9e\xa4\xa2.TXT"},      // Adlam capital and small alif
    };
    for (const auto& c : other_plane) {
        EXPECT_EQ(platform::folded_name(c.a) == platform::folded_name(c.b), !windows) << c.a << " " << c.b;
    }
    // Beside such a character, the rest still folds.
    EXPECT_EQ(platform::folded_name("x\xf0\x90\x90\x80y"), platform::folded_name("X\xf0\x90\x90\x80Y"));
    // Bytes that spell no character are kept.
    EXPECT_EQ(platform::folded_name("\xff"), platform::folded_name("\xff"));
    EXPECT_NE(platform::folded_name("\xff"), platform::folded_name("\xfe"));
}

TEST(IsVolumeRoot, TellsADriveOrAShareFromAFolderOnIt) {
    const struct {
        const char* full_path;
        bool root;
    } cases[] = {
        {"C:\\", true},           {"C:", true},               {"z:/", true},
        {"C:\\\\", true},         {"\\", true},               {"\\\\server\\share", true},
        {"\\\\server\\share\\", true}, {"//server/share/", true}, {"\\\\server", true},
        {"\\\\?\\C:\\", true},    {"\\\\.\\D:", true},        {"\\\\?\\UNC\\server\\share\\", true},
        {"C:\\sub", false},       {"C:\\sub\\", false},       {"Z:\\tmp\\r", false},
        {"\\\\server\\share\\dir", false}, {"\\\\?\\C:\\sub", false}, {"\\\\?\\UNC\\server\\share\\dir", false},
        {"\\\\?\\Volume{0a1b2c3d-0000-0000-0000-100000000000}\\", true},
        {"\\\\?\\volume{0a1b2c3d-0000-0000-0000-100000000000}", true},
        {"\\\\?\\Volume{0a1b2c3d-0000-0000-0000-100000000000}\\sub", false},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\sub", false},
        {"CD:\\", false},         {"1:\\", false},            {"relative", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::is_volume_root(c.full_path), c.root) << c.full_path;
}

// A journal named like a device would be written to the device: every
// folder holds them for Win32 programs, with any extension.
TEST(NamesADevice, TellsDevicesFromFilesNamedAlike) {
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"NUL", true},           {"nul", true},               {"nul.txt", true},
        {"Z:\\dir\\nul.txt", true}, {"dir/NUL .log", true},  {"C:nul", true},
        {"\\\\.\\NUL", true},    {"CON", true},               {"prn.x.y", true},
        {"aux", true},           {"COM1", true},              {"lpt9.doc", true},
        {"COM\xc2\xb9", true},   {"CONIN$", true},            {"conout$", true},
        {"nul:stream", true},    {"NUL.", true},
        {"null", false},         {"nul_x", false},            {"anul", false},
        {"NUL\\journal", false}, {"COM0", true},              {"COM10", false},
        {"LPT", false},          {"CONSOLE", false},          {"journal", false},
        {"", false},             {"\\\\.\\pipe\\x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::names_a_device(c.path), c.device) << c.path;
}

// A new name is read as a device by the part before its first dot, the
// spaces that end it taken off, whatever its case and extension; a number
// that --keep-both puts in that part makes it a name like any other.
TEST(IsDeviceName, ReadsThePartBeforeTheFirstDot) {
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"nul.d_x.txt", true},      {"COM1.bak_y.txt", true},     {"aux.old_z.txt", true},
        {"nul .txt", true},         {"CON.", true},               {"con", true},
        {"Prn.x", true},            {"nUl   .d_x", true},         {"AUX..txt", true},
        {"com0.d_x", true},         {"LPT0", true},               {"lpt9.tar.gz", true},
        {"COM\xc2\xb9.d_x", true},  {"lpt\xc2\xb2", true},        {"Com\xc2\xb3 .log", true},
        {"CONOUT$.d_x", true},      {"conin$", true},             {"nul.d_x (2).txt", true},
        {"NUL (2).txt", false},     {"nul (2).d_x", false},       {"nul_x.txt", false},
        {"a_nul.txt", false},       {" nul.txt", false},          {"nulx.txt", false},
        {"COM10.d_x", false},       {"COM", false},               {"LPT\xc2\xb9" "0", false},
        {"COM\xc2\xb4", false},     {"CONSOLE.txt", false},       {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::is_device_name(c.name), c.device) << c.name;
}

// Win32 programs take a final dot or space off a path's last name: such a
// new name would print a path that names another file.
TEST(ReadAsAnotherName, IsANameEndingInADotOrASpace) {
    const struct {
        const char* name;
        bool other;
    } cases[] = {
        {"a_x.", true},  {"a_x ", true}, {"a_x. .", true}, {"a_...", true},
        {"a_x", false},  {"a_.x", false}, {"a_ x", false},  {"a_x.txt", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::read_as_another_name(c.name), c.other) << c.name;
}

// Windows lists a link to a directory as a directory; which of those the walk
// may enter is read from the attributes and the reparse tag.
TEST(IsDirectoryLink, TellsLinksFromOtherReparsePoints) {
    constexpr std::uint32_t directory = 0x10;
    constexpr std::uint32_t reparse_point = 0x400;
    constexpr std::uint32_t file = 0x20;
    const struct {
        const char* label;
        std::uint32_t attributes;
        std::uint32_t tag;
        bool link;
    } cases[] = {
        {"symbolic link", directory | reparse_point, 0xA000000C, true},
        {"junction (mount point)", directory | reparse_point, 0xA0000003, true},
        {"tag not given", directory | reparse_point, 0, true},
        {"cloud file placeholder", directory | reparse_point, 0x9000001A, false},
        {"cloud file placeholder, other flags", directory | reparse_point, 0x9000F01A, false},
        {"deduplicated folder", directory | reparse_point, 0x80000013, false},
        {"plain directory", directory, 0, false},
        {"plain directory, stale tag", directory, 0xA000000C, false},
        {"file symbolic link", file | reparse_point, 0xA000000C, false},
        {"plain file", file, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::is_directory_link(c.attributes, c.tag), c.link) << c.label;
}

}  // namespace
