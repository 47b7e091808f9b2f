#!/usr/bin/env python3
"""Times flatten against two floors of unavoidable system calls and against
what users would otherwise run, on a generated tree laid down fresh (untimed)
before every run. Prints a Markdown table.

The path floor makes flatten's renames by path, precomputed; the handle floor
walks the tree through directory descriptors as flatten does (open relative
to the parent, read, rename relative to both descriptors), with no sorting,
no naming rules and no output.

    python3 bench/run.py [--shape 20x20x25] [--files 10] [--chain DEPTH] [--location tmpfs|disk|DIR] [--runs 5] [--scale]
    python3 bench/run.py --chains 2500,5000,10000,20000 [--program PATH]

--chains times flatten alone on chains of those depths, to show how its
memory grows with the depth; --program times another build of flatten
there instead of building one (an older release, say).

    python3 bench/run.py --option-costs [--shape 20x20x25] [--files 10] [--runs 5]
    python3 bench/run.py --against OLD_FLATTEN [--shape 20x20x25] [--files 10] [--runs 11]

--against times a plain run and a watched one (standard error on a
pseudo-terminal, where a run keeps its journal) of this build against
another flatten, interleaved; then a logged run and, after an untimed one,
its undo, with the undo's time over the logged run's for each.

    python3 bench/run.py --accounts 1000,5000,20000 [--runs 5] [--program PATH]

--accounts times flatten's start on an empty directory with a password file
of the machine's own accounts and of that many more, each with a home that
is there (in a folder that holds those homes alone), laid over /etc/passwd in a mount namespace of the benchmark's own
(the machine's own file is never changed): the refusal of every account's
home reads them all.

--option-costs times --keep-both (with no name taken, and with every name
taken once), --exclude and --keep-levels 1 against a plain run on the same
tree, with their system calls and peak RSS.

On a file system that refuses the no-replace flag (FAT, exFAT or rclone
through FUSE), the floors cannot run: --without-floors compares flatten with
find and os.walk alone.
"""
import argparse
import fnmatch
import os
import pty
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
LOCATIONS = {"tmpfs": "/dev/shm", "disk": "/var/tmp"}
# How a template is copied into place; a mount that keeps no permissions
# (rclone) takes a plain recursive copy.
COPY = ["cp", "-a"]


def sh(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def build(work):
    """The release flatten and the two floor programs."""
    build_dir = os.path.join(SOURCE, "build", "bench")
    sh("cmake", "-S", SOURCE, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
       "-DFLATTEN_TESTS=OFF", stdout=subprocess.DEVNULL)
    sh("cmake", "--build", build_dir, stdout=subprocess.DEVNULL)
    floors = []
    for source in ("floor.cpp", "handle_floor.cpp"):
        program = os.path.join(work, source[:-len(".cpp")])
        sh("g++", "-std=c++20", "-O2", "-D_GNU_SOURCE", "-o", program, os.path.join(HERE, source))
        floors.append(program)
    return os.path.join(build_dir, "flatten"), floors[0], floors[1]


def generate(template, shape, files_per_leaf):
    """A tree of nested directories with files in the leaves, unique names."""
    counter = 0

    def level(path, remaining):
        nonlocal counter
        os.mkdir(path)
        if not remaining:
            for _ in range(files_per_leaf):
                os.close(os.open(os.path.join(path, "f%d" % counter), os.O_CREAT | os.O_WRONLY, 0o644))
                counter += 1
            return
        for i in range(remaining[0]):
            level(os.path.join(path, "d%d" % i), remaining[1:])

    level(template, shape)
    return counter


def generate_chain(template, depth):
    """A chain of single subdirectories, one file at each level. Made level
    by level through descriptors: the whole path may pass PATH_MAX."""
    os.mkdir(template)
    parent = os.open(template, os.O_RDONLY | os.O_DIRECTORY)
    for i in range(depth):
        os.mkdir("d", dir_fd=parent)
        child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=parent)
        os.close(parent)
        parent = child
        os.close(os.open("f%d" % i, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=parent))
    os.close(parent)
    return depth


def remove(path):
    # rm copes with any depth; shutil.rmtree recurses in Python and does not.
    sh("rm", "-rf", path)


def chain_template(template, depth):
    """A template that stands for a chain: lay makes the chain itself."""
    os.mkdir(template)
    with open(os.path.join(template, "chain"), "w") as out:
        out.write(str(depth))
    return depth


def lay(template, root):
    """A fresh copy of the template at root; a chain is made anew, since
    copying a tree deeper than PATH_MAX is beyond cp."""
    remove(root)
    chain = os.path.join(template, "chain")
    if os.path.exists(chain):
        with open(chain) as depth:
            generate_chain(root, int(depth.read()))
    else:
        sh(*COPY, template, root)


def precompute(flatten, template, root, work):
    """The directory list and the renames of one run, as strace saw them."""
    lay(template, root)
    trace = os.path.join(work, "trace")
    sh("strace", "-qq", "-y", "-o", trace, "-e", "trace=renameat2", flatten, root, stdout=subprocess.DEVNULL)
    # Each rename is relative to two directory descriptors, shown as paths.
    call = re.compile(r'renameat2\(\d+<([^>]*)>, "([^"]*)", \d+<([^>]*)>, "([^"]*)"')
    renames = []
    with open(trace) as lines:
        for line in lines:
            match = call.search(line)
            if match:
                renames += [os.path.join(match.group(1), match.group(2)), os.path.join(match.group(3), match.group(4))]
    lay(template, root)
    directories = [directory for directory, _, _ in os.walk(root)]
    remove(root)
    paths = {}
    for name, items in (("directories", directories), ("renames", renames)):
        paths[name] = os.path.join(work, name)
        with open(paths[name], "wb") as out:
            out.write(b"".join(item.encode() + b"\0" for item in items))
    return paths["directories"], paths["renames"], len(renames) // 2


def timed(command, work, on_pty=False, statuses=(0,)):
    """Wall, user and system seconds and peak RSS in KiB of one run. The
    command runs under /usr/bin/time, a small program whose fork does not
    inherit this script's RSS, for its %M (peak RSS); times are the kernel's
    figures for it and its child, at microsecond resolution. Standard error
    is kept off any terminal, so flatten shows no progress, unless `on_pty`:
    then it is a pseudo-terminal of its own, read as the run goes, as a
    person's terminal would be."""
    report = os.path.join(work, "rss")
    reader = None
    if on_pty:
        master, slave = pty.openpty()
        error = slave

        def drain():
            try:
                while os.read(master, 65536):
                    pass
            except OSError:
                pass

        reader = threading.Thread(target=drain)
        reader.start()
    else:
        error = subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + command, stdout=subprocess.DEVNULL,
                             stderr=error)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if reader is not None:
        os.close(slave)
        reader.join()
        os.close(master)
    if os.waitstatus_to_exitcode(status) not in statuses:
        sys.exit("%s failed" % command[0])
    with open(report) as lines:
        rss = int(lines.read().split()[-1])
    return wall, usage.ru_utime, usage.ru_stime, rss


def moved_count(root, expected_files):
    """Checks that a run moved every file into the root."""
    files = sum(1 for entry in os.scandir(root) if entry.is_file(follow_symlinks=False))
    if files != expected_files:
        sys.exit("a run left %d of %d files in the root" % (files, expected_files))


def in_turn(names, run):
    """The names in the order of one run: rotated run by run, so no command
    always goes first."""
    return names[run % len(names):] + names[:run % len(names)]


def lay_afresh(template, root, journal):
    """A fresh copy of the tree, and no journal beside it."""
    lay(template, root)
    if os.path.exists(journal):
        os.remove(journal)


def syscall_count(command, template, root, work):
    lay(template, root)
    report = os.path.join(work, "count")
    sh("strace", "-f", "-c", "-o", report, *command, stdout=subprocess.DEVNULL)
    remove(root)
    with open(report) as lines:
        text = lines.read()
    counts = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[3].isdigit() and fields[-1] != "total":
            counts[fields[-1]] = int(fields[3])
    return counts


def compare(args, location, work, flatten, floor, handle_floor):
    base = tempfile.mkdtemp(prefix="flatten-bench-", dir=location)
    try:
        template, root = os.path.join(base, "template"), os.path.join(base, "root")
        if args.without_floors:
            COPY[:] = ["cp", "-R"]
            # A mount may not read back at once what was just written to it
            # (rclone uploads first): the template stays on local disk.
            template = os.path.join(work, "template")
        if args.chain:
            files = chain_template(template, args.chain)
        else:
            files = generate(template, [int(n) for n in args.shape.split("x")], args.files)
        journal = os.path.join(base, "journal")
        commands = {"flatten": [flatten, root], "flatten --log": [flatten, "--log", journal, root],
                    "handle floor": [handle_floor, root]}
        if args.progress:
            # Standard error on a terminal and the output elsewhere: the
            # status line and the summary are drawn.
            commands["flatten, progress on a pty"] = [flatten, root]
        if args.without_floors:
            del commands["handle floor"]
        if not args.chain and not args.without_floors:
            # Paths past PATH_MAX are out of reach of the path-based commands.
            directory_list, rename_list, renames = precompute(flatten, template, root, work)
            if renames != files:
                sys.exit("flatten moved %d of %d files" % (renames, files))
            commands["path floor"] = [floor, directory_list, rename_list]
        if not args.chain:
            commands.update({
                "find -exec mv -n": ["find", root, "-mindepth", "2", "-type", "f", "-exec",
                                     "mv", "-n", "-t", root, "{}", "+"],
                "python os.walk": [sys.executable, os.path.join(HERE, "walk_rename.py"), root],
            })
        results = {name: [] for name in commands}
        names = list(commands)
        for run in range(args.runs):
            for name in in_turn(names, run):
                lay_afresh(template, root, journal)
                results[name].append(timed(commands[name], work, on_pty=name.endswith("on a pty")))
                moved_count(root, files)
        counts = syscall_count([flatten, root], template, root, work)
        directories = args.chain or sum(1 for _ in os.walk(template))
    finally:
        remove(base)

    floors = [name for name in ("path floor", "handle floor") if name in results]
    if not floors:
        floors = ["find -exec mv -n"]
    walls = {name: statistics.median(r[0] for r in results[name]) for name in floors}
    tree = "a chain %d deep" % args.chain if args.chain else "%d files in %d directories" % (files, directories)
    print("\n%s (%s), %s, median of %d runs, %d cores\n"
          % (args.location if args.location in LOCATIONS else "directory", location, tree, args.runs, os.cpu_count()))
    print("| command | wall s | user s | system s | peak RSS MiB | µs per file | %s |"
          % " | ".join("wall / " + name for name in floors))
    print("| --- | ---: | ---: | ---: | ---: | ---: |%s" % (" ---: |" * len(floors)))
    for name, runs in results.items():
        wall, user, system, rss = (statistics.median(r[i] for r in runs) for i in range(4))
        print("| %s | %.3f | %.3f | %.3f | %.1f | %.1f | %s |"
              % (name, wall, user, system, rss / 1024, wall / files * 1e6,
                 " | ".join("%.3f" % (wall / walls[floor_name]) for floor_name in floors)))
    for name in ["flatten", "flatten --log"] + floors:
        print("\n%s's walls, run by run: %s" % (name, " ".join("%.3f" % r[0] for r in results[name])))
    plain, logged = (statistics.median(r[0] for r in results[name]) for name in ("flatten", "flatten --log"))
    print("\nThe journal's overhead: %.1f%% of a plain run's wall time" % ((logged / plain - 1) * 100))
    total = sum(counts.values())
    budget = files + 4 * directories
    print("\nflatten's system calls: %d in all (%s); a budget of one per file and four per directory "
          "would be %d plus the output's writes and start-up"
          % (total, ", ".join("%s %d" % item for item in sorted(counts.items(), key=lambda i: -i[1])[:8]), budget))


def tree_count(root):
    """Directories and files below root."""
    directories = files = 0
    for _, subdirectories, names in os.walk(root):
        directories += len(subdirectories)
        files += len(names)
    return directories, files


def prune_and_undo(args, location, work, flatten):
    """--prune against a plain run and against find removing the emptied
    directories, and undo against the run it takes back (plain and pruned):
    undo is timed alone, after an untimed logged run, and must give back the
    template's tree."""
    base = tempfile.mkdtemp(prefix="flatten-bench-", dir=location)
    try:
        template, root = os.path.join(base, "template"), os.path.join(base, "root")
        files = generate(template, [int(n) for n in args.shape.split("x")], args.files)
        directories, _ = tree_count(template)
        journal = os.path.join(base, "journal")
        runs = {"flatten": [flatten, root], "flatten --prune": [flatten, "--prune", root],
                "flatten --log": [flatten, "--log", journal, root],
                "flatten --prune --log": [flatten, "--prune", "--log", journal, root]}
        # Timed after an untimed run: undo, and the removal of the emptied
        # directories by find, the kernel's own cost of removing them.
        undo = [flatten, "--undo", journal]
        after = {"undo of flatten --log": (runs["flatten --log"], undo, (directories, files)),
                 "undo of flatten --prune --log": (runs["flatten --prune --log"], undo, (directories, files)),
                 "find -empty -delete after flatten": (runs["flatten"], ["find", root, "-mindepth", "1", "-depth",
                                                                         "-type", "d", "-empty", "-delete"], (0, files))}
        names = list(runs) + list(after)
        results = {name: [] for name in names}
        for run in range(args.runs):
            for name in in_turn(names, run):
                lay_afresh(template, root, journal)
                if name in runs:
                    results[name].append(timed(runs[name], work))
                    moved_count(root, files)
                    left, _ = tree_count(root)
                    if left != (0 if "--prune" in name else directories):
                        sys.exit("%s left %d directories" % (name, left))
                else:
                    first, command, expected = after[name]
                    sh(*first, stdout=subprocess.DEVNULL)
                    results[name].append(timed(command, work))
                    if tree_count(root) != expected:
                        sys.exit("%s left another tree" % name)
        counts = {name: syscall_count(runs[name], template, root, work) for name in ("flatten", "flatten --prune")}
    finally:
        remove(base)
    medians = {name: [statistics.median(r[i] for r in results[name]) for i in range(4)] for name in names}
    print("\n%s (%s), %d files in %d directories below the root, median of %d runs, %d cores\n"
          % (args.location if args.location in LOCATIONS else "directory", location, files, directories, args.runs,
             os.cpu_count()))
    print("| command | wall s | user s | system s | peak RSS MiB | wall / flatten | RSS above flatten, bytes a file |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    plain_wall, plain_rss = medians["flatten"][0], medians["flatten"][3]
    for name in names:
        wall, user, system, rss = medians[name]
        print("| %s | %.3f | %.3f | %.3f | %.1f | %.3f | %.1f |"
              % (name, wall, user, system, rss / 1024, wall / plain_wall, (rss - plain_rss) * 1024 / files))
    for name in names:
        print("\n%s's walls, run by run: %s" % (name, " ".join("%.3f" % r[0] for r in results[name])))
    print("\nundo / the run it takes back: %.3f (plain), %.3f (pruned)"
          % (medians["undo of flatten --log"][0] / medians["flatten --log"][0],
             medians["undo of flatten --prune --log"][0] / medians["flatten --prune --log"][0]))
    plain, pruned = counts["flatten"], counts["flatten --prune"]
    extra = {call: pruned.get(call, 0) - plain.get(call, 0) for call in set(plain) | set(pruned)}
    print("\n--prune's system calls beyond a plain run's: %s, for %d directories"
          % (", ".join("%s %+d" % item for item in sorted(extra.items()) if item[1] != 0) or "none", directories))


def files_in(directory):
    """The files directly in a directory."""
    return sum(1 for entry in os.scandir(directory) if entry.is_file(follow_symlinks=False))


def second_import(flatten, template, into, path_names=False):
    """The tree flattened once, then laid down again beside what that gave,
    as when the same card is imported twice: every file of the second copy
    finds its new name taken, unless the first run was given --path-names,
    whose names are others."""
    lay(template, into)
    sh(flatten, *(["--path-names"] if path_names else []), into, stdout=subprocess.DEVNULL)
    sh("cp", "-a", os.path.join(template, "."), into)


# --exclude's patterns: the last leaves every file whose name ends in 7 (a
# tenth of them); the others match no name here, as most of a user's
# patterns match none in a given tree.
EXCLUDES = ["*.tmp", "Thumbs.db", "f*7"]


def option_costs(args, location, work, flatten):
    """--keep-both, --exclude and --keep-levels against a plain run on the
    same tree: --keep-both where no name is taken, and on a second import,
    where each file's new name is taken once and the next, NAME (2), is free;
    a plain run on a second import whose names are all free (the first was
    flattened with --path-names) shows what the root's 100,000 files cost by
    themselves. Each run is checked to leave the tree it should."""
    base = tempfile.mkdtemp(prefix="flatten-bench-", dir=location)
    try:
        template, root = os.path.join(base, "template"), os.path.join(base, "root")
        files = generate(template, [int(n) for n in args.shape.split("x")], args.files)
        taken, free = os.path.join(base, "taken"), os.path.join(base, "free")
        second_import(flatten, template, taken)
        second_import(flatten, template, free, path_names=True)
        excluded = sum(1 for _, _, names in os.walk(template)
                       for name in names if any(fnmatch.fnmatchcase(name, p) for p in EXCLUDES))
        exclude_options = [word for pattern in EXCLUDES for word in ("--exclude", pattern)]

        def in_root(expected):
            return lambda: files_in(root) == expected

        def numbered():
            names = [entry.name for entry in os.scandir(root) if entry.is_file(follow_symlinks=False)]
            return len(names) == 2 * files and sum(1 for name in names if name.endswith(" (2)")) == files

        def kept_levels():
            firsts = [entry.path for entry in os.scandir(root) if entry.is_dir(follow_symlinks=False)]
            return files_in(root) == 0 and sum(files_in(first) for first in firsts) == files

        # Each command: its words, the tree it starts from, and the check of
        # what it leaves.
        commands = {
            "flatten": ([flatten, root], template, in_root(files)),
            "flatten --keep-both, no name taken": ([flatten, "--keep-both", root], template, in_root(files)),
            "flatten, second import, no name taken": ([flatten, root], free, in_root(2 * files)),
            "flatten --keep-both, second import, every name taken once": ([flatten, "--keep-both", root], taken,
                                                                          numbered),
            "flatten --exclude x3, a tenth of the files left": ([flatten, *exclude_options, root], template,
                                                                 in_root(files - excluded)),
            "flatten --keep-levels 1": ([flatten, "--keep-levels", "1", root], template, kept_levels),
        }
        names = list(commands)
        results = {name: [] for name in names}
        for run in range(args.runs):
            for name in in_turn(names, run):
                command, start, check = commands[name]
                lay(start, root)
                results[name].append(timed(command, work))
                if not check():
                    sys.exit("%s left another tree" % name)
        counts = {name: syscall_count(command, start, root, work) for name, (command, start, _) in commands.items()}
    finally:
        remove(base)
    medians = {name: [statistics.median(r[i] for r in results[name]) for i in range(4)] for name in names}
    print("\n%s (%s), %d files, median of %d runs, %d cores\n"
          % (args.location if args.location in LOCATIONS else "directory", location, files, args.runs, os.cpu_count()))
    print("| command | wall s | user s | system s | peak RSS MiB | / flatten | system calls |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    plain_wall = medians["flatten"][0]
    for name in names:
        wall, user, system, rss = medians[name]
        print("| %s | %.3f | %.3f | %.3f | %.1f | %.3f | %d |"
              % (name, wall, user, system, rss / 1024, wall / plain_wall, sum(counts[name].values())))
    for name in names:
        print("\n%s's walls, run by run: %s" % (name, " ".join("%.3f" % r[0] for r in results[name])))
    plain = counts["flatten"]
    for name in names[1:]:
        extra = {call: counts[name].get(call, 0) - plain.get(call, 0) for call in set(plain) | set(counts[name])}
        print("\n%s: system calls beyond a plain run's: %s"
              % (name, ", ".join("%s %+d" % item for item in sorted(extra.items()) if item[1] != 0) or "none"))


def scale(args, work, flatten):
    location = LOCATIONS["tmpfs"]
    cases = [
        ("1,000,000 files (40x50x50 directories, 10 files each)", lambda t: generate(t, [40, 50, 50], 10)),
        ("one directory of 200,000 files", lambda t: generate(t, [1], 200000)),
        ("a chain 3,000 directories deep, a file at each level", lambda t: chain_template(t, 3000)),
    ]
    print("\nScale (tmpfs, one run each)\n")
    print("| tree | files | wall s | user s | system s | peak RSS MiB | µs per file |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    for label, make in cases:
        base = tempfile.mkdtemp(prefix="flatten-bench-", dir=location)
        try:
            template, root = os.path.join(base, "template"), os.path.join(base, "root")
            files = make(template)
            lay(template, root)
            wall, user, system, rss = timed([flatten, root], work)
        finally:
            remove(base)
        print("| %s | %d | %.3f | %.3f | %.3f | %.1f | %.1f |"
              % (label, files, wall, user, system, rss / 1024, wall / files * 1e6))


def open_file_limit(wanted):
    """The limit on open files a chain's run gets: one for each level and
    some to spare, where this user may raise the hard limit that far;
    otherwise the hard limit, and the levels past it fail to open."""
    if subprocess.run(["prlimit", "--nofile=%d:%d" % (wanted, wanted), "true"],
                      stderr=subprocess.DEVNULL).returncode == 0:
        return wanted
    return resource.getrlimit(resource.RLIMIT_NOFILE)[1]


def chains(args, work, flatten):
    """flatten alone on chains of single one-letter subdirectories, a file
    at each level: wall time and peak RSS against the depth. The walk holds
    one open directory per level; where the open files allowed run out
    first, the levels past them fail to open (exit status 1) and the table
    says how many levels moved their file."""
    location = LOCATIONS.get(args.location, args.location)
    depths = [int(depth) for depth in args.chains.split(",")]
    print("\n%s (%s), chains of one-letter directories with a file at each level, median of %d runs, %d cores\n"
          % (args.location if args.location in LOCATIONS else "directory", location, args.runs, os.cpu_count()))
    print("| depth | open files allowed | levels moved | wall s | user s | system s | peak RSS MiB "
          "| RSS / last depth's |")
    print("| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    last_rss = None
    for depth in depths:
        limit = open_file_limit(depth + 64)
        base = tempfile.mkdtemp(prefix="flatten-bench-", dir=location)
        try:
            template, root = os.path.join(base, "template"), os.path.join(base, "root")
            chain_template(template, depth)
            results = []
            for _ in range(args.runs):
                lay(template, root)
                results.append(timed(["prlimit", "--nofile=%d:%d" % (limit, limit), flatten, root], work,
                                     statuses=(0, 1)))
                moved = sum(1 for entry in os.scandir(root) if entry.is_file(follow_symlinks=False))
        finally:
            remove(base)
        wall, user, system, rss = (statistics.median(r[i] for r in results) for i in range(4))
        print("| %d | %d | %d | %.3f | %.3f | %.3f | %.1f | %s |"
              % (depth, limit, moved, wall, user, system, rss / 1024,
                 "%.2f" % (rss / last_rss) if last_rss else ""))
        last_rss = rss


# Times `runs` runs of flatten on an empty directory, inside the mount
# namespace where the password file lies over /etc/passwd: wall and CPU
# (user + system) milliseconds of each. Its output
# goes nowhere, so that no run is watched.
ACCOUNTS_TIMER = """
import os, sys, time
flatten, empty, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
for _ in range(runs):
    start = time.perf_counter()
    child = os.posix_spawn(flatten, [flatten, empty], os.environ,
                           file_actions=[(os.POSIX_SPAWN_OPEN, fd, "/dev/null", os.O_WRONLY, 0) for fd in (1, 2)])
    _, status, usage = os.wait4(child, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("flatten failed")
    print(wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000)
"""


def accounts(args, work, flatten):
    """flatten's start against the number of accounts the password database
    lists: a run on an empty directory, with a password file of the
    machine's own accounts and of that many more, each home a directory
    that is there, in a folder of the file's own that holds those homes and
    nothing else, bind-mounted over /etc/passwd in a mount namespace of its
    own. Rounds of 25 runs for each file in turn; medians, and the system
    calls of one run counted by strace."""
    counts = [0] + [int(count) for count in args.accounts.split(",")]
    with open("/etc/passwd") as own:
        machine = own.read()
    machine_accounts = machine.count("\n")
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    files = {}
    for count in counts:
        lines = [machine]
        for number in range(count):
            home = os.path.join(work, "homes-%d" % count, "user%d" % number)
            os.makedirs(home, exist_ok=True)
            lines.append("user%d:x:%d:%d::%s:/bin/sh\n" % (number, 100000 + number, 100000 + number, home))
        files[count] = os.path.join(work, "passwd-%d" % count)
        with open(files[count], "w") as passwd:
            passwd.write("".join(lines))

    def in_namespace(count, *command):
        return subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                               'mount --bind "$0" /etc/passwd && exec "$@"', files[count]] + list(command),
                              check=True, stdout=subprocess.PIPE, text=True).stdout

    results = {count: [] for count in counts}
    for round_number in range(args.runs):
        for count in in_turn(counts, round_number):
            out = in_namespace(count, sys.executable, "-c", ACCOUNTS_TIMER, flatten, empty, "25")
            results[count].extend(tuple(float(field) for field in line.split()) for line in out.splitlines())
    calls = {}
    for count in counts:
        report = os.path.join(work, "count")
        in_namespace(count, "strace", "-f", "-c", "-o", report, flatten, empty)
        with open(report) as lines:
            total = [line.split() for line in lines if line.split()[-1:] == ["total"]]
        calls[count] = int(total[0][3]) if total else 0
    print("\nflatten on an empty directory, %d runs each (%d rounds of 25), medians, %d cores; the machine lists "
          "%d accounts\n" % (25 * args.runs, args.runs, os.cpu_count(), machine_accounts))
    print("| accounts | wall ms | CPU ms | CPU ms above the machine's own | per 1,000 accounts more | system calls |")
    print("| ---: | ---: | ---: | ---: | ---: | ---: |")
    base_cpu = statistics.median(r[1] for r in results[0])
    for count in counts:
        wall, cpu = (statistics.median(r[i] for r in results[count]) for i in range(2))
        print("| %d | %.3f | %.3f | %.3f | %s | %d |"
              % (machine_accounts + count, wall, cpu, cpu - base_cpu,
                 "%.3f" % ((cpu - base_cpu) * 1000 / count) if count else "", calls[count]))


def against(args, location, work, flatten):
    """A plain run of this build against another flatten (an older release),
    interleaved on the same tree, each on a fresh copy: median wall, user and
    system seconds, the median of the pairwise ratios of wall time, system
    calls and peak RSS. Then the same with standard error on a
    pseudo-terminal, where this build keeps the run's journal in the journal
    folder."""
    other = os.path.abspath(args.against)
    base = tempfile.mkdtemp(prefix="flatten-bench-", dir=location)
    try:
        template, root = os.path.join(base, "template"), os.path.join(base, "root")
        files = generate(template, [int(n) for n in args.shape.split("x")], args.files)
        programs = {"this build": flatten, "the other": other}
        print("\n%s (%s), %d files, %d runs each, interleaved, %d cores\n"
              % (args.location if args.location in LOCATIONS else "directory", location, files, args.runs,
                 os.cpu_count()))
        print("| run | program | wall s | user s | system s | peak RSS MiB | wall / the other's | system calls |")
        print("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |")
        for watched in (False, True):
            results = {name: [] for name in programs}
            for run in range(args.runs):
                for name in in_turn(list(programs), run):
                    lay(template, root)
                    results[name].append(timed([programs[name], root], work, on_pty=watched))
                    moved_count(root, files)
            ratios = [a[0] / b[0] for a, b in zip(results["this build"], results["the other"])]
            for name in programs:
                wall, user, system, rss = (statistics.median(r[i] for r in results[name]) for i in range(4))
                calls = "" if watched else sum(syscall_count([programs[name], root], template, root, work).values())
                print("| %s | %s | %.3f | %.3f | %.3f | %.1f | %s | %s |"
                      % ("watched" if watched else "plain", name, wall, user, system, rss / 1024,
                         "%.3f" % statistics.median(ratios) if name == "this build" else "", calls))
        # A logged run, then undo alone after an untimed logged run: each
        # must give back the template's tree.
        journal = os.path.join(base, "journal")
        expected = tree_count(template)
        logged = {name: [] for name in programs}
        undone = {name: [] for name in programs}
        for run in range(args.runs):
            for name in in_turn(list(programs), run):
                lay_afresh(template, root, journal)
                logged[name].append(timed([programs[name], "--log", journal, root], work))
                moved_count(root, files)
                lay_afresh(template, root, journal)
                sh(programs[name], "--log", journal, root, stdout=subprocess.DEVNULL)
                undone[name].append(timed([programs[name], "--undo", journal], work))
                if tree_count(root) != expected:
                    sys.exit("%s's undo left another tree" % name)
        for label, results in (("logged", logged), ("undo of logged", undone)):
            ratios = [a[0] / b[0] for a, b in zip(results["this build"], results["the other"])]
            for name in programs:
                wall, user, system, rss = (statistics.median(r[i] for r in results[name]) for i in range(4))
                print("| %s | %s | %.3f | %.3f | %.3f | %.1f | %s | |"
                      % (label, name, wall, user, system, rss / 1024,
                         "%.3f" % statistics.median(ratios) if name == "this build" else ""))
        for name in programs:
            ratios = [u[0] / r[0] for u, r in zip(undone[name], logged[name])]
            print("\n%s: undo / its logged run, median of the pairs: %.3f" % (name, statistics.median(ratios)))
        for name in programs:
            for label, results in (("logged", logged), ("undo", undone)):
                print("%s, %s walls: %s" % (name, label, " ".join("%.3f" % r[0] for r in results[name])))
        remove(root)
    finally:
        remove(base)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shape", default="20x20x25", help="directories per level, outermost first")
    parser.add_argument("--files", type=int, default=10, help="files in each leaf directory")
    parser.add_argument("--chain", type=int, default=0, help="a chain of this many directories instead")
    parser.add_argument("--location", default="tmpfs", help="tmpfs, disk, or a directory")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--progress", action="store_true",
                        help="also flatten with standard error on a pseudo-terminal, drawing its status line")
    parser.add_argument("--without-floors", action="store_true",
                        help="for file systems that refuse the no-replace flag: no floor programs")
    parser.add_argument("--prune-undo", action="store_true",
                        help="only --prune against a plain run, and undo against the run it takes back")
    parser.add_argument("--option-costs", action="store_true",
                        help="only --keep-both, --exclude and --keep-levels 1 against a plain run")
    parser.add_argument("--scale", action="store_true", help="also the scale runs")
    parser.add_argument("--scale-only", action="store_true", help="only the scale runs")
    parser.add_argument("--chains", help="only flatten on chains of these depths, comma-separated")
    parser.add_argument("--program", help="with --chains or --accounts: this flatten, not one built from the sources")
    parser.add_argument("--accounts", help="only flatten's start with this many more accounts, comma-separated")
    parser.add_argument("--against", help="only a plain and a watched run, against this other flatten")
    args = parser.parse_args()
    location = LOCATIONS.get(args.location, args.location)
    work = tempfile.mkdtemp(prefix="flatten-bench-work-")
    # A run on a pseudo-terminal keeps its journal: in a folder of the
    # benchmark's own, never the user's.
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    try:
        if args.chains and args.program:
            chains(args, work, os.path.abspath(args.program))
            return
        if args.accounts:
            accounts(args, work, os.path.abspath(args.program) if args.program else build(work)[0])
            return
        flatten, floor, handle_floor = build(work)
        if args.against:
            against(args, location, work, flatten)
        elif args.chains:
            chains(args, work, flatten)
        elif args.prune_undo:
            prune_and_undo(args, location, work, flatten)
        elif args.option_costs:
            option_costs(args, location, work, flatten)
        elif not args.scale_only:
            compare(args, location, work, flatten, floor, handle_floor)
        if args.scale or args.scale_only:
            scale(args, work, flatten)
    finally:
        remove(work)


if __name__ == "__main__":
    main()
