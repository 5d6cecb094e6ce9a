#!/usr/bin/env bash
# End-to-end runs on the file systems glyphmender exists for: NTFS through
# FUSE (ntfs-3g) and exFAT (exfat-fuse), each mounted from a small image file
# and always unmounted afterwards. Where the machine cannot mount FUSE file
# systems, the test exits 77, which CTest reports as skipped, with the reason.
set -u
binary=$1
# shellcheck source=fuse_mounts.sh
source "$(dirname "$0")/fuse_mounts.sh"
require_fuse_mounts
# Anything the runs keep (the journal of placeholder claims) goes below HOME.
export HOME=$work/home
unset XDG_STATE_HOME

# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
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
# Runs the binary on a mount and, once the prompt is out, calls the
# function named $2 before answering yes.
run_acting_at_prompt() {  # output-file, function, arguments...
  local out=$1 action=$2
  shift 2
  local fifo=$work/answer.fifo
  rm -f "$fifo" && mkfifo "$fifo"
  "$binary" "$@" <"$fifo" >"$out" 2>&1 &
  local pid=$!
  exec 3>"$fifo"
  local tries=0
  until grep -q '(Y/n/Yes/no)' "$out" 2>/dev/null || [ $tries -ge 600 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  "$action"
  printf 'y\n' >&3
  exec 3>&-
  wait "$pid"
}
# The names the concurrent checks use on a mount: printf formats of the
# source and of the name glyphmender gives it (exFAT takes no ":").
src_fmt='c:%s'
dst_fmt='cː%s'
src() { printf "$src_fmt" "$1"; }
dst() { printf "$dst_fmt" "$1"; }
# Races the renames of the sources N < count in dir: waits until source N-1
# has been renamed (so glyphmender is at N), then creates target N
# exclusively with "theirs", and logs the targets it managed to create. A
# target lost to glyphmender means it is ahead: the creator skips ahead too.
race_sources=()
race_targets=()
race_creator() {  # count, dir, log
  local n=1 spin
  set -o noclobber
  while ((n < $1)); do
    for ((spin = 0; spin < 5000; spin++)); do [ -e "${race_sources[n - 1]}" ] || break; done
    if { printf theirs >"${race_targets[n]}"; } 2>/dev/null; then
      printf '%s\n' "${race_targets[n]##*/}" >>"$3"
      n=$((n + 1))
    else
      n=$((n + 8))
    fi
  done
}
# After a race: each file the creator made still holds its content, every
# source is either renamed or still there, and no placeholder (an empty
# file) is left behind.
race_kept_everything() {  # count, dir, log
  local n ok=1 theirs
  theirs=$(grep -c . "$3" 2>/dev/null || true)
  for ((n = 0; n < $1; n++)); do
    if grep -qxF "$(dst $n)" "$3" 2>/dev/null; then
      [ "$(cat "$2/$(dst $n)")" = theirs ] || { echo "replaced: $(dst $n)" >&2; ok=0; }
      [ "$(cat "$2/$(src $n)")" = mine ] || { echo "lost: $(src $n)" >&2; ok=0; }
    else
      [ "$(cat "$2/$(dst $n)")" = mine ] || { echo "wrong: $(dst $n)" >&2; ok=0; }
    fi
  done
  [ -z "$(find "$2" -type f -empty)" ] || { echo "placeholder left" >&2; ok=0; }
  [ "$(find "$2" -type f | wc -l)" -eq $(($1 + theirs)) ] || { echo "count" >&2; ok=0; }
  [ $ok -eq 1 ]
}
# The safety checks every FUSE mount gets: a target made at the prompt is
# refused, a failed pair leaves nothing behind, and a creator racing the
# renames never loses its file.
concurrent_checks() {  # label, mount
  local label=$1 dir=$2/concurrent n
  mkdir -p "$dir"
  printf mine >"$dir/$(src 1)"
  printf mine >"$dir/$(src 2)"
  make_target() {
    printf theirs >"$dir/$(dst 1)"
    rm "$dir/$(src 2)"
  }
  run_acting_at_prompt "$work/$label-prompt" make_target "$dir"
  check "$label: a target made at the prompt is refused" \
    grep -q 'Rename failed: Os { code: 17, kind: AlreadyExists' "$work/$label-prompt"
  check "$label: ... and keeps its content, beside the source" \
    [ "$(cat "$dir/$(dst 1)")/$(cat "$dir/$(src 1)")" = theirs/mine ]
  check "$label: failed pairs leave no placeholder" \
    [ "$(ls "$dir" | LC_ALL=C sort | tr '\n' /)" = "$( (src 1; echo; dst 1; echo) | LC_ALL=C sort | tr '\n' /)" ]
  rm -rf "$dir" && mkdir -p "$dir"
  for ((n = 0; n < 1000; n++)); do
    printf -v 'race_sources[n]' "$dir/$src_fmt" $n
    printf -v 'race_targets[n]' "$dir/$dst_fmt" $n
    printf mine >"${race_sources[n]}"
  done
  : >"$work/$label-race.log"
  start_race() { race_creator 1000 "$dir" "$work/$label-race.log" & }
  run_acting_at_prompt "$work/$label-race" start_race "$dir"
  wait
  check "$label: a creator racing the renames never has its file replaced" \
    race_kept_everything 1000 "$dir" "$work/$label-race.log"
  echo "     ($label: the creator won $(grep -c . "$work/$label-race.log") of 1000 names)"
  rm -rf "$dir"
}
# --- NTFS, default options: reserved characters are accepted -------------
ntfs=$work/ntfs
new_ntfs "$ntfs"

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

concurrent_checks NTFS "$ntfs"

remount "$ntfs" -o windows_names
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
exfat=$work/exfat
new_exfat "$exfat"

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

src_fmt='c%s.jpg_large'
dst_fmt='c%s.jpg'
concurrent_checks exFAT "$exfat"

# --- The Windows set: one run, and nothing is refused but what it names ----
# A hostile tree (every reason a Windows file system refuses a name, nested
# three deep, twins of every kind, names too long once mended or numbered),
# renamed by ONE -w run, then copied with cp -a onto the strict NTFS mount
# and onto exFAT: whatever does not arrive intact is an entry that run named
# in a "Still refused by Windows" line, and a second run plans nothing.
# 272 bytes, 92 UTF-16 units: more than ext4 holds, well within NTFS's 255
# units, the limit ntfs-3g's names have whatever their bytes.
kana90=$(printf 'あ%.0s' {1..90})
hostile_tree() {  # dir [utf-8-only] [long-units]
  mkdir -p "$1/d:1/in?2/deep|3" "$1/CON" "$1/nul.d" "$1/d:1/sub"
  local name names=($'ctl\x01x' $'tab\tx' 'dot.' 'sp ' 'two..' 'CON.jpg' 'nul.jpg' 'LPT1.png'
    'con .txt' 'Aux' 'COM1.tar.gz' 'conin$' 'COM1' 'COM¹' 'a<b' 'q?.png' 'q﹖.png' 'star*'
    't.jpg:large' 'k.jpg' 'k.jpg:large' 'EabC12.jpg' 'EabC12.jpg:orig' 'Case.jpg' 'case.jpg'
    'X:y' 'x:Y' 'm.png?name=orig' 'fine.jpg'
    "$(printf 'x%.0s' {1..248})::.jpg"
    "$(printf 'L%.0s' {1..250}).jpg" "$(printf 'l%.0s' {1..250}).jpg"
    "$(printf 'T%.0s' {1..242})… (2).jpg" "$(printf 't%.0s' {1..242})… (2).jpg"
    "$(printf 'U%.0s' {1..244}) (2).jpg" "$(printf 'u%.0s' {1..244}) (2).jpg")
  # NTFS holds only names that are UTF-8 (and here no FIFO).
  [ -n "${2:-}" ] || names+=($'\xff.png')
  [ -n "${2:-}" ] || mkfifo "$1/pipe"
  # A FUSE source takes names of more bytes than ext4: ones near 255 UTF-16
  # units, twins whose copy name would pass it.
  if [ -n "${3:-}" ]; then
    names+=("$(printf 'é%.0s' {1..150}).jpg" "$(printf 'é%.0s' {1..251}).jpg"
      "$(printf 'É%.0s' {1..251}).jpg" "$kana90:x")
  fi
  for name in "${names[@]}"; do
    printf '%s' "$name" >"$1/$name"
  done
  printf 'inner' >"$1/d:1/in?2/deep|3/f:x"
  printf 'A' >"$1/d:1/sub/A.png"
  printf 'a' >"$1/d:1/sub/a.png"
  printf 'dev' >"$1/CON/in.jpg"
  ln -s fine.jpg "$1/link:x"
}
windows_run() {  # dir, output: one -w run, answered yes; the entries its report names
  printf 'y\n' | "$binary" -w "$1" >"$2" 2>&1
  grep '^Still refused by Windows: ' "$2" |
    sed -e 's/^Still refused by Windows: "//' -e 's/" (.*$//' -e "s|^$1/||" >"$work/windows-named"
}
# Every entry of `source` that `copy` lacks or holds with other content is a
# named entry, or inside one.
arrived_or_named() {  # source, copy
  local ok=1 entry named
  while IFS= read -r -d '' entry; do
    entry=${entry#./}
    if [ -L "$1/$entry" ]; then [ -L "$2/$entry" ] && continue
    elif [ -f "$1/$entry" ]; then cmp -s "$1/$entry" "$2/$entry" && continue
    else [ -d "$2/$entry" ] && continue; fi
    named=0
    while IFS= read -r line; do
      case $entry in "$line" | "$line"/*) named=1 ;; esac
    done <"$work/windows-named"
    # Names that are not UTF-8 are named with their bytes escaped.
    [[ $entry == *$'\xff'* ]] && grep -q '\\xFF' "$work/windows-named" && named=1
    [ $named = 1 ] || { echo "refused or merged but not named: $entry" >&2; ok=0; }
  done < <(cd "$1" && find . -mindepth 1 -print0)
  [ $ok = 1 ]
}
reasons() {  # output: the reasons its report lines give, sorted, one each
  grep '^Still refused by Windows: ' "$1" | sed 's/^.*" (//' | LC_ALL=C sort -u | tr '\n' '|'
}
hostile=$work/hostile
hostile_tree "$hostile"
cp -a "$hostile" "$ntfs/hostile-before" 2>/dev/null
check "strict NTFS refuses the hostile tree before the run (so this test can fail)" [ $? -ne 0 ]
windows_run "$hostile" "$work/windows-run1"
no_failure() { ! grep -q 'Rename failed' "$1"; }
check "-w: one run renames every nested level" no_failure "$work/windows-run1"
check "-w: the report names only what no rename mends" \
  [ "$(reasons "$work/windows-run1")" = "a FIFO, which exFAT cannot hold)|a symbolic link, which exFAT cannot hold)|not valid UTF-8)|" ]
cp -a "$hostile" "$ntfs/hostile" 2>"$work/cp-hostile.err"
check "strict NTFS takes every entry of the renamed tree but the named ones" \
  arrived_or_named "$hostile" "$ntfs/hostile"
cp -a "$hostile" "$exfat/hostile" 2>"$work/cp-hostile-exfat.err"
check "exFAT takes every entry of the renamed tree but the named ones, and merges none" \
  arrived_or_named "$hostile" "$exfat/hostile"
windows_run "$hostile" "$work/windows-run2"
check "-w: a second run lists no pair" [ "$(grep -c ' →$' "$work/windows-run2")" -eq 0 ]

# The same from a source that takes longer names (a plain NTFS mount),
# renamed in place, then mounted strict and copied onto exFAT.
remount "$ntfs"
hostile_tree "$ntfs/in-place" utf-8-only long-units
windows_run "$ntfs/in-place" "$work/windows-fuse1"
check "-w on FUSE: one run renames everything" no_failure "$work/windows-fuse1"
check "-w on FUSE: a name of more bytes than 255 is mended, not cut" \
  [ -f "$ntfs/in-place/${kana90}ːx" ]
windows_run "$ntfs/in-place" "$work/windows-fuse2"
check "-w on FUSE: a second run lists no pair" [ "$(grep -c ' →$' "$work/windows-fuse2")" -eq 0 ]
remount "$ntfs" -o windows_names
reachable=1
while IFS= read -r -d '' entry; do
  stat -- "$entry" >/dev/null 2>&1 || { echo "unreachable: $entry" >&2; reachable=0; }
done < <(find "$ntfs/in-place" -mindepth 1 -print0)
check "-w in place on NTFS, mounted strict: every entry is reachable" [ $reachable -eq 1 ]
windows_run "$ntfs/in-place" "$work/windows-fuse3"
cp -a "$ntfs/in-place" "$exfat/from-ntfs" 2>"$work/cp-fuse-exfat.err"
check "exFAT takes every entry renamed on NTFS but the named ones" \
  arrived_or_named "$ntfs/in-place" "$exfat/from-ntfs"

# One run recorded with --log, then one --undo from another directory: each
# entry has its old path again, its content, and on NTFS its inode.
state() {  # dir, find format: each entry's line, then each file's checksum
  (cd "$1" && find . -mindepth 1 -printf "$2" | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum)
}
round_trip() {  # label, dir, find format
  local before renamed
  hostile_tree "$2" utf-8-only 2>/dev/null
  before=$(state "$2" "$3")
  printf 'y\n' | "$binary" -w --log "$work/$1.log" "$2" >/dev/null 2>&1
  renamed=$(state "$2" "$3")
  (cd / && printf 'y\n' | "$binary" --undo "$work/$1.log" >"$work/$1-undo.out" 2>&1)
  check "$1: the run renamed the tree" [ "$before" != "$renamed" ]
  check "$1: one undo gives every entry its old path back" [ "$before" = "$(state "$2" "$3")" ]
  check "$1: the undo refused nothing" [ "$(grep -c '^Cannot undo' "$work/$1-undo.out")" -eq 0 ]
}
remount "$ntfs"
round_trip "NTFS round trip" "$ntfs/undone" '%P %i %s\n'
round_trip "exFAT round trip" "$exfat/undone" '%P %s\n'

finish
