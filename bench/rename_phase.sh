#!/usr/bin/env bash
# Times the rename phase on ext4 (a directory below /var/tmp) and on ntfs-3g
# and exFAT (exfat-fuse) mounts made from image files: (full run - scan-only
# run) against a bare rename() replay of the same plan, medians of per-round
# ratios (each side without its process's start); on ext4 also the cost of
# --log and of an undo. Also prints the system calls per rename (strace)
# and, on the mounts, the requests the FUSE daemon receives per rename,
# beside the replay's. Run as root (for the mounts), from anywhere; builds
# what it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${COUNT:-3000}
rounds=${ROUNDS:-15}
work=$(mktemp -d /var/tmp/glyphmender-bench-XXXXXX)
mounted=""
loop=""
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted" 2>/dev/null || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DGLYPHMENDER_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target glyphmender >/dev/null
binary=$PWD/build-release/glyphmender
g++ -O2 -std=c++20 -o "$work/replay" bench/replay_renames.cc
: >"$work/no-pairs"

# Every interval is read off bash's own clock, $EPOCHREALTIME, with no
# process started to read it: a `date` forked to end an interval would add
# its own start to that interval (about 1.2 ms).
export LC_ALL=C
elapsed() { echo "$2 - $1" | bc; }
# What the renames do: "suffix" drops a Twitter suffix (f_1.jpg_large to
# f_1.jpg), which every file system here accepts; "colon" replaces a colon
# by its look-alike (f:1 to fː1), which exFAT cannot hold.
names=suffix
old_name() { if [ $names = suffix ]; then printf 'f_%d.jpg_large' "$1"; else printf 'f:%d' "$1"; fi; }
new_name() { if [ $names = suffix ]; then printf 'f_%d.jpg' "$1"; else printf 'f\xcb\x90%d' "$1"; fi; }
fresh() {  # dir: count files needing a rename
  rm -rf "$1" && mkdir -p "$1"
  local i
  for ((i = 0; i < count; i++)); do : >"$1/$(old_name $i)"; done
  sync
}
pairs() {  # dir -> NUL-separated old/new pairs for the replay
  local i
  for ((i = 0; i < count; i++)); do
    printf '%s\0%s\0' "$1/$(old_name $i)" "$1/$(new_name $i)"
  done >"$work/pairs"
}
syscalls() {  # dir
  fresh "$1"
  printf y | strace -f -c -e trace=renameat2,rename,renameat,linkat,unlinkat,mkdirat,openat,newfstatat,fstat \
    "$binary" "$1" 2>&1 >/dev/null |
    awk '$NF ~ /^(renameat2|rename|renameat|linkat|unlinkat|mkdirat|openat|newfstatat|fstat)$/ {print $NF "=" $4}' |
    tr '\n' ' '
}
measure() {  # label, dir
  local ratios=() t0 t1 full scan bare start r
  for ((r = 0; r < rounds; r++)); do
    fresh "$2"
    t0=$EPOCHREALTIME; printf n | "$binary" "$2" >/dev/null || true; t1=$EPOCHREALTIME; scan=$(elapsed "$t0" "$t1")
    fresh "$2"
    t0=$EPOCHREALTIME; printf y | "$binary" "$2" >/dev/null; t1=$EPOCHREALTIME; full=$(elapsed "$t0" "$t1")
    fresh "$2"; pairs "$2"
    t0=$EPOCHREALTIME; "$work/replay" "$work/pairs"; t1=$EPOCHREALTIME; bare=$(elapsed "$t0" "$t1")
    # Both sides without their process's start: glyphmender's is in the
    # scan-only run, the replay's in a replay of no pairs.
    t0=$EPOCHREALTIME; "$work/replay" "$work/no-pairs"; t1=$EPOCHREALTIME; start=$(elapsed "$t0" "$t1")
    ratios+=("$(echo "($full - $scan) / ($bare - $start)" | bc -l)")
  done
  local median calls=""
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")
  command -v strace >/dev/null && calls="; system calls: $(syscalls "$2")"
  printf '%-8s %-6s %5d renames, %d rounds: (full - scan) / replay = %.2f%s\n' \
    "$1" "$names" "$count" "$rounds" "$median" "$calls"
}

# The requests a FUSE daemon receives while `what` runs on a fresh tree,
# per rename: the daemon is restarted in debug mode, which logs each one.
requests() {  # debug option, mount command..., then -- what
  local debug=$1 mount_cmd=() what
  shift
  while [ "$1" != -- ]; do mount_cmd+=("$1"); shift; done
  what=$2
  fresh "$mounted/t"; pairs "$mounted/t"
  umount "$mounted"
  # shellcheck disable=SC2086
  "${mount_cmd[0]}" $debug "${mount_cmd[@]:1}" "$mounted" >/dev/null 2>"$work/debug.log" &
  local daemon=$!
  for _ in $(seq 50); do mountpoint -q "$mounted" && break; sleep 0.1; done
  case $what in
    glyphmender) printf y | "$binary" "$mounted/t" >/dev/null ;;
    replay) "$work/replay" "$work/pairs" ;;
  esac
  umount "$mounted"; wait "$daemon" || true
  "${mount_cmd[@]}" "$mounted"
  grep -o 'opcode: [A-Z_0-9]*' "$work/debug.log" | awk -v n="$count" '
    { c[$2]++ } END { for (k in c) if (c[k] >= n / 10) printf "%s=%.2f ", k, c[k] / n }'
}

# label, mkfs command line, mount command (device and point appended), the
# daemon's option for logging every request in the foreground, and "loop"
# when the daemon wants a block device rather than the image file.
fuse_section() {
  local label=$1 mkfs=$2 mount_cmd=$3 debug=$4 device=$work/$1.img
  truncate -s 256M "$device"
  $mkfs "$device" >/dev/null 2>&1
  if [ "${5:-}" = loop ]; then
    loop=$(losetup -f --show "$device") && device=$loop
  fi
  mkdir -p "$work/$label"
  $mount_cmd "$device" "$work/$label"
  mounted=$work/$label
  local form
  for form in suffix ${6:-}; do
    names=$form
    measure "$label" "$mounted/t"
    # shellcheck disable=SC2086
    echo "$label $names requests per rename: glyphmender" \
      "$(requests "$debug" $mount_cmd "$device" -- glyphmender), replay" \
      "$(requests "$debug" $mount_cmd "$device" -- replay)"
  done
  names=suffix
  umount "$mounted"; mounted=""
  if [ -n "$loop" ]; then losetup -d "$loop"; loop=""; fi
}

# The record's cost: the rename phase with --log against the one without,
# and an undo of those renames (read, checked, renamed back) against the
# whole forward run; medians of per-round ratios.
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
record_cost() {  # dir
  local logged_ratios=() undo_ratios=() r t0 t1 scan plain logged undo log=$work/record.log
  for ((r = 0; r < rounds; r++)); do
    fresh "$1"
    t0=$EPOCHREALTIME; printf n | "$binary" "$1" >/dev/null || true; t1=$EPOCHREALTIME; scan=$(elapsed "$t0" "$t1")
    fresh "$1"
    t0=$EPOCHREALTIME; printf y | "$binary" "$1" >/dev/null; t1=$EPOCHREALTIME; plain=$(elapsed "$t0" "$t1")
    fresh "$1"; rm -f "$log"
    t0=$EPOCHREALTIME; printf y | "$binary" --log "$log" "$1" >/dev/null; t1=$EPOCHREALTIME; logged=$(elapsed "$t0" "$t1")
    t0=$EPOCHREALTIME; printf y | "$binary" --undo "$log" >/dev/null; t1=$EPOCHREALTIME; undo=$(elapsed "$t0" "$t1")
    logged_ratios+=("$(echo "($logged - $scan) / ($plain - $scan)" | bc -l)")
    undo_ratios+=("$(echo "$undo / $plain" | bc -l)")
  done
  printf '%-8s %-6s %5d renames, %d rounds: rename phase with --log / without = %.2f; undo / forward run = %.2f\n' \
    ext4 "$names" "$count" "$rounds" "$(median "${logged_ratios[@]}")" "$(median "${undo_ratios[@]}")"
}

# ONLY=record times the record's cost alone; ONLY=ntfs-3g or ONLY=exfat one
# FUSE file system alone.
only=${ONLY:-}
if [ "$only" = record ]; then
  record_cost "$work/ext4"
  exit 0
fi
if [ -z "$only" ]; then
  measure ext4 "$work/ext4"
  names=colon measure ext4 "$work/ext4"
  record_cost "$work/ext4"
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "ntfs-3g, exfat: skipped (mounting needs root)"
  exit 0
fi
if [ "$only" = exfat ]; then
  :
elif command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null; then
  fuse_section ntfs-3g "mkntfs -F -f -q" ntfs-3g "-o debug" "" colon
else
  echo "ntfs-3g: skipped (ntfs-3g not installed)"
fi
if [ "$only" = ntfs-3g ]; then
  :
elif command -v mount.exfat-fuse >/dev/null && command -v mkfs.exfat >/dev/null; then
  fuse_section exfat mkfs.exfat mount.exfat-fuse -d loop
else
  echo "exfat: skipped (exfat-fuse or exfatprogs not installed)"
fi
