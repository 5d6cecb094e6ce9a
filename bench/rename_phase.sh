#!/usr/bin/env bash
# Times the rename phase on ext4 (a directory below /var/tmp) and on an
# ntfs-3g mount made from an image file: (full run - scan-only run) against a
# bare rename() replay of the same plan, medians of per-round ratios, and the
# system calls per rename that reach the file system (strace). Run as root,
# from the repository, after building build/glyphmender.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$PWD/build/glyphmender
count=${COUNT:-3000}
rounds=${ROUNDS:-7}
work=$(mktemp -d /var/tmp/glyphmender-bench-XXXXXX)
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
g++ -O2 -std=c++20 -o "$work/replay" bench/replay_renames.cc

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
fresh() {  # dir: count files needing a rename
  rm -rf "$1" && mkdir -p "$1"
  for ((i = 0; i < count; i++)); do : >"$1/f:$i"; done
  sync
}
pairs() {  # dir -> NUL-separated old/new pairs for the replay
  for ((i = 0; i < count; i++)); do printf '%s\0%s\0' "$1/f:$i" "$1/fː$i"; done >"$work/pairs"
}
measure() {  # label, dir
  local ratios=() t0 t1 full scan bare
  for ((r = 0; r < rounds; r++)); do
    fresh "$2"
    t0=$(now); printf n | "$binary" "$2" >/dev/null || true; t1=$(now); scan=$(elapsed "$t0" "$t1")
    t0=$(now); printf y | "$binary" "$2" >/dev/null; t1=$(now); full=$(elapsed "$t0" "$t1")
    fresh "$2"; pairs "$2"
    t0=$(now); "$work/replay" "$work/pairs"; t1=$(now); bare=$(elapsed "$t0" "$t1")
    ratios+=("$(echo "($full - $scan) / $bare" | bc -l)")
  done
  local median
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")
  fresh "$2"
  local calls
  calls=$(printf y | strace -f -c -e trace=renameat2,rename,renameat,linkat,unlinkat,mkdirat,openat,newfstatat,fstat \
    "$binary" "$2" 2>&1 >/dev/null | awk '$NF ~ /^(renameat2|rename|renameat|linkat|unlinkat|mkdirat|openat|newfstatat|fstat)$/ {print $NF "=" $4}' | tr '\n' ' ')
  printf '%-8s %5d renames, %d rounds: (full - scan) / replay = %.2f; calls: %s\n' \
    "$1" "$count" "$rounds" "$median" "$calls"
}

measure ext4 "$work/ext4"
if command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null; then
  truncate -s 256M "$work/ntfs.img"
  mkntfs -F -f -q "$work/ntfs.img" >/dev/null 2>&1
  mkdir -p "$work/ntfs"
  ntfs-3g "$work/ntfs.img" "$work/ntfs" && mounted=$work/ntfs
  measure ntfs-3g "$work/ntfs/t"
else
  echo "ntfs-3g: skipped (ntfs-3g not installed)"
fi
