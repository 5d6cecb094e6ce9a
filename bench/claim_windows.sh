#!/usr/bin/env bash
# The claim windows measured: the race rows of tests/fs/claim_race_test.sh
# with many pairs, ROUNDS times, on idle cores and then on two cores kept
# busy (LOAD=no skips that), printing for each row the pairs harmed per
# 1,000 over the rounds (lowest, median, highest), the control's (the same
# racer against the claims' bare steps) beside them: the figures README
# gives.
# Root only (the mounts); builds what it runs.
#   ROUNDS (3), COUNT (1000) natural pairs, HELD (100) held pairs, ONLY ("fs mode")
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-3}
count=${COUNT:-1000}
held=${HELD:-100}
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DGLYPHMENDER_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target glyphmender >/dev/null
work=$(mktemp -d /var/tmp/glyphmender-windows-XXXXXX)
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cc -O2 -o "$work/claim_racer" tests/fs/claim_racer.c
cc -O2 -o "$work/bare_claims" tests/fs/bare_claims.c

# Runs the rows once; appends "fs mode how harmed count" lines to $1.
one_round() {  # out, [taskset prefix...]
  local out=$1
  shift
  "$@" env PARTS=races RACE_COUNT="$count" HELD_COUNT="$held" WINDOW_PERCENT=100 \
    ONLY="${ONLY:-}" bash tests/fs/claim_race_test.sh "$PWD/build-release/glyphmender" \
    "$work/claim_racer" "$work/bare_claims" 2>&1 |
    sed -n 's/^ *(\([a-z0-9-]*\) \([a-z0-9-]*\), \([a-z]*\): \([0-9]*\) pairs.*harmed \([0-9]*\);.*/\1 \2 \3 \5 \4/p' \
      >>"$out" || true
}

# The figures of the rows, per 1,000 pairs: lowest, median and highest.
report() {  # label, file
  echo "== $1 ($rounds rounds; pairs harmed per 1,000: lowest median highest)"
  python3 - "$2" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    fs, mode, how, harmed, pairs = line.split()
    rows.setdefault(f"{fs} {mode} ({how})", []).append(1000 * int(harmed) / int(pairs))
for row, values in sorted(rows.items()):
    print(f"{row:36} {min(values):6.1f} {statistics.median(values):6.1f} {max(values):6.1f}")
PY
}

: >"$work/idle"
for ((r = 0; r < rounds; r++)); do one_round "$work/idle"; done
report "idle cores" "$work/idle"
if [ "${LOAD:-yes}" != no ] && [ "$(nproc)" -ge 2 ]; then
  # Two cores, each kept busy by a loop: the run, the racer and the FUSE
  # daemons share what is left of them, as on a busy two-core machine.
  for core in 0 1; do
    taskset -c "$core" sh -c 'while :; do :; done' &
    busy+=($!)
  done
  : >"$work/loaded"
  for ((r = 0; r < rounds; r++)); do one_round "$work/loaded" taskset -c 0,1; done
  report "two busy cores" "$work/loaded"
fi
