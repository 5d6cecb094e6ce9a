#!/usr/bin/env python3
"""Times glyphmender's scan against a floor walk (bench/floor_walk.c: the least
a sorted, link-following walk can cost), beside find -L and fdfind, on
generated picture-collection trees: on ext4 with a warm cache, then on an
ntfs-3g and an exFAT (exfat-fuse) mount made from image files, warm and cold
(mount remade and caches dropped before every command). Then peak memory,
instructions per walked entry, and the rename phase against a bare rename()
replay, on ext4 here and on the mounts by bench/rename_phase.sh.

Every ratio is the median of per-round ratios of commands run in one round.

Usage: bench/run_bench.py [--rounds 7] [--sizes 100000,1000000] [--work DIR]
                          [--fuse-entries 30000] [--fuse-kinds ntfs-3g,exfat]
                          [--image-dir DIR]
                          [--phases scan,fuse,rename]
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
    return os.path.join(build_dir, "glyphmender"), replay, floor


def tree(work, entries, fraction, seed=1):
    """Generates the tree once; returns its path and the planned renames."""
    name = f"tree-{entries}-{fraction}-{seed}"
    path = os.path.join(work, name)
    stamp = path + ".planned"
    if not os.path.exists(stamp):
        if os.path.exists(path):
            shutil.rmtree(path)
        out = sh(sys.executable, os.path.join(ROOT, "bench", "gen_tree.py"), path,
                 "--entries", str(entries), "--rename-fraction", str(fraction),
                 "--seed", str(seed), capture_output=True, text=True).stdout
        with open(stamp, "w") as f:
            f.write(out.strip())
    with open(stamp) as f:
        return path, int(f.read())


def answer_file(work, answer):
    path = os.path.join(work, f"answer-{answer}")
    with open(path, "w") as f:
        f.write(answer + "\n")
    return path


def timed(cmd, stdin_path, cwd=None):
    with open(stdin_path) as stdin:
        start = time.perf_counter()
        subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=cwd)
        return time.perf_counter() - start


def check_count(binary, path, planned, no):
    with open(no) as stdin:
        out = subprocess.run([binary, path], stdin=stdin, capture_output=True).stdout
    match = re.search(rb"\nClean (\d+) files\? \(Y/n/Yes/no\)\n", out)
    found = int(match.group(1)) if match else 0
    if found != planned:
        sys.exit(f"{path}: the prompt counts {found}, the generator planned {planned}")


def scan_commands(binary, floor, path):
    commands = {"glyphmender": [binary, path], "glyphmender -w -e": [binary, "-w", "-e", path],
                "floor walk": [floor, path], "find -L": ["find", "-L", path]}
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


def print_ratios(label, times):
    floor, find, default = times["floor walk"], times["find -L"], times["glyphmender"]
    for name, values in times.items():
        to_floor = statistics.median(a / b for a, b in zip(values, floor))
        to_find = statistics.median(a / b for a, b in zip(values, find))
        to_default = statistics.median(a / b for a, b in zip(values, default))
        print(f"{label:>16}  {name:<18} {statistics.median(values):>8.3f}  "
              f"{to_floor:>8.3f}  {to_find:>8.3f}  {to_default:>8.3f}")


RATIO_HEADER = (f"{'case':>16}  {'command':<18} {'median s':>8}  {'÷ floor':>8}  "
                f"{'÷ find -L':>8}  {'÷ default':>9}")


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
    full, scan, bare = [], [], []
    for _ in range(rounds):
        fresh()
        full.append(timed([binary, live], yes))
        fresh()
        scan.append(timed([binary, live], no))
        fresh()
        bare.append(timed([replay, pairs_file], no))
    shutil.rmtree(live)
    return len(pairs), full, scan, bare


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--sizes", default="100000,1000000")
    p.add_argument("--work", default="/tmp/glyphmender-bench")
    p.add_argument("--no-callgrind", action="store_true")
    p.add_argument("--fuse-entries", type=int, default=30000)
    p.add_argument("--fuse-kinds", default="ntfs-3g,exfat")
    p.add_argument("--image-dir", default=None,
                   help="where the images live (default: --work); /dev/shm takes the disk out "
                        "of the cold rounds")
    p.add_argument("--phases", default="scan,fuse,rename", help="any of scan, fuse, rename")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    binary, replay, floor = build(args.work)
    no, yes = answer_file(args.work, "n"), answer_file(args.work, "y")
    sizes = [int(s) for s in args.sizes.split(",")]

    phases = args.phases.split(",")
    if "scan" in phases:
        scan_phase(args, binary, floor, no, sizes)
    if "fuse" in phases:
        fuse_phase(args, binary, floor, no)
    if "rename" in phases:
        master, _ = tree(args.work, 100000, 0.10, seed=2)
        count, full, scan, bare = rename_rounds(binary, replay, master, args.rounds, args.work,
                                                yes, no)
        ratios = [(f - s) / b for f, s, b in zip(full, scan, bare)]
        print(f"\nrename phase, {count} renames: full run {statistics.median(full):.3f} s, "
              f"scan {statistics.median(scan):.3f} s, bare rename() replay "
              f"{statistics.median(bare):.3f} s")
        print(f"(full - scan) / replay: median of round ratios {statistics.median(ratios):.3f}")
        print("\nrename phase on the mounts (bench/rename_phase.sh):", flush=True)
        subprocess.run(["bash", os.path.join(ROOT, "bench", "rename_phase.sh")])


def scan_phase(args, binary, floor, no, sizes):
    print(f"ext4, {args.rounds} interleaved rounds, warm cache")
    print(RATIO_HEADER)
    for size in sizes:
        path, planned = tree(args.work, size, 0.01)
        check_count(binary, path, planned, no)
        print_ratios(f"{size} entries", scan_rounds(scan_commands(binary, floor, path),
                                                     args.rounds, no))

    largest, _ = tree(args.work, max(sizes), 0.01)
    gm_rss = peak_rss_kib([binary, largest], no)
    find_rss = peak_rss_kib(["find", "-L", largest], no)
    print(f"\npeak RSS at {max(sizes)} entries: glyphmender {gm_rss} KiB, find -L {find_rss} KiB, "
          f"ratio {gm_rss / find_rss:.2f}")

    if not args.no_callgrind and shutil.which("valgrind"):
        small, _ = tree(args.work, min(sizes), 0.01)
        total, walked = instructions_per_entry(binary, small, no, args.work)
        print(f"instructions at {min(sizes)} entries: {total} for {walked} walked entries, "
              f"{total / walked:.0f} per entry (start-up included)")
        windows, _ = instructions_per_entry(binary, small, no, args.work, ("-w", "-e"))
        print(f"with -w -e: {windows}, {windows / walked:.0f} per entry, "
              f"{windows / total:.3f} of the default scan's")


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


def fuse_phase(args, binary, floor, no):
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
            commands = scan_commands(binary, floor, path)
            print(RATIO_HEADER)
            print_ratios("warm", scan_rounds(commands, args.rounds, no))
            print_ratios("cold", scan_rounds(commands, args.rounds, no, mount.remount_cold))
        finally:
            mount.unmount()
            if mount.device != mount.image:
                sh("losetup", "-d", mount.device)
            os.remove(mount.image)


if __name__ == "__main__":
    main()
