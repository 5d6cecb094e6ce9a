#!/usr/bin/env python3
"""Times glyphmender beside find -L (and fdfind, where installed) on generated
picture-collection trees, in interleaved rounds with a warm cache, and prints
medians and ratios; then peak memory, instructions per walked entry, and the
rename phase against a bare rename() replay.

Usage: bench/run_bench.py [--rounds 7] [--sizes 100000,1000000] [--work DIR]
"""
import argparse
import os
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
    return os.path.join(build_dir, "glyphmender"), replay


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


def scan_rounds(binary, path, rounds, no):
    commands = {"glyphmender": [binary, path], "find -L": ["find", "-L", path]}
    if shutil.which("fdfind"):
        commands["fdfind -L -u -j1"] = ["fdfind", "-L", "-u", "-j1", ".", path]
    for cmd in commands.values():  # warm the cache
        timed(cmd, no)
    times = {name: [] for name in commands}
    names = list(commands)
    for r in range(rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            times[name].append(timed(commands[name], no))
    return times


def peak_rss_kib(cmd, stdin_path):
    with open(stdin_path) as stdin:
        err = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))


def instructions_per_entry(binary, path, no, work):
    out_file = os.path.join(work, "callgrind.out")
    with open(no) as stdin:
        err = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
                              binary, path], stdin=stdin, stdout=subprocess.DEVNULL,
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
    p.add_argument("--phases", default="scan,rename", help="scan, rename, or both")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    binary, replay = build(args.work)
    no, yes = answer_file(args.work, "n"), answer_file(args.work, "y")
    sizes = [int(s) for s in args.sizes.split(",")]

    phases = args.phases.split(",")
    if "scan" in phases:
        scan_phase(args, binary, no, sizes)
    if "rename" in phases:
        master, _ = tree(args.work, 100000, 0.10, seed=2)
        count, full, scan, bare = rename_rounds(binary, replay, master, args.rounds, args.work,
                                                yes, no)
        ratios = [(f - s) / b for f, s, b in zip(full, scan, bare)]
        print(f"\nrename phase, {count} renames: full run {statistics.median(full):.3f} s, "
              f"scan {statistics.median(scan):.3f} s, bare rename() replay "
              f"{statistics.median(bare):.3f} s")
        print(f"(full - scan) / replay: median of round ratios {statistics.median(ratios):.3f}")


def scan_phase(args, binary, no, sizes):
    print(f"{args.rounds} interleaved rounds, warm cache; times in seconds (median)")
    print(f"{'entries':>9}  {'command':<18} {'median':>8}  {'ratio':>6}  {'median of round ratios':>22}")
    for size in sizes:
        path, planned = tree(args.work, size, 0.01)
        check_count(binary, path, planned, no)
        times = scan_rounds(binary, path, args.rounds, no)
        base = times["find -L"]
        for name, values in times.items():
            ratios = [a / b for a, b in zip(values, base)]
            print(f"{size:>9}  {name:<18} {statistics.median(values):>8.3f}  "
                  f"{statistics.median(values) / statistics.median(base):>6.3f}  "
                  f"{statistics.median(ratios):>22.3f}")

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


if __name__ == "__main__":
    main()
