#!/usr/bin/env bash
# The rename phase of a -w run whose renames nest (1,000 renamed directories,
# two renamed files in each: 3,000 renames, the files first) beside 3,000
# renames that do not nest (the same names, the directories not renamed),
# on the file system of the work directory: each round times a scan-only
# run and a full run of each tree; the phase is their difference.
#   bench/nested_renames.sh [GLYPHMENDER] [ROUNDS] [WORK]
set -euo pipefail
bin=${1:-build-release/glyphmender}
rounds=${2:-9}
work=${3:-/tmp/glyphmender-nested-bench}
mkdir -p "$work"

make_tree() {  # dir nested(1|0)
  rm -rf "$1" && mkdir -p "$1"
  local i d
  for ((i = 1; i <= 1000; i++)); do
    if [ "$2" = 1 ]; then
      d=$1/d:$i && mkdir "$d"
    else
      d=$1/e$i && mkdir "$d" && : >"$1/d:$i"
    fi
    : >"$d/a:$i" && : >"$d/b:$i"
  done
}

now() { date +%s.%N; }
for ((r = 0; r < rounds; r++)); do
  for kind in 1 0; do
    make_tree "$work/t$kind" $kind
    sync
    start=$(now)
    printf 'n\n' | "$bin" -w "$work/t$kind" >/dev/null 2>&1 || true
    middle=$(now)
    printf 'y\n' | "$bin" -w "$work/t$kind" >/dev/null 2>&1
    end=$(now)
    echo "$kind $start $middle $end"
  done
done | python3 -c '
import statistics, sys
phase = {"1": [], "0": []}
for line in sys.stdin:
    kind, start, middle, end = line.split()
    phase[kind].append((float(end) - float(middle)) - (float(middle) - float(start)))
ratios = sorted(n / f for n, f in zip(phase["1"], phase["0"]))
q = len(ratios) // 4
print("rename phase, nested: %.4f s, not nested: %.4f s (medians)" %
      (statistics.median(phase["1"]), statistics.median(phase["0"])))
print("nested / not nested: %.2f [%.2f-%.2f]" % (statistics.median(ratios), ratios[q], ratios[-1 - q]))
'
