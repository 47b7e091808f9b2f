// The top of a file system is refused, however it is spelled, and nothing is
// touched; so are the homes, the folders that hold them, the system's
// directories and the folders that hold the program. Never tried on the machine's own "/", homes or system
// directories: on Linux the program runs in a throwaway root (a folder
// holding the program and its libraries, entered with chroot in a mount
// namespace of its own); under Wine a drive letter is mapped to a temporary
// folder, and the prefix's own folders are only previewed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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

// Who runs the program in the throwaway root: the whole environment it
// gets, and the user and group it runs as ("1000:1000"), root when empty.
struct Runner {
    std::vector<std::string> environment;
    std::string user;
};

// Runs the program with `args` inside `top`, as `runner` says.
RunResult run_in_as(const fs::path& top, const Runner& runner, const std::vector<std::string>& args) {
    // Looked up here: the environment the program gets has no PATH.
    static const std::string chroot = [] {
        const RunResult found = run({"sh", "-c", "command -v chroot"});
        return found.out.substr(0, found.out.find('\n'));
    }();
    std::vector<std::string> command = {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                                        "mount --rbind /proc \"$0/proc\" && exec \"$@\"", top.string(), "env", "-i"};
    command.insert(command.end(), runner.environment.begin(), runner.environment.end());
    command.push_back(chroot);
    if (!runner.user.empty()) {
        command.push_back("--userspec=" + runner.user);
        command.push_back("--groups=" + runner.user.substr(runner.user.find(':') + 1));
    }
    command.push_back(top.string());
    command.push_back("/flatten");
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

// A home, the folder that holds homes, and the system's directories are
// refused as the top is, however spelled, for every way the program learns
// of a home ($HOME, the password database, sudo's variables), while a
// folder inside each is flattened. All of it in a throwaway root with its
// own /etc/passwd: the machine's own homes and system directories are never
// named to the program.
class ProtectedRoots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = new TempDir;
        const fs::path top = temp_->path() / "top";
        fs::create_directories(top / "proc");
        install_program(top, program_under_test());
        make_tree(top, {"x/", "links/", "home/x/in/a/x", "home/x/in/b/y", "homes-elsewhere/eve@/real/eve"});
        for (const char* directory : {"bin", "boot", "dev", "etc", "lib", "lib32", "lib64", "libx32", "libexec",
                                             "opt", "root", "run", "sbin", "srv", "sys", "usr", "var", "home",
                                             "home/alice", "Users", "export", "export/bob", "data", "data/me",
                                      "usr/local/share/foo", "data/users", "data/users/carol", "data/other", "real", "real/eve",
                                      "gone/home", "spare", "homes-elsewhere"}) {
            make_tree(top / directory, {"in/a/x", "in/b/y"});
            fs::permissions(top / directory / "in", fs::perms::all);
            fs::permissions(top / directory / "in/a", fs::perms::all);
            fs::permissions(top / directory / "in/b", fs::perms::all);
        }
        write_file(top / "etc/passwd",
                   "root:x:0:0:root:/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/sh\n"
                   "bob:x:1001:1001::/export/bob/:/bin/sh\ncarol:x:1002:1002::/data/users/carol:/bin/sh\n"
                   "eve:x:1003:1003::/homes-elsewhere/eve:/bin/sh\ngone:x:1004:1004::/gone/home/gone:/bin/sh\n"
                   "daemon:x:1:1::/:/bin/sh\nodd:x:1005:1005::/spare/..:/bin/sh\n");
        write_file(top / "etc/group", "root:x:0:\nalice:x:1000:\nbob:x:1001:\n");
        write_file(top / "etc/nsswitch.conf", "passwd: files\ngroup: files\n");
    }
    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }
    static fs::path top() { return temp_->path() / "top"; }

private:
    static TempDir* temp_;
};

TempDir* ProtectedRoots::temp_ = nullptr;

// Root with $HOME at alice's home; root under sudo, typed by alice; alice
// herself; bob, whose home is not below /home, run by alice through sudo;
// and someone whose $HOME alone names a home. The password database also
// lists carol, whose home is in /data/users, eve, whose home is a link to
// /real/eve, gone, whose home is not there, and two whose homes are "/".
const Runner as_root{{"HOME=/home/alice"}, ""};
const Runner as_root_by_sudo{{"HOME=/root", "SUDO_USER=alice"}, ""};
const Runner as_alice{{}, "1000:1000"};
const Runner as_bob_by_sudo{{"HOME=/nowhere", "SUDO_UID=1000"}, "1001:1001"};
const Runner with_home_elsewhere{{"HOME=/data/me/"}, ""};

const std::string a_home = "a home directory";
const std::string a_folder_of_homes = "a folder that holds home directories";
const std::string a_system_directory = "a system directory";
const std::string a_program_folder = "a folder that holds this program";

struct RefusedRoot {
    std::string path;
    std::string what;
    Runner runner;
};

std::string refusal(const std::string& what, const std::string& root) {
    return "Refusing to flatten " + what + ": " + root + "\n";
}

// The way round, said on standard error: for a folder of homes, a folder
// inside one of the homes, since a home is refused too; for a folder of the
// program, a folder beside it.
std::string instead(std::string root, const std::string& what = "") {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return "flatten: flatten a folder inside it" +
           std::string(what == a_program_folder ? " that does not hold the program" : "") +
           " instead: flatten " + root + (what == a_folder_of_homes ? "/USER/FOLDER\n" : "/FOLDER\n");
}

TEST_F(ProtectedRoots, AreRefusedHoweverSpelledAndAFolderInsideEachIsFlattened) {
    std::vector<RefusedRoot> table = {
        {"/home/alice", a_home, as_root},          {"/home", a_folder_of_homes, as_root},
        {"/home/alice", a_home, as_root_by_sudo},  {"/root", a_home, as_root_by_sudo},
        {"/home/alice", a_home, as_alice},         {"/home", a_folder_of_homes, as_alice},
        {"/export/bob", a_home, as_bob_by_sudo},   {"/export", a_folder_of_homes, as_bob_by_sudo},
        {"/home/alice", a_home, as_bob_by_sudo},   {"/root", a_system_directory, as_alice},
        {"/data/me", a_home, with_home_elsewhere}, {"/data", a_folder_of_homes, with_home_elsewhere},
        {"/Users", a_folder_of_homes, as_root},
        // Every account's home, and every folder above one, whoever runs it.
        {"/data/users/carol", a_home, as_alice},   {"/data/users", a_folder_of_homes, as_alice},
        {"/data", a_folder_of_homes, as_root},     {"/export/bob", a_home, as_alice},
        {"/export", a_folder_of_homes, as_root},   {"/real/eve", a_home, as_root},
        {"/real", a_folder_of_homes, as_alice},    {"/homes-elsewhere", a_folder_of_homes, as_root},
        {"/root", a_home, as_root},
    };
    for (const std::string directory : {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                        "/libexec", "/opt", "/run", "/sbin", "/srv", "/sys", "/usr", "/var"}) {
        table.push_back({directory, a_system_directory, as_root});
    }
    // A link to each, in a folder that is below none of them.
    for (const RefusedRoot& row : table) {
        std::string name = row.path.substr(1);
        std::replace(name.begin(), name.end(), '/', '_');
        std::error_code made_before;
        fs::create_directory_symlink(row.path, top() / "links" / name, made_before);
    }
    const Snapshot everything = snapshot(top());
    for (const RefusedRoot& row : table) {
        std::string runner = row.runner.user.empty() ? "root" : row.runner.user;
        for (const std::string& variable : row.runner.environment) runner += " " + variable;
        SCOPED_TRACE(row.path + " as " + runner);
        std::string link_name = row.path.substr(1);
        std::replace(link_name.begin(), link_name.end(), '/', '_');
        // A run that got past the refusal would change only what is below
        // the directory; the whole throwaway root is compared at the end.
        const fs::path directory = top() / row.path.substr(1);
        const Snapshot before = snapshot(directory);
        for (const std::string& root : {row.path, row.path + "/", "/x/.." + row.path, "/links/" + link_name,
                                        "/links/" + link_name + "/", row.path.substr(1)}) {
            SCOPED_TRACE("flatten " + root);
            const RunResult result = run_in_as(top(), row.runner, {root});
            EXPECT_EQ(result.out, refusal(row.what, root));
            EXPECT_EQ(result.err, instead(root, row.what));
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(snapshot(directory), before);
        }
        const std::string inside = row.path + "/in";
        const RunResult result = run_in_as(top(), row.runner, {inside});
        EXPECT_EQ(result.out, inside + "/a_x\n" + inside + "/b_y\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        // Back as it was, for the next row that runs inside it.
        std::error_code not_moved;
        fs::rename(top() / inside.substr(1) / "a_x", top() / inside.substr(1) / "a/x", not_moved);
        fs::rename(top() / inside.substr(1) / "b_y", top() / inside.substr(1) / "b/y", not_moved);
        EXPECT_EQ(snapshot(directory), before);
    }
    EXPECT_EQ(snapshot(top()), everything);
}

// Only the very directories: a folder in /home that is no one's home, one
// deep in /usr, one beside a folder of homes, the folder of a home that is
// not there, and the folder that "/spare/.." (a home that is "/") names are
// ordinary folders.
TEST_F(ProtectedRoots, FoldersThatAreNoneOfThemAreFlattened) {
    for (const std::string root : {"/home/x", "/usr/local/share/foo", "/data/other", "/gone/home", "/spare"}) {
        SCOPED_TRACE(root);
        const RunResult result = run_in_as(top(), as_root, {root});
        EXPECT_EQ(result.out, root + "/a_x\n" + root + "/b_y\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// No option gets past the refusal, a preview and a journal included, and
// no journal is made. With -0 both lines go to standard error.
TEST_F(ProtectedRoots, NoOptionGetsPastTheRefusal) {
    const Snapshot before = snapshot(top());
    const std::vector<std::vector<std::string>> options = {
        {"-n"},          {"--dry-run"},       {"-k"},          {"-v"},         {"-nkv"},
        {"--prune"},     {"--path-names"},    {"--keep-both"}, {"--exclude", "x"},
        {"--keep-levels", "1"}, {"--log", "/journal"}, {"--log", "/home/alice/journal"}};
    for (const std::vector<std::string>& option : options) {
        SCOPED_TRACE(option.front());
        std::vector<std::string> args = option;
        args.push_back("/home/alice");
        const RunResult result = run_in_as(top(), as_root, args);
        EXPECT_EQ(result.out, refusal(a_home, "/home/alice"));
        EXPECT_EQ(result.err, instead("/home/alice"));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(top()), before);
    }
    const RunResult result = run_in_as(top(), as_root, {"-0", "/usr"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, refusal(a_system_directory, "/usr") + instead("/usr"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(snapshot(top()), before);
}

// Every account's home is refused, whoever runs the program, and so is
// every folder above it, while a folder beside them is flattened. The
// account is made by useradd in a copy of the password database, with its
// home in the test's own folder, and the program reads that copy in a mount
// namespace of its own where it lies over /etc/passwd: the machine's own
// database is never changed, so no account stays behind whatever happens.
TEST(AccountHomes, EveryAccountsHomeAndEveryFolderAboveItAreRefused) {
    const TempDir temp;
    const fs::path base = temp.path();
    make_tree(base, {"data/users/someone/a/x", "data/users/someone/b/y", "data/other/a/x", "data/other/b/y", "etc/"});
    for (const char* file : {"passwd", "group", "shadow", "gshadow"}) {
        std::error_code none_here;
        fs::copy_file(fs::path("/etc") / file, base / "etc" / file, none_here);
    }
    const fs::path home = base / "data/users/someone";
    const RunResult added =
        run({"useradd", "--prefix", base.string(), "--no-create-home", "--home-dir", home.string(), "flatten-someone"});
    ASSERT_EQ(added.status, 0) << added.err;
    ASSERT_NE(read_file(base / "etc/passwd").find(":" + home.string() + ":"), std::string::npos);
    const auto run_with_account = [&](const fs::path& root) {
        return run({"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                    "mount --bind \"$0\" /etc/passwd && exec \"$@\"", (base / "etc/passwd").string(),
                    program_under_test(), root.string()});
    };
    const Snapshot before = snapshot(base);
    for (const auto& [root, what] : std::vector<std::pair<fs::path, std::string>>{{home, a_home},
                                                                                 {base / "data/users", a_folder_of_homes},
                                                                                 {base / "data", a_folder_of_homes},
                                                                                 {base, a_folder_of_homes}}) {
        SCOPED_TRACE(root);
        const RunResult result = run_with_account(root);
        EXPECT_EQ(result.out, refusal(what, root.string()));
        EXPECT_EQ(result.err, instead(root.string(), what));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(base), before);
    }
    const std::string beside = (base / "data/other").string();
    const RunResult result = run_with_account(beside);
    EXPECT_EQ(result.out, beside + "/a_x\n" + beside + "/b_y\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// A folder that holds many homes is listed once rather than asked for home
// by home, and the refusal is the same: a home named through a link to its
// folder, one bound elsewhere under another name, one that is a mount point
// of its own, a home that is a link (and the folder it leads to), and the
// folder itself through the link, are all refused; a folder in it that is
// no one's home, and a folder whose homes are files or not there, are not.
// The mounts are made in the run's own mount namespace.
TEST(AccountHomes, AFolderOfManyHomesIsReadOnceAndEachHomeInItIsStillRefused) {
    const TempDir temp;
    const fs::path base = temp.path();
    std::vector<std::string> tree = {"home@data/users", "data/users/linked@../../elsewhere/target",
                                     "elsewhere/target/a/x", "elsewhere/target/b/y", "data/users/notes",
                                     "data/users/spare/a/x", "data/users/spare/b/y", "mnt/view/", "files/a/x",
                                     "files/b/y"};
    std::string accounts = read_file("/etc/passwd");
    int uid = 200000;
    const auto account = [&](const std::string& name, const fs::path& home) {
        accounts += "flatten-" + name + ":x:" + std::to_string(uid++) + ":200000::" + home.string() + ":/bin/sh\n";
    };
    for (int number = 0; number < 12; ++number) {
        const std::string user = "user" + std::to_string(number);
        tree.push_back("data/users/" + user + "/a/x");
        account(user, base / "home" / user);
    }
    for (const std::string name : {"linked", "notes", "gone"}) account(name, base / "home" / name);
    for (int number = 0; number < 8; ++number) {
        tree.push_back("files/file" + std::to_string(number));
        account("file" + std::to_string(number), base / "files" / ("file" + std::to_string(number)));
    }
    account("missing", base / "files/missing");
    make_tree(base, tree);
    write_file(base / "passwd", accounts);
    const auto run_with_accounts = [&](const fs::path& root) {
        const std::string setup = "mount --bind \"$0/passwd\" /etc/passwd && "
                                  "mount --bind \"$0/data/users/user4\" \"$0/mnt/view\" && "
                                  "mount -t tmpfs none \"$0/data/users/user5\" && exec \"$@\"";
        return run({"unshare", "--mount", "--propagation", "private", "--", "sh", "-c", setup, base.string(),
                    program_under_test(), root.string()});
    };
    const Snapshot before = snapshot(base);
    for (const auto& [root, what] : std::vector<std::pair<fs::path, std::string>>{
             {base / "data/users/user3", a_home},
             {base / "home/user3", a_home},
             {base / "mnt/view", a_home},
             {base / "data/users/user5", a_home},
             {base / "elsewhere/target", a_home},
             {base / "home/linked", a_home},
             {base / "elsewhere", a_folder_of_homes},
             {base / "data/users", a_folder_of_homes},
             {base / "home", a_folder_of_homes},
             {base / "data", a_folder_of_homes}}) {
        SCOPED_TRACE(root);
        const RunResult result = run_with_accounts(root);
        EXPECT_EQ(result.out, refusal(what, root.string()));
        EXPECT_EQ(result.err, instead(root.string(), what));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(base), before);
    }
    for (const fs::path& root : {base / "data/users/spare", base / "files"}) {
        SCOPED_TRACE(root);
        const RunResult result = run_with_accounts(root);
        EXPECT_EQ(result.out, root.string() + "/a_x\n" + root.string() + "/b_y\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// The folder that holds the program, and every folder above it, is refused
// however it is named: flattened, it would move the program out of the
// place it was installed in, where whatever starts it (a file manager's
// action, undo) would find it no more. A folder inside the program's own,
// which does not hold it, is flattened. A copy of the program runs from a
// folder of the test's own.
TEST(ProgramFolder, IsRefusedWithEveryFolderAboveItAndAFolderInsideIsFlattened) {
    const TempDir temp;
    const fs::path programs = temp.path() / "Programs";
    make_tree(temp.path(), {"Programs/flatten/sub/a/x", "Programs/flatten/sub/b/y", "Programs/other/c/z",
                            "to-programs@Programs"});
    const fs::path copy = programs / "flatten/flatten";
    fs::copy_file(program_under_test(), copy);
    const Snapshot before = snapshot(temp.path());
    for (const std::string& root : {(programs / "flatten").string(), programs.string(), programs.string() + "/",
                                    (programs / "other/..").string(), (temp.path() / "to-programs").string(),
                                    temp.path().string()}) {
        SCOPED_TRACE(root);
        const RunResult result = run({copy.string(), root});
        EXPECT_EQ(result.out, refusal(a_program_folder, root));
        EXPECT_EQ(result.err, instead(root, a_program_folder));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(temp.path()), before);
    }
    const std::string inside = (programs / "flatten/sub").string();
    const RunResult result = run({copy.string(), inside});
    EXPECT_EQ(result.out, inside + "/a_x\n" + inside + "/b_y\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// Where the program's own path cannot be read (the call that reads it made
// to fail), no folder is refused for holding it, and nothing is said of it.
std::vector<std::string> with_program_at(std::vector<std::string> command, const fs::path& program,
                                         const std::vector<std::string>& args) {
    command.push_back(program.string());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

TEST(ProgramFolder, IsFlattenedSilentlyWhereTheProgramsPathCannotBeRead) {
    const TempDir temp;
    const fs::path folder = temp.path() / "Programs/flatten";
    make_tree(temp.path(), {"Programs/flatten/sub/a/x", "Programs/flatten/sub/b/y"});
    const fs::path copy = folder / "flatten";
    fs::copy_file(program_under_test(), copy);
    RunResult result = run(with_program_at(
        under_strace({"-qq", "-o", "/dev/null", "-e", "trace=readlink,readlinkat", "-e",
                      "inject=readlink,readlinkat:error=EACCES"}),
        copy, {folder.string()}));
    // The sanitizer build's runtime reads the program's path too, and says
    // so when it cannot: its lines are its own.
    std::string err;
    for (std::size_t at = 0; at < result.err.size();) {
        const std::size_t end = std::min(result.err.find('\n', at), result.err.size() - 1) + 1;
        if (result.err.compare(at, 2, "==") != 0) err += result.err.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(result.out, folder.string() + "/a_x\n" + folder.string() + "/b_y\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::exists(copy));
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

// Explorer's command for the empty space of an open folder quotes the
// folder as "%V", which at the top of a drive is "T:\": the command line
// then holds "T:\"", which the C runtime read as T:" (an escaped quote),
// and the top of the drive was said to be a name that cannot be listed.
// Given as Explorer gives it (a batch file hands its line over as written),
// it is the top of the drive, refused as such; a folder below it, quoted
// with a final backslash as people type it, is flattened.
TEST(WindowsTop, QuotedAsExplorerQuotesItIsTheTopOfTheDrive) {
    const TempDir temp;
    const TempDir mapped_folder;
    make_tree(mapped_folder.path(), {"sub/a/x", "sub/b/y", "d/e/f"});
    const MappedDrive mapped(mapped_folder.path());
    ASSERT_FALSE(mapped.drive().empty()) << "no drive letter was free";
    const std::string top = mapped.drive() + "\\";
    const struct {
        std::string options;
        std::string folder;
        std::string out;
        int status;
    } cases[] = {
        {"-n", top, "Refusing to flatten the top of a file system: " + top + "\r\n", 2},
        {"--no-log", top, "Refusing to flatten the top of a file system: " + top + "\r\n", 2},
        {"--no-log", top + "sub\\", top + "sub\\a_x\r\n" + top + "sub\\b_y\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options + " \"" + c.folder + "\"");
        const Snapshot before = snapshot(mapped_folder.path());
        write_file(temp.path() / "menu.cmd", "@\"" + wine_path(windows_program().back()) + "\" " + c.options +
                                                  " -- \"" + c.folder + "\"\r\n");
        std::vector<std::string> command = under_wine();
        command.insert(command.end(), {"cmd", "/c", wine_path(temp.path() / "menu.cmd")});
        const RunResult result = run(command);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.status == 2) EXPECT_EQ(snapshot(mapped_folder.path()), before);
    }
    EXPECT_EQ(snapshot(mapped_folder.path()),
              expected_snapshot({"sub/a/", "sub/b/", "sub/a_x=sub/a/x", "sub/b_y=sub/b/y", "d/e/f"}));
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

// The names below `base`, directories ending in "/": what a preview must
// leave as it was, read without the contents of the Windows folder's
// hundreds of megabytes. The journal folder (AppData/Local/flatten) is left
// out: the other tests' runs of the Windows build keep their journals there
// meanwhile.
std::set<std::string> names_below(const fs::path& base) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base)) {
        const std::string name = entry.path().lexically_relative(base).generic_string();
        if (name.ends_with("AppData/Local/flatten") || name.find("AppData/Local/flatten/") != std::string::npos) {
            continue;
        }
        names.insert(name + (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    }
    return names;
}

// Under Wine the profile, the folder of the profiles, the Windows folder,
// Program Files (and Program Files (x86) on 64-bit Windows) and ProgramData
// are the prefix's own folders. Each is
// refused however it is named, a drive letter of Wine's own and a Linux
// link (which stands for a junction) included; every run is a preview, so
// that a check that let one through would still move nothing. A folder made
// inside the profile and inside the Windows folder is flattened.
TEST(WindowsProtectedRoots, AreRefusedHoweverNamedAndAFolderInsideIsFlattened) {
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "the Wine prefix must be named";
    const fs::path drive_c = fs::path(prefix) / "drive_c";
    // Wine names the profile after the account that runs it.
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    const std::string profile = std::string("users\\") + account->pw_name;
    ASSERT_TRUE(fs::is_directory(drive_c / "users" / account->pw_name)) << "no profile in " << drive_c;
    std::vector<std::pair<std::string, std::string>> table = {
        {profile, "a home directory"},
        {"users", "a folder that holds home directories"},
        {"windows", "a system directory"},
        {"Program Files", "a system directory"},
        {"ProgramData", "a system directory"},
    };
    // Only 64-bit Windows (whose system folder has a 32-bit twin) keeps
    // 32-bit programs apart.
    if (fs::is_directory(drive_c / "windows/syswow64")) table.push_back({"Program Files (x86)", "a system directory"});
    const TempDir temp;
    for (const auto& [folder, what] : table) {
        SCOPED_TRACE(folder);
        const fs::path unix_path = drive_c / replace_all(folder, "\\", "/");
        ASSERT_TRUE(fs::is_directory(unix_path));
        const fs::path link = temp.path() / ("to-" + replace_all(replace_all(folder, "\\", "-"), " ", "-"));
        fs::create_directory_symlink(unix_path, link);
        std::string upper = "C:\\" + folder;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        const std::set<std::string> before = names_below(unix_path);
        for (const std::string& root : {"C:\\" + folder, "C:\\" + folder + "\\", upper, "C:/" + replace_all(folder, "\\", "/"),
                                        "C:\\" + folder + "\\..\\" + folder.substr(folder.find_last_of('\\') + 1),
                                        wine_path(unix_path), wine_path(link), wine_path(link) + "\\"}) {
            SCOPED_TRACE(root);
            std::string inside = root;
            while (inside.back() == '\\' || inside.back() == '/') inside.pop_back();
            const RunResult result = run_windows({"-n", root});
            EXPECT_EQ(result.out, "Refusing to flatten " + what + ": " + root + "\r\n");
            EXPECT_EQ(result.err, "flatten: flatten a folder inside it instead: flatten " + inside +
                                      (what == "a folder that holds home directories" ? "\\USER" : "") + "\\FOLDER\r\n");
            EXPECT_EQ(result.status, 2);
        }
        EXPECT_EQ(names_below(unix_path), before);
    }
    for (const std::string& folder : {profile, std::string("windows")}) {
        SCOPED_TRACE(folder);
        const TempDir inside(drive_c / replace_all(folder, "\\", "/"));
        make_tree(inside.path(), {"a/x", "b/y"});
        const std::string root = "C:\\" + folder + "\\" + inside.path().filename().string();
        const RunResult result = run_windows({root});
        EXPECT_EQ(result.out, root + "\\a_x\r\n" + root + "\\b_y\r\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// The Windows build, copied to a folder of the test's own as if unpacked
// there, run under Wine with `args`.
RunResult run_windows_copy(const fs::path& copy, const std::vector<std::string>& args) {
    std::vector<std::string> command = under_wine();
    command.push_back(copy.string());
    command.insert(command.end(), args.begin(), args.end());
    return run(command);
}

// Under Wine, the folder that holds the program (the folder a zip was
// unpacked in) and every folder above it are refused however named, and a
// folder inside it is flattened.
TEST(WindowsProgramFolder, IsRefusedWithEveryFolderAboveItAndAFolderInsideIsFlattened) {
    const char* program = std::getenv("FLATTEN_WINDOWS_EXE");
    ASSERT_NE(program, nullptr) << "FLATTEN_WINDOWS_EXE must name the program to test";
    const TempDir temp;
    const fs::path programs = temp.path() / "Programs";
    make_tree(temp.path(), {"Programs/flatten/sub/a/x", "Programs/flatten/sub/b/y", "Programs/other/c/z"});
    const fs::path copy = programs / "flatten/flatten.exe";
    fs::copy_file(program, copy);
    const Snapshot before = snapshot(temp.path());
    for (const std::string& root : {wine_path(programs / "flatten"), wine_path(programs), wine_path(programs) + "\\",
                                    wine_path(programs / "other") + "\\..", wine_path(temp.path())}) {
        SCOPED_TRACE(root);
        std::string inside = root;
        while (inside.back() == '\\') inside.pop_back();
        const RunResult result = run_windows_copy(copy, {root});
        EXPECT_EQ(result.out, "Refusing to flatten " + a_program_folder + ": " + root + "\r\n");
        EXPECT_EQ(result.err, "flatten: flatten a folder inside it that does not hold the program instead: flatten " +
                                  inside + "\\FOLDER\r\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(temp.path()), before);
    }
    const std::string inside = wine_path(programs / "flatten/sub");
    const RunResult result = run_windows_copy(copy, {inside});
    EXPECT_EQ(result.out, inside + "\\a_x\r\n" + inside + "\\b_y\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// A profile in the system's list of profiles while the object lives: a key
// of ProfileList made with Wine's own reg, deleted again at the end.
class ListedProfile {
public:
    explicit ListedProfile(const std::string& path)
        : key_("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-1-2-3-" +
               std::to_string(getpid())) {
        std::vector<std::string> command = under_wine();
        command.insert(command.end(),
                       {"reg", "add", key_, "/v", "ProfileImagePath", "/t", "REG_EXPAND_SZ", "/d", path, "/f"});
        made_ = run(command).status == 0;
    }
    ~ListedProfile() {
        std::vector<std::string> command = under_wine();
        command.insert(command.end(), {"reg", "delete", key_, "/f"});
        run(command);
    }
    ListedProfile(const ListedProfile&) = delete;
    ListedProfile& operator=(const ListedProfile&) = delete;
    bool made() const { return made_; }

private:
    std::string key_;
    bool made_ = false;
};

// Every profile the system lists is refused under Wine, not the user's
// alone, and so is every folder above one, while a folder beside them is
// flattened: another account's profile, listed for the test, in a folder of
// the test's own.
TEST(WindowsProfiles, EveryListedProfileAndEveryFolderAboveItAreRefused) {
    const TempDir temp;
    make_tree(temp.path(), {"Data/Users/someone/a/x", "Data/Users/someone/b/y", "Data/Other/a/x", "Data/Other/b/y"});
    const std::string profile = wine_path(temp.path() / "Data/Users/someone");
    const ListedProfile listed(profile);
    ASSERT_TRUE(listed.made()) << "Wine's reg could not list the profile";
    const Snapshot before = snapshot(temp.path());
    for (const auto& [root, what] : std::vector<std::pair<std::string, std::string>>{
             {profile, a_home},
             {wine_path(temp.path() / "Data/Users"), a_folder_of_homes},
             {wine_path(temp.path() / "Data"), a_folder_of_homes},
             {wine_path(temp.path()), a_folder_of_homes}}) {
        SCOPED_TRACE(root);
        const RunResult result = run_windows({root});
        EXPECT_EQ(result.out, "Refusing to flatten " + what + ": " + root + "\r\n");
        EXPECT_EQ(result.err, "flatten: flatten a folder inside it instead: flatten " + root +
                                  (what == a_folder_of_homes ? "\\USER" : "") + "\\FOLDER\r\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(snapshot(temp.path()), before);
    }
    const std::string beside = wine_path(temp.path() / "Data/Other");
    const RunResult result = run_windows({beside});
    EXPECT_EQ(result.out, beside + "\\a_x\r\n" + beside + "\\b_y\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsDrive, ::testing::Values("", "\\", "/", "\\sub\\.."),
                         [](const auto& test) { return std::string("Spelling") + std::to_string(test.index); });

}  // namespace
