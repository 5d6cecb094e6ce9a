#!/usr/bin/env python3
"""Times glyphmender's scan against a raw walk (bench/raw_walk.c: getdents64
and openat alone, the kernel's own speed) and a floor walk (bench/floor_walk.c:
the least a sorted, link-following walk with readdir can cost), beside find -L
and fdfind, on generated picture-collection trees: on ext4 with a warm cache
(trees of each size, a tree of names in people's own languages, most not
ASCII, one directory of many entries, and a tree where half the names
change, its listing written to a file), then on an ntfs-3g and an exFAT
(exfat-fuse) mount made from image files, warm and cold (mount remade and
caches dropped before every command). Then memory (peak RSS, bytes per
planned rename, a tree 10,000 levels deep), instructions per walked entry,
page faults beside the raw walk's, and the rename phase against a bare rename() replay, on ext4 here and on the
mounts by bench/rename_phase.sh. The run ends with every target beside its
figure.

Every ratio is the median of per-round ratios of commands run in one round,
with the quartiles of those ratios in brackets.

Usage: bench/run_bench.py [--rounds 7] [--sizes 100000,1000000] [--work DIR]
                          [--flat-entries 1000000] [--fuse-entries 30000]
                          [--fuse-kinds ntfs-3g,exfat] [--image-dir DIR]
                          [--phases scan,memory,fuse,rename]
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sh(*cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(work):
    build_dir = os.path.join(ROOT, "build-release")
    sh("cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
       "-DGLYPHMENDER_TESTS=OFF", stdout=subprocess.DEVNULL)
    sh("cmake", "--build", build_dir, "-j", stdout=subprocess.DEVNULL)
    replay = os.path.join(work, "replay_renames")
    sh("g++", "-O2", "-std=c++20", "-o", replay, os.path.join(ROOT, "bench", "replay_renames.cc"))
    floor = os.path.join(work, "floor_walk")
    sh("gcc", "-O2", "-o", floor, os.path.join(ROOT, "bench", "floor_walk.c"))
    raw = os.path.join(work, "raw_walk")
    sh("gcc", "-O2", "-o", raw, os.path.join(ROOT, "bench", "raw_walk.c"))
    return os.path.join(build_dir, "glyphmender"), replay, Walks(floor, raw)


class Walks:
    """The two reference walks the scan is timed beside."""

    def __init__(self, floor, raw):
        self.floor, self.raw = floor, raw


# Each target beside its figure, printed at the end: (what, figure, limit).
TARGETS = []


def target(what, figure, limit):
    TARGETS.append((what, figure, limit))


def tree(work, entries, fraction, seed=1, flat=False, unicode=False):
    """Generates the tree once; returns its path and the planned renames.
    With `unicode`, the names are in people's own languages, about 124 to
    a directory."""
    name = (f"tree-{entries}-{fraction}-{seed}" + ("-flat" if flat else "")
            + ("-unicode" if unicode else ""))
    path = os.path.join(work, name)
    stamp = path + ".planned"
    if not os.path.exists(stamp):
        if os.path.exists(path):
            shutil.rmtree(path)
        shape = ["--depth", "1", "--fanout", str(entries)] if flat else []
        if unicode:
            shape = ["--unicode", "--fanout", "124"]
        out = sh(sys.executable, os.path.join(ROOT, "bench", "gen_tree.py"), path,
                 "--entries", str(entries), "--rename-fraction", str(fraction),
                 "--seed", str(seed), *shape, capture_output=True, text=True).stdout
        with open(stamp, "w") as f:
            f.write(out.strip())
    with open(stamp) as f:
        return path, int(f.read())


def answer_file(work, answer):
    path = os.path.join(work, f"answer-{answer}")
    with open(path, "w") as f:
        f.write(answer + "\n")
    return path


# Where a timed command's output goes: /dev/null, or a file (which a scan
# whose listing is long writes at the speed of the disk).
OUTPUT_FILE = None


def timed(cmd, stdin_path, cwd=None):
    with open(stdin_path) as stdin, open(OUTPUT_FILE or os.devnull, "wb") as out:
        start = time.perf_counter()
        subprocess.run(cmd, stdin=stdin, stdout=out, stderr=subprocess.DEVNULL, cwd=cwd)
        return time.perf_counter() - start


def check_count(binary, path, planned, no):
    with open(no) as stdin:
        out = subprocess.run([binary, path], stdin=stdin, capture_output=True).stdout
    match = re.search(rb"\nClean (\d+) files\? \(Y/n/Yes/no\)\n", out)
    found = int(match.group(1)) if match else 0
    if found != planned:
        sys.exit(f"{path}: the prompt counts {found}, the generator planned {planned}")


def scan_commands(binary, walks, path):
    commands = {"glyphmender": [binary, path], "glyphmender -w -e": [binary, "-w", "-e", path],
                "raw walk": [walks.raw, path], "floor walk": [walks.floor, path],
                "find -L": ["find", "-L", path]}
    if shutil.which("fdfind"):
        commands["fdfind -L -u -j1"] = ["fdfind", "-L", "-u", "-j1", ".", path]
    return commands


def scan_rounds(commands, rounds, no, before_each=None):
    """Times every command once per round, in a shuffled order; with
    `before_each`, that runs before every command (cold caches). Every
    command runs once untimed first: the warm rounds start warm, and the cold
    ones do not time whatever the first reads of the images leave in caches
    outside this machine (a virtual disk's host)."""
    for cmd in commands.values():
        if before_each:
            before_each()
        timed(cmd, no)
    times = {name: [] for name in commands}
    names = list(commands)
    # A new order each round: with a plain rotation every command would
    # always follow the same one, and on a virtual disk what one command
    # leaves behind can slow the next even across a remount.
    shuffle = random.Random(1).shuffle
    for r in range(rounds):
        order = list(names)
        shuffle(order)
        for name in order:
            if before_each:
                before_each()
            times[name].append(timed(commands[name], no))
    return times


def ratio(values, base):
    """The median of per-round ratios, and their quartiles."""
    ratios = [a / b for a, b in zip(values, base)]
    if len(ratios) < 2:
        return ratios[0], ratios[0], ratios[0]
    q1, median, q3 = statistics.quantiles(ratios, n=4)
    return median, q1, q3


def print_ratios(label, times):
    """Prints each command's time beside the walks'; returns the default
    scan's and -w's medians over the raw walk, and -w's over the default."""
    raw, floor, find = times["raw walk"], times["floor walk"], times["find -L"]
    default = times["glyphmender"]
    for name, values in times.items():
        cells = [ratio(values, base) for base in (raw, floor, find, default)]
        text = "  ".join(f"{m:>6.3f} [{q1:.2f}–{q3:.2f}]" for m, q1, q3 in cells)
        print(f"{label:>18}  {name:<18} {statistics.median(values):>8.3f}  {text}")
    return (ratio(default, raw)[0], ratio(times["glyphmender -w -e"], raw)[0],
            ratio(times["glyphmender -w -e"], default)[0])


RATIO_HEADER = (f"{'case':>18}  {'command':<18} {'median s':>8}  {'÷ raw walk':>19}  "
                f"{'÷ floor':>19}  {'÷ find -L':>19}  {'÷ default':>19}")


def minor_faults(cmd, stdin_path):
    with open(stdin_path) as stdin:
        err = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return int(re.search(r"Minor \(reclaiming a frame\) page faults: (\d+)", err).group(1))


def peak_rss_kib(cmd, stdin_path):
    with open(stdin_path) as stdin:
        err = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))


def instructions_per_entry(binary, path, no, work, options=()):
    out_file = os.path.join(work, "callgrind.out")
    with open(no) as stdin:
        err = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
                              binary, *options, path], stdin=stdin, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True).stderr
    total = int(re.search(r"Collected : (\d+)", err).group(1))
    walked = int(subprocess.run(["find", "-L", path], capture_output=True).stdout.count(b"\n")) - 1
    return total, walked


def listed_pairs(binary, path, no):
    """The planned pairs, read back from the listing (generated names need no
    escapes, so the quoted paths are the paths between the quotation marks)."""
    with open(no) as stdin:
        out = subprocess.run([binary, path], stdin=stdin, capture_output=True).stdout
    lines = out.split(b"\n")
    pairs = []
    for i, line in enumerate(lines):
        if line.endswith(" \u2192".encode()):
            pairs.append((line[1:-5], lines[i + 1][1:-1]))
    return pairs


def rename_rounds(binary, replay, master, rounds, work, yes, no):
    live = os.path.join(work, "rename-live")
    pairs_file = os.path.join(work, "pairs")

    def fresh():
        if os.path.exists(live):
            shutil.rmtree(live)
        sh("cp", "-a", master, live)
        sh("sync")  # no writeback of the copy during the timed run

    fresh()
    pairs = listed_pairs(binary, live, no)
    with open(pairs_file, "wb") as f:
        for old, new in pairs:
            f.write(old + b"\0" + new + b"\0")
    no_pairs = os.path.join(work, "no-pairs")
    open(no_pairs, "wb").close()
    full, scan, bare, start = [], [], [], []
    for _ in range(rounds):
        fresh()
        full.append(timed([binary, live], yes))
        fresh()
        scan.append(timed([binary, live], no))
        fresh()
        bare.append(timed([replay, pairs_file], no))
        start.append(timed([replay, no_pairs], no))
    shutil.rmtree(live)
    # Both sides without their process's start: glyphmender's is in the
    # scan-only run, the replay's in a replay of no pairs.
    return len(pairs), full, scan, [b - s for b, s in zip(bare, start)]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--sizes", default="100000,1000000")
    p.add_argument("--work", default="/tmp/glyphmender-bench")
    p.add_argument("--no-callgrind", action="store_true")
    p.add_argument("--flat-entries", type=int, default=1000000,
                   help="entries of the one-directory tree")
    p.add_argument("--fuse-entries", type=int, default=30000)
    p.add_argument("--fuse-kinds", default="ntfs-3g,exfat")
    p.add_argument("--image-dir", default=None,
                   help="where the images live (default: --work); /dev/shm takes the disk out "
                        "of the cold rounds")
    p.add_argument("--phases", default="scan,memory,fuse,rename",
                   help="any of scan, memory, fuse, rename")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    binary, replay, walks = build(args.work)
    no, yes = answer_file(args.work, "n"), answer_file(args.work, "y")
    sizes = [int(s) for s in args.sizes.split(",")]

    phases = args.phases.split(",")
    if "scan" in phases:
        scan_phase(args, binary, walks, no, sizes)
    if "memory" in phases:
        memory_phase(args, binary, no, sizes)
    if "fuse" in phases:
        fuse_phase(args, binary, walks, no)
    if "rename" in phases:
        master, _ = tree(args.work, 100000, 0.10, seed=2)
        count, full, scan, bare = rename_rounds(binary, replay, master, args.rounds, args.work,
                                                yes, no)
        ratios = [(f - s) / b for f, s, b in zip(full, scan, bare)]
        print(f"\nrename phase, {count} renames: full run {statistics.median(full):.3f} s, "
              f"scan {statistics.median(scan):.3f} s, bare rename() replay "
              f"{statistics.median(bare):.3f} s")
        print(f"(full - scan) / replay: median of round ratios {statistics.median(ratios):.3f}")
        target("rename phase ÷ bare rename() replay, ext4", statistics.median(ratios), 1.05)
        print("\nrename phase on the mounts (bench/rename_phase.sh):", flush=True)
        subprocess.run(["bash", os.path.join(ROOT, "bench", "rename_phase.sh")])
    print_targets()


def scan_phase(args, binary, walks, no, sizes):
    global OUTPUT_FILE
    print(f"ext4, {args.rounds} interleaved rounds, warm cache; ratios: median [quartiles]")
    print(RATIO_HEADER)
    for size in sizes:
        path, planned = tree(args.work, size, 0.01)
        check_count(binary, path, planned, no)
        scan, windows, windows_to_default = print_ratios(
            f"{size} entries", scan_rounds(scan_commands(binary, walks, path), args.rounds, no))
        target(f"scan ÷ raw walk, {size} entries", scan, 1.07 if size < 1000000 else 1.05)
        target(f"-w -e ÷ default scan, {size} entries", windows_to_default, 1.05)
    # Names in people's own languages, most not ASCII: the case folds.
    unicode, planned = tree(args.work, min(sizes), 0.01, unicode=True)
    check_count(binary, unicode, planned, no)
    scan, _, windows_to_default = print_ratios(
        "not ASCII", scan_rounds(scan_commands(binary, walks, unicode), args.rounds, no))
    target(f"scan ÷ raw walk, {min(sizes)} entries not ASCII", scan, 1.07)
    target(f"-w -e ÷ default scan, {min(sizes)} entries not ASCII", windows_to_default, 1.15)
    flat, planned = tree(args.work, args.flat_entries, 0.01, flat=True)
    check_count(binary, flat, planned, no)
    scan, _, windows_to_default = print_ratios(
        f"one dir of {args.flat_entries}",
        scan_rounds(scan_commands(binary, walks, flat), args.rounds, no))
    target(f"scan ÷ raw walk, one directory of {args.flat_entries}", scan, 1.10)
    target(f"-w -e ÷ default scan, one directory of {args.flat_entries}", windows_to_default, 1.05)
    half, planned = tree(args.work, min(sizes), 0.5)
    check_count(binary, half, planned, no)
    OUTPUT_FILE = os.path.join(args.work, "listing.out")
    try:
        scan, _, windows_to_default = print_ratios(
            "half renamed→file",
            scan_rounds(scan_commands(binary, walks, half), args.rounds, no))
    finally:
        OUTPUT_FILE = None
    target(f"scan ÷ raw walk, {min(sizes)} entries, half renamed, listing to a file", scan, 2.5)

    small, _ = tree(args.work, min(sizes), 0.01)
    if not args.no_callgrind and shutil.which("valgrind"):
        total, walked = instructions_per_entry(binary, small, no, args.work)
        print(f"\ninstructions at {min(sizes)} entries: {total} for {walked} walked entries, "
              f"{total / walked:.0f} per entry (start-up included)")
        windows, _ = instructions_per_entry(binary, small, no, args.work, ("-w", "-e"))
        print(f"with -w -e: {windows}, {windows / walked:.0f} per entry, "
              f"{windows / total:.3f} of the default scan's")
        raw, _ = instructions_per_entry(walks.raw, small, no, args.work)
        print(f"raw walk: {raw}, {raw / walked:.0f} per entry")
        target("instructions per entry, default scan", total / walked, 180)
        target("instructions per entry, -w -e", windows / walked, 465)
        unicode, _ = tree(args.work, min(sizes), 0.01, unicode=True)
        windows_unicode, walked_unicode = instructions_per_entry(binary, unicode, no, args.work,
                                                                 ("-w", "-e"))
        print(f"with -w -e, names not ASCII: {windows_unicode / walked_unicode:.0f} per entry")
        target("instructions per entry, -w -e, names not ASCII", windows_unicode / walked_unicode,
               550)
    # Page faults: the scan's beside the raw walk's.
    faults = minor_faults([binary, small], no)
    raw_faults = minor_faults([walks.raw, small], no)
    print(f"page faults at {min(sizes)} entries: {faults}, raw walk {raw_faults}")
    target("page faults ÷ raw walk's", faults / raw_faults, 2.0)


def names_bytes(binary, path, no):
    """The bytes of the planned pairs' old and new names."""
    return sum(len(os.path.basename(old)) + len(os.path.basename(new))
               for old, new in listed_pairs(binary, path, no))


def deep_tree(work, levels):
    """A chain of `levels` directories, each holding one picture, made
    relative to the last one (the path is far longer than a path may be)."""
    root = os.path.join(work, f"deep-{levels}")
    if os.path.exists(root + ".made"):
        return root
    if os.path.exists(root):
        sh("rm", "-rf", root)
    os.mkdir(root)
    fd = os.open(root, os.O_RDONLY)
    for i in range(levels):
        os.close(os.open(f"IMG_{i:05d}.jpg", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
        os.mkdir("d", dir_fd=fd)
        child = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = child
    os.close(fd)
    open(root + ".made", "w").close()
    return root


def memory_phase(args, binary, no, sizes):
    largest, _ = tree(args.work, max(sizes), 0.01)
    gm_rss = peak_rss_kib([binary, largest], no)
    find_rss = peak_rss_kib(["find", "-L", largest], no)
    print(f"\npeak RSS at {max(sizes)} entries: glyphmender {gm_rss} KiB, find -L {find_rss} KiB, "
          f"ratio {gm_rss / find_rss:.2f}")
    # Bytes per planned rename: the peak of a tree where half the names
    # change, less that of the same tree where none does, per pair, less
    # the bytes of the pairs' own names.
    half, planned = tree(args.work, max(sizes), 0.5)
    clean, _ = tree(args.work, max(sizes), 0.0)
    with_pairs = peak_rss_kib([binary, half], no) * 1024
    without = peak_rss_kib([binary, clean], no) * 1024
    names = names_bytes(binary, half, no)
    beyond = (with_pairs - without - names) / planned
    print(f"{planned} planned renames at {max(sizes)} entries: peak {with_pairs / 1e6:.1f} MB, "
          f"{without / 1e6:.1f} MB with none; {(with_pairs - without) / planned:.0f} bytes per "
          f"planned rename, {beyond:.0f} beyond the names' own {names / planned:.0f}")
    target("bytes per planned rename beyond its names", beyond, 64)
    deep = deep_tree(args.work, 10000)
    gm_deep = peak_rss_kib([binary, deep], no)
    find_deep = peak_rss_kib(["find", "-L", deep], no)
    print(f"10,000 levels deep: glyphmender {gm_deep} KiB, find -L {find_deep} KiB "
          f"(find stops where the path grows too long)")
    target("peak memory, 10,000 levels, ÷ find -L's", gm_deep / find_deep, 2.0)
    # Its time too, per level: a walk whose work grows with the square of
    # the depth shows here first. (The raw walk stops at its descriptor
    # limit, thousands of levels up, so it is no yardstick here.)
    times = [timed([binary, deep], no) for _ in range(max(args.rounds, 3))]
    print(f"10,000 levels deep: glyphmender {statistics.median(times):.3f} s, "
          f"{statistics.median(times) / 10000 * 1e6:.1f} µs per level")


def print_targets():
    print("\ntargets (figure beside its limit):")
    for what, figure, limit in TARGETS:
        mark = "met" if figure <= limit else "NOT MET"
        print(f"  {what:<66} {figure:>8.2f}  ≤ {limit:<6g} {mark}")


class ImageMount:
    """A file system in an image file, mounted through FUSE."""

    def __init__(self, work, kind, image_dir):
        self.kind = kind
        self.image = os.path.join(image_dir or work, f"{kind}.img")
        self.point = os.path.join(work, f"{kind}-mount")
        os.makedirs(self.point, exist_ok=True)
        with open(self.image, "wb") as f:
            f.truncate(1 << 30)
        make = {"ntfs-3g": ["mkntfs", "-F", "-f", "-q", self.image],
                "exfat": ["mkfs.exfat", self.image]}[kind]
        sh(*make, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # exfat-fuse wants a block device when run as root.
        self.device = self.image
        if kind == "exfat":
            self.device = sh("losetup", "-f", "--show", self.image, capture_output=True,
                             text=True).stdout.strip()
        self.mount()

    def mount(self):
        cmd = {"ntfs-3g": ["ntfs-3g", self.device, self.point],
               "exfat": ["mount.exfat-fuse", self.device, self.point]}[self.kind]
        sh(*cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def unmount(self):
        sh("umount", self.point)

    def remount_cold(self):
        self.unmount()
        sh("sync")
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        self.mount()


def fuse_reason(kind):
    """Why the section cannot run here, or None."""
    if os.geteuid() != 0:
        return "needs root to mount and to drop caches"
    tools = {"ntfs-3g": ["ntfs-3g", "mkntfs"],
             "exfat": ["mount.exfat-fuse", "mkfs.exfat", "losetup"]}[kind]
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        return "missing " + ", ".join(missing)
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    return None


def fuse_phase(args, binary, walks, no):
    for kind in args.fuse_kinds.split(","):
        where = args.image_dir or args.work
        print(f"\n{kind} mount from an image file in {where}, {args.fuse_entries} entries, "
              f"{args.rounds} interleaved rounds")
        reason = fuse_reason(kind)
        if reason:
            print(f"{kind}: skipped ({reason})")
            continue
        mount = ImageMount(args.work, kind, args.image_dir)
        try:
            path = os.path.join(mount.point, "t")
            gen = [sys.executable, os.path.join(ROOT, "bench", "gen_tree.py"), path,
                   "--entries", str(args.fuse_entries), "--rename-fraction", "0.01"]
            if kind == "exfat":
                gen.append("--portable")
            planned = int(sh(*gen, capture_output=True, text=True).stdout)
            check_count(binary, path, planned, no)
            commands = scan_commands(binary, walks, path)
            print(RATIO_HEADER)
            scan, _, windows_to_default = print_ratios("warm", scan_rounds(commands, args.rounds, no))
            target(f"scan ÷ raw walk, {kind}, warm", scan, 1.05)
            target(f"-w -e ÷ default scan, {kind}, warm", windows_to_default, 1.05)
            print_ratios("cold", scan_rounds(commands, args.rounds, no, mount.remount_cold))
        finally:
            mount.unmount()
            if mount.device != mount.image:
                sh("losetup", "-d", mount.device)
            os.remove(mount.image)


if __name__ == "__main__":
    main()
