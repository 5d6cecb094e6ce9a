#!/usr/bin/env bash
# End-to-end runs on the file systems glyphmender exists for: NTFS through
# FUSE (ntfs-3g) and exFAT (exfat-fuse), each mounted from a small image file
# and always unmounted afterwards. Where the machine cannot mount FUSE file
# systems, the test exits 77, which CTest reports as skipped, with the reason.
set -u
binary=$1
skip() {
  echo "SKIPPED: $*"
  exit 77
}

[ "$(id -u)" = 0 ] || skip "mounting needs root"
[ -c /dev/fuse ] || skip "this machine has no /dev/fuse"
tools_present() {
  command -v ntfs-3g && command -v mkntfs && command -v mount.exfat-fuse && command -v mkfs.exfat
} >/dev/null
if ! tools_present && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  packages=(ntfs-3g exfat-fuse exfatprogs)
  apt-get install -y -q --no-install-recommends "${packages[@]}" >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null 2>&1 &&
      apt-get install -y -q --no-install-recommends "${packages[@]}" >/dev/null 2>&1; }
fi
tools_present || skip "ntfs-3g, mkntfs, mount.exfat-fuse or mkfs.exfat missing and not installable"

work=$(mktemp -d)
mounts=()
loops=()
cleanup() {
  for m in "${mounts[@]}"; do
    umount "$m" 2>/dev/null || fusermount -u "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
  done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # what, command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $what"
  else
    failed=$((failed + 1))
    echo "FAIL $what"
  fi
}
same() {  # expected-file actual-file
  diff -u "$1" "$2" >&2
}
listing() {  # dir: every entry below it, sorted by bytes
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort)
}
run_yes() {  # output-file, arguments...
  local out=$1
  shift
  printf 'y\n' | "$binary" "$@" >"$out" 2>&1
}
unmount() {
  umount "$1" || return 1
  local kept=()
  for m in "${mounts[@]}"; do [ "$m" = "$1" ] || kept+=("$m"); done
  mounts=("${kept[@]}")
}

# --- NTFS, default options: reserved characters are accepted -------------
ntfs_image=$work/ntfs.img
ntfs=$work/ntfs
mkdir -p "$ntfs"
truncate -s 64M "$ntfs_image"
mkntfs -F -f -q "$ntfs_image" >/dev/null 2>&1 || skip "mkntfs failed"
if ! error=$(ntfs-3g "$ntfs_image" "$ntfs" 2>&1); then
  skip "cannot mount an NTFS image through FUSE here: $error"
fi
mounts+=("$ntfs")

for name in 'a<b' 'c>d' 'e:f' 'g"h' 'i\j' 'k|l' 'm?n' 'o*p' 't.jpg:large' \
  'u.jpg_large.jpg' 'v.jpeg.jpg' 'a.jpg:large' '.h:idden'; do
  printf '%s' "$name" >"$ntfs/$name"
done
printf 'original' >"$ntfs/a.jpg"
mkdir -p "$ntfs/n:1/m?2"
printf 'inner' >"$ntfs/n:1/m?2/ok.png"

run_yes "$work/ntfs-run1" -f -e "$ntfs"
check "NTFS: first run ends with status 0" [ $? -eq 0 ]
check "NTFS: the clash with a.jpg is refused" \
  grep -q 'Rename failed: Os { code: 17, kind: AlreadyExists, message: "File exists" }' \
  "$work/ntfs-run1"
run_yes "$work/ntfs-run2" -f -e "$ntfs"
check "NTFS: second run ends with status 0" [ $? -eq 0 ]

unmount "$ntfs"
ntfs-3g -o windows_names "$ntfs_image" "$ntfs" && mounts+=("$ntfs")
cat >"$work/ntfs-expected" <<'NAMES'
./.hːidden
./a.jpg
./a.jpg:large
./a﹤b
./c﹥d
./eːf
./g“h
./i∖j
./k⼁l
./m﹖n
./nː1
./nː1/m﹖2
./nː1/m﹖2/ok.png
./o﹡p
./t.jpg
./u.jpg
./v.jpg
NAMES
listing "$ntfs" >"$work/ntfs-actual"
check "NTFS (windows_names): names are those the rules predict" \
  same "$work/ntfs-expected" "$work/ntfs-actual"
reachable=1
while IFS= read -r entry; do
  stat -- "$ntfs/$entry" >/dev/null 2>&1 || { echo "unreachable: $entry" >&2; reachable=0; }
done <"$work/ntfs-actual"
check "NTFS (windows_names): every entry is reachable" [ $reachable -eq 1 ]
check "NTFS: the file that would have been overwritten keeps its content" \
  [ "$(cat "$ntfs/a.jpg")" = original ]
check "NTFS: a renamed file keeps its content" [ "$(cat "$ntfs/eːf")" = 'e:f' ]
check "NTFS: the nested file survives both renames" [ "$(cat "$ntfs/nː1/m﹖2/ok.png")" = inner ]

# --- Copy onto a strict NTFS mount (windows_names) -----------------------
tree=$work/tree
mkdir -p "$tree/trip: day 1/best?" "$tree/raw"
for name in 'x<y.png' 'p|q.jpg' 'cat.jpg:large' 'why?.png' 'say "hi".png' 'star*.jpg'; do
  printf '%s' "$name" >"$tree/raw/$name"
done
printf 'deep' >"$tree/trip: day 1/best?/one.jpg_large"
cp -a "$tree" "$ntfs/before" 2>"$work/cp-before.err"
cp_before=$?
check "strict NTFS refuses the tree before renaming (so this test can fail)" \
  [ $cp_before -ne 0 ]
check "strict NTFS names the refused entries" grep -q 'Invalid argument' "$work/cp-before.err"
# Three levels need renaming, one more each run; the fourth finds nothing.
for run in 1 2 3 4; do
  run_yes "$work/tree-run$run" -f -e "$tree"
done
check "three runs rename the three nested levels" grep -q '^Nothing to do.$' "$work/tree-run4"
cp -a "$tree" "$ntfs/after" 2>"$work/cp-after.err"
check "strict NTFS accepts the renamed tree" [ $? -eq 0 ]
listing "$tree" >"$work/tree-listing"
listing "$ntfs/after" >"$work/copy-listing"
check "the copy holds every entry of the renamed tree" same "$work/tree-listing" "$work/copy-listing"

# --- exFAT: refuses reserved characters; case-insensitive ------------------
exfat_image=$work/exfat.img
exfat=$work/exfat
mkdir -p "$exfat"
truncate -s 64M "$exfat_image"
mkfs.exfat "$exfat_image" >/dev/null 2>&1 || skip "mkfs.exfat failed"
loop=$(losetup -f --show "$exfat_image" 2>&1) || skip "no loop device for the exFAT image: $loop"
loops+=("$loop")
if ! error=$(mount.exfat-fuse "$loop" "$exfat" 2>&1); then
  skip "cannot mount an exFAT image through FUSE here: $error"
fi
mounts+=("$exfat")

printf 'upper' >"$exfat/A.jpg_large"
printf 'lower' >"$exfat/a.jpg"
printf 'p' >"$exfat/p.jpg_large"
printf 'q' >"$exfat/q.jpeg.jpg"
printf 'h' >"$exfat/hːomoglyph﹖.png"
mkdir -p "$exfat/d.jpg_large"
printf 'x' >"$exfat/d.jpg_large/x.jpg.jpg"
run_yes "$work/exfat-run1" "$exfat"
check "exFAT: first run ends with status 0" [ $? -eq 0 ]
check "exFAT: the case-only clash A.jpg / a.jpg is refused and reported" \
  grep -q 'Rename failed: Os { code: 17, kind: AlreadyExists' "$work/exfat-run1"
run_yes "$work/exfat-run2" "$exfat"
cat >"$work/exfat-expected" <<'NAMES'
./A.jpg_large
./a.jpg
./d.jpg
./d.jpg/x.jpg
./hːomoglyph﹖.png
./p.jpg
./q.jpg
NAMES
listing "$exfat" >"$work/exfat-actual"
check "exFAT: names are those the rules predict" same "$work/exfat-expected" "$work/exfat-actual"
check "exFAT: both files of the clash survive" \
  [ "$(cat "$exfat/A.jpg_large")/$(cat "$exfat/a.jpg")" = upper/lower ]
check "exFAT: renamed files keep their content" \
  [ "$(cat "$exfat/p.jpg")$(cat "$exfat/q.jpg")$(cat "$exfat/d.jpg/x.jpg")" = pqx ]

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
