#!/usr/bin/env bash
# A directory is known by what its parent's listing says of it only where
# that is so: here, trees with file systems mounted inside them, a bind
# mount that shows one directory twice, one that makes a cycle, and a FUSE
# volume inside an ext4 tree. Each tree is renamed (or listed) by one run,
# and every entry must be renamed once, in its own directory, and the walk
# must end. Where the machine cannot mount, the test exits 77 and says why.
set -u
binary=$1
# shellcheck source=fuse_mounts.sh
source "$(dirname "$0")/fuse_mounts.sh"
require_fuse_mounts
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_STATE_HOME
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

run_yes() {  # output, arguments...
  local out=$1
  shift
  printf 'y\n' | timeout 60 "$binary" "$@" >"$out" 2>&1
}
renamed() {  # output: the run renamed and no rename failed
  ! grep -q 'Rename failed' "$1" && grep -q '^Done\.$' "$1"
}
mounted() {  # mount arguments...: mounts, or skips the test
  local error
  error=$(mount "$@" 2>&1) || skip "cannot mount here ($*): $error"
  mounts=("${@: -1}" "${mounts[@]}")
}

# tmpfs mounted in a tree: its entry in the parent's listing names the
# directory it covers, not its own root, whose files are renamed there.
tree=$work/tmpfs
mkdir -p "$tree/m" "$tree/plain"
mounted -t tmpfs tmpfs "$tree/m"
mkdir -p "$tree/m/sub"
printf m >"$tree/m/x:1"
printf s >"$tree/m/sub/y:2"
printf p >"$tree/plain/z:3"
run_yes "$work/tmpfs.out" "$tree"
check "tmpfs inside the tree: every pair renamed" renamed "$work/tmpfs.out"
check "... in the mounted volume too" \
  [ "$(cat "$tree/m/xː1")$(cat "$tree/m/sub/yː2")$(cat "$tree/plain/zː3")" = msp ]

# One directory bound at a second place: walked once, by the first path.
tree=$work/twice
mkdir -p "$tree/a" "$tree/b"
printf a >"$tree/a/f:1"
mounted --bind "$tree/a" "$tree/b"
timeout 60 "$binary" -n "$tree" >"$work/twice.out" 2>&1
check "a directory bound twice is listed once" \
  [ "$(grep -c 'f:1" →$' "$work/twice.out")" -eq 1 ]
check "... by the path that reaches it first" grep -q "a/f:1\" →$" "$work/twice.out"

# A tree bound inside itself: the walk sees the cycle and ends.
tree=$work/cycle
mkdir -p "$tree/c/d"
printf c >"$tree/c/g:1"
mounted --bind "$tree" "$tree/c/d"
timeout 60 "$binary" -n "$tree" >"$work/cycle.out" 2>&1
status=$?
check "a tree bound inside itself: the walk ends" [ $status -ne 124 ]
check "... each entry listed once" [ "$(grep -c 'g:1" →$' "$work/cycle.out")" -eq 1 ]
check "... and the cycle named" grep -q 'Too many levels of symbolic links' "$work/cycle.out"

# An exFAT volume (FUSE) mounted in an ext4 tree: its own names are asked
# of the daemon, whose listing numbers need not be its inodes.
tree=$work/fuse
mkdir -p "$tree"
new_exfat "$tree/ex"
mkdir -p "$tree/ex/in" "$tree/outer"
printf e >"$tree/ex/in/e.jpg_large"
printf o >"$tree/outer/o.jpg_large"
run_yes "$work/fuse.out" "$tree"
check "exFAT inside the tree: every pair renamed" renamed "$work/fuse.out"
check "... on the volume and beside it" \
  [ "$(cat "$tree/ex/in/e.jpg")$(cat "$tree/outer/o.jpg")" = eo ]

finish
