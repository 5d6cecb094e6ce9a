#!/usr/bin/env bash
# Where FUSE refuses the atomic no-replace rename, a claim takes the new name
# in several steps. This test races those steps with another program (the C
# racer, acting the instant a new name appears) and kills runs inside them,
# on ntfs-3g and exfat-fuse mounts made from image files:
#   - each row of another program's steps leaves no more harm than some
#     serial order of its steps and one atomic rename would (closed rows: no
#     harm at all), but inside the one-call windows README names, which
#     must stay far below the same racer's harm to the claims' bare steps,
#     measured beside them in the same run;
#   - a run or an undo killed at any system call, or at a random instant,
#     leaves a tree that the next one finishes, losing nothing (but a
#     placeholder killed before its mark, which stays refused) and leaving
#     nothing else; and a frozen FUSE daemon holds no run elsewhere.
# CI runs it with few pairs; bench/claim_windows.sh runs it again and again
# with many, on idle and loaded cores, for the figures README gives.
# Root only; exits 77 (skipped) where FUSE mounts are not possible.
#   claim_race_test.sh BINARY RACER BARE_CLAIMS
# RACE_COUNT (200) pairs per racing run, HELD_COUNT (30) per held run,
# WINDOW_PERCENT (20) the guard on a held window row, KILL_ROUNDS (10) runs
# killed at random; PARTS ("races kills") chooses the parts to run, ONLY
# ("fs mode") one row. A run still going after RUN_LIMIT (240) seconds fails
# the test, saying where it waits.
set -u
trap '' PIPE  # an answer written after the run ended must not end the test
binary=$1
racer=$2
bare=$3
here=$(dirname "$0")
# shellcheck source=fuse_mounts.sh
source "$here/fuse_mounts.sh"
# shellcheck source=../support/checks.sh
source "$here/../support/checks.sh"
require_fuse_mounts
command -v strace >/dev/null || skip "strace missing (tools/dev test installs it)"
natural=${RACE_COUNT:-200}
held=${HELD_COUNT:-30}
# A held run is stopped wherever the racer finds it, now and then inside a
# one-call window; this many in a hundred fail the test.
window_percent=${WINDOW_PERCENT:-20}
kill_rounds=${KILL_ROUNDS:-10}

new_ntfs "$work/ntfs"
new_exfat "$work/exfat"
# The journal of placeholder claims goes below HOME.
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_STATE_HOME

# Pair K's names on each file system (exFAT takes no ":").
names() {  # fs -> old_fmt, new_fmt
  if [ "$1" = ntfs ]; then
    old_fmt='c:%d' new_fmt='cː%d'
  else
    old_fmt='c%d.jpg_large' new_fmt='c%d.jpg'
  fi
}

# A process's state, kernel wait channel and system call, for a stuck run.
where_waits() {  # pid
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  echo "pid $1, state ${state:-gone}, waiting in $(cat "/proc/$1/wchan" 2>/dev/null)," \
    "system call $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null)"
}
run_limit=${RUN_LIMIT:-240}

# Runs the binary on `dir` and calls `action` once the prompt is out, then
# answers yes. Sets run_pid while the action runs, and status after.
run_with() {  # dir, out, action, [binary options...]
  local dir=$1 out=$2 action=$3 fifo=$work/answer
  shift 3
  rm -f "$fifo" && mkfifo "$fifo"
  "$@" "$binary" "$dir" <"$fifo" >"$out" 2>&1 &
  run_pid=$!
  exec 3>"$fifo"
  local tries=0
  until grep -q '(Y/n/Yes/no)' "$out" 2>/dev/null || ! kill -0 "$run_pid" 2>/dev/null ||
    [ $tries -ge 1200 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  "$action"
  printf 'y\n' >&3 2>/dev/null
  exec 3>&-
  # A run still going after run_limit seconds is stuck: say where it and the
  # racer wait, and end it, so that the test fails with that instead of
  # running into its timeout.
  rm -f "$work/stuck"
  (
    for ((i = 0; i < run_limit * 10; i++)); do
      kill -0 "$run_pid" 2>/dev/null || exit 0
      sleep 0.1
    done
    {
      echo "stuck: $(where_waits "$run_pid")"
      [ -n "${racer_pid:-}" ] && echo "       racer: $(where_waits "$racer_pid")"
    } >"$work/stuck"
    kill -CONT "$run_pid" 2>/dev/null
    kill -KILL "$run_pid" 2>/dev/null
  ) &
  local watchdog=$!
  wait "$run_pid" 2>/dev/null
  status=$?
  wait "$watchdog" 2>/dev/null
  if [ -s "$work/stuck" ]; then
    sed 's/^/     /' "$work/stuck"
    check "a run on $dir ends within $run_limit s" false
  fi
}

# --- Another program inside the claims -------------------------------------

# The racer logs each pair where its step took effect; harm is counted from
# that and the tree afterwards, by what the racer did:
#   delete-old     the file is gone under both names
#   save-old       the racer's new save is not at the old name
#   *-new          the racer's write is not at the new name
#   drop-caches    an empty placeholder is left at the new name
#   replace-dir, make-next-dir
#                  the racer's own new directory was replaced by ours
# and in `lost` the directories found under neither name (none may be).
race() {  # fs, mode, count, held|natural|control
  local fs=$1 mode=$2 count=$3 how=$4 dir=$work/$1/race k started=$SECONDS
  names "$fs"
  rm -rf "$dir" && mkdir -p "$dir"
  for ((k = 0; k < count; k++)); do
    if [ "$mode" = replace-dir ] || [ "$mode" = make-next-dir ]; then
      mkdir "$dir/$(printf "$old_fmt" $k)" && printf 'inside' >"$dir/$(printf "$old_fmt" $k)/inside"
    else
      printf 'mine %d' $k >"$dir/$(printf "$old_fmt" $k)"
    fi
  done
  local log=$work/race.log ready=$work/racer.ready racer_pid
  start_racer() {
    : >"$ready"
    local pid_argument=()
    [ "$how" = held ] && pid_argument=("$run_pid")
    "$racer" "$mode" "$dir" "$old_fmt" "$new_fmt" "$count" "$log" "${pid_argument[@]}" >"$ready" &
    racer_pid=$!
    until grep -q ready "$ready" 2>/dev/null || ! kill -0 "$racer_pid" 2>/dev/null; do
      sleep 0.01
    done
    grep -q ready "$ready" || check "the racer starts on $dir" false
  }
  rm -f "$work/race.out"
  if [ "$how" = control ]; then
    # The same racer against the claims' steps without their checks.
    local kind=placeholder
    [ "$fs" = ntfs ] && kind=link
    [[ $mode == *dir ]] && kind=rename
    start_racer
    "$bare" "$kind" "$dir" "$old_fmt" "$new_fmt" "$count"
    : >"$work/race.out"
  else
    run_with "$dir" "$work/race.out" start_racer
  fi
  sleep 0.2
  kill "$racer_pid" 2>/dev/null
  wait "$racer_pid" 2>/dev/null
  harm=0 lost=0
  acted=$(grep -c . "$log")
  refused=$(grep -c 'Rename failed' "$work/race.out")
  for ((k = 0; k < count; k++)); do
    local old=$dir/$(printf "$old_fmt" $k) new=$dir/$(printf "$new_fmt" $k) logged=0
    grep -qx "$k" "$log" && logged=1
    case $mode in
      delete-old) [ -e "$old" ] || [ -e "$new" ] || harm=$((harm + 1)) ;;
      save-old) [ $logged = 0 ] || [ "$(cat "$old" 2>/dev/null)" = "saved $k" ] || harm=$((harm + 1)) ;;
      *-new) [ $logged = 0 ] || [ "$(cat "$new" 2>/dev/null)" = "theirs $k" ] || harm=$((harm + 1)) ;;
      drop-caches) [ -f "$new" ] && [ ! -s "$new" ] && harm=$((harm + 1)) ;;
      replace-dir | make-next-dir)
        [ $logged = 1 ] && [ -e "$new/inside" ] && harm=$((harm + 1))
        [ -e "$old/inside" ] || [ -e "$new/inside" ] || lost=$((lost + 1))
        ;;
    esac
  done
  leftovers=$(find "$dir" -name '.fuse_hidden*' | wc -l)
  echo "     ($fs $mode, $how: $count pairs, the racer acted on $acted, renames refused $refused, harmed $harm; $((SECONDS - started)) s)"
}

# Each row: fs, racer mode, and whether a one-call window remains there.
# Closed rows must show no harm at all. A window row is measured beside a
# control, the same racer against the claims' steps without their checks
# (bare_claims), in the same run: how often the racer lands inside a claim
# depends on the machine (two busy cores or fifteen idle ones, the kernel's
# FUSE timing), and the control says it for this one. Such a row fails
# when the claim is harmed in more than a quarter of the pairs its control
# is harmed in, and one in a hundred (a fault, not the machine), and a held
# run (stopped while the racer acts) in more than window_percent of its
# pairs. What remains is the instant after the last look: a file put in
# the placeholder's place, or a save renamed over it, right then is
# replaced; a program that opens it during the rename waits for the lease
# and finds it replaced. A directory is renamed straight after a check
# that its new name is free, with nothing at the name in between for
# another program to replace; an empty directory made at the name right
# after that check is renamed over: only a program that knows the plan can
# aim at that instant, and make-next-dir does, right after the pair before.
# No entry may be lost in any row.
rows=(
  "ntfs delete-old closed"
  "ntfs save-old window"
  "ntfs replace-dir closed"
  "ntfs make-next-dir window"
  "exfat write-new window"
  "exfat truncate-new window"
  "exfat recreate-new window"
  "exfat save-new window"
  "exfat quick-save-new window"
  "exfat drop-caches closed"
  "exfat replace-dir closed"
  "exfat make-next-dir window"
)
"$racer" probe-lease "$work/exfat" ||
  echo "     (no write leases on this machine: a program that opens a placeholder is seen only once it writes)"
[[ ${PARTS:-races kills} == *races* ]] || rows=()
# ONLY="fs mode" keeps the rows of that file system and racer alone.
if [ -n "${ONLY:-}" ]; then
  kept=()
  for row in "${rows[@]}"; do [[ $row == "$ONLY "* ]] && kept+=("$row"); done
  rows=("${kept[@]}")
fi
for row in "${rows[@]}"; do
  read -r fs mode window <<<"$row"
  control=0
  hows=(natural held)
  [ "$window" = window ] && hows=(control natural held)
  for how in "${hows[@]}"; do
    count=$natural
    [ $how = held ] && count=$held
    race "$fs" "$mode" "$count" "$how"
    if [ $how = control ]; then
      control=$harm
      continue
    fi
    case $window/$how in
      closed/*) check "$fs, another program's $mode ($how): no harm" [ "$harm" -eq 0 ] ;;
      window/natural)
        check "$fs, another program's $mode ($how): harm $harm, well below the control's $control" \
          [ $((harm * 4)) -le $((control + count * 4 / 100)) ]
        ;;
      window/held)
        check "$fs, another program's $mode ($how): harm only inside the one-call window" \
          [ $((harm * 100)) -le $((count * window_percent)) ]
        ;;
    esac
    [[ $mode == *dir ]] && check "$fs, $mode ($how): every directory kept under one of its names" [ "$lost" -eq 0 ]
    check "$fs, $mode ($how): no .fuse_hidden name left" [ "$leftovers" -eq 0 ]
  done
done

# --- Runs killed inside a claim ---------------------------------------------

# Three pairs: two files and a directory with a file inside.
kill_tree() {  # fs, dir
  rm -rf "$2" && mkdir -p "$2"
  if [ "$1" = ntfs ]; then
    kill_old=(a:1 b:2 d:3) kill_new=(aː1 bː2 dː3)
  else
    kill_old=(a1.jpg_large b2.jpg_large d3.jpg_large) kill_new=(a1.jpg b2.jpg d3.jpg)
  fi
  printf A >"$2/${kill_old[0]}"
  printf B >"$2/${kill_old[1]}"
  mkdir "$2/${kill_old[2]}" && printf D >"$2/${kill_old[2]}/inside"
}

# After a killed run and one more: every entry is there once, renamed, and
# nothing else is. Counts in `stuck` the pairs left unrenamed with an empty
# name beside them (what a placeholder nobody knows would look like).
finished_tree() {  # dir
  local i old new content ok=1 expected=(A B D) inside=("" "" /inside)
  stuck=0
  for i in 0 1 2; do
    old=$1/${kill_old[i]} new=$1/${kill_new[i]}
    if [ -e "$old" ]; then content=$(cat "$old${inside[i]}" 2>/dev/null); else content=$(cat "$new${inside[i]}" 2>/dev/null); fi
    [ "$content" = "${expected[i]}" ] || { echo "lost: ${kill_old[i]}" >&2; ok=0; }
    if [ -e "$old" ]; then
      if { [ -d "$new" ] && [ -z "$(ls -A "$new")" ]; } || { [ -f "$new" ] && [ ! -s "$new" ]; }; then
        stuck=$((stuck + 1))
      else
        echo "not renamed: ${kill_old[i]}" >&2
        ok=0
      fi
    fi
  done
  [ "$(ls -A "$1" | wc -l)" -eq $((3 + stuck)) ] || { echo "extra names: $(ls -A "$1" | tr '\n' ' ')" >&2; ok=0; }
  [ $ok = 1 ]
}

# The calls of a traced run (strace's log) at which a kill leaves a
# placeholder without its mark: those after the exclusive open that made
# it, up to and with the call that gives it the mark (its note stands
# before). An empty file left there is a stranger's to the next run, which
# refuses that pair.
unnoted_calls() {  # log
  awk -v calls="$calls" '
    BEGIN { split(calls, list, ","); for (i in list) traced[list[i]] = 1 }
    {
      line = $0; sub(/^[0-9]+ +/, "", line); name = line; sub(/\(.*/, "", name)
      if (!(name in traced)) next
      n = ++count[name]
      if (open) print name "#" n
      if (name == "openat" && line ~ /O_WRONLY\|O_CREAT\|O_EXCL/ && line !~ /= -1/) open = 1
      if (name == "utimensat") open = 0
    }' "$1" | tr '\n' ' '
}

calls=linkat,unlinkat,renameat,renameat2,openat,mkdirat,fcntl,inotify_add_watch,statx,pwrite64,utimensat
nothing() { :; }
kill_fs=(ntfs exfat)
[[ ${PARTS:-races kills} == *kills* ]] || kill_fs=()
for fs in "${kill_fs[@]}"; do
  dir=$work/$fs/killed
  kill_tree $fs "$dir"
  # How often each call comes in a whole run.
  run_with "$dir" "$work/kill.out" nothing strace -f -qq -o "$work/calls.log" -e trace=$calls
  declare -A times=()
  for call in ${calls//,/ }; do times[$call]=$(grep -cE "^([0-9]+ +)?$call\(" "$work/calls.log"); done
  unnoted=" $(unnoted_calls "$work/calls.log")"
  killed_ok=1
  stuck_total=0
  stuck_where=""
  for call in ${calls//,/ }; do
    for ((n = 1; n <= ${times[$call]}; n++)); do
      kill_tree $fs "$dir"
      # The killed run's own log says whether its kill came between the
      # placeholder's open and its mark: how many calls of a name come
      # before the claim (a lease tried again, a journal listed) varies
      # from run to run.
      run_with "$dir" "$work/kill.out" nothing strace -f -qq -o "$work/killed.log" \
        -e trace=$calls -e inject="$call:signal=KILL:when=$n"
      killed_unnoted=" $(unnoted_calls "$work/killed.log")"
      printf 'y\n' | "$binary" "$dir" >"$work/again.out" 2>&1
      if ! finished_tree "$dir" || { [ "$stuck" -ne 0 ] && [[ $killed_unnoted != *" $call#$n "* ]]; }; then
        echo "     killed at $call #$n: $(ls -A "$dir" | tr '\n' ' ')"
        # What the killed run did last and what the next one said, so that
        # a failure seen once on a busy machine tells its own story.
        echo "     the killed run's last calls:"
        tail -n 4 "$work/killed.log" | sed 's/^/       /'
        echo "     the next run said:"
        sed 's/^/       /' "$work/again.out"
        echo "     the entries (size, modification time) and the journals left:"
        (cd "$dir" && stat -c '       %n %s %.9Y' -- *)
        for journal in "$HOME/.local/state/glyphmender"/*; do
          [ -f "$journal" ] && echo "       ${journal##*/}: $(tr '\0\n' '|/' <"$journal")"
        done
        killed_ok=0
      fi
      [ "$stuck" -eq 0 ] || stuck_where+=" $call#$n"

    done
  done
  check "$fs: a run killed at any claim call is finished by the next run but before a placeholder's mark, nothing lost" [ $killed_ok = 1 ]
  echo "     ($fs: killed at each of $(( $(IFS=+; echo "${times[*]}") )) calls; an empty name stayed beside the old one at:${stuck_where:- none} (allowed at:${unnoted% })"

  # Killed at random instants of the renames, with more pairs.
  random_ok=1
  stuck_total=0
  amid=0
  for ((round = 0; round < kill_rounds; round++)); do
    rm -rf "$dir" && mkdir -p "$dir"
    names $fs
    for ((k = 0; k < 200; k++)); do printf 'mine %d' $k >"$dir/$(printf "$old_fmt" $k)"; done
    # Once the first progress reports are out, at a random instant after.
    kill_later() {
      (
        until grep -q Cleaning "$work/kill.out" 2>/dev/null; do sleep 0.002; done
        sleep "$(printf '0.%03d' $((RANDOM % 40)))"
        kill -KILL "$run_pid" 2>/dev/null
      ) &
    }
    run_with "$dir" "$work/kill.out" kill_later
    wait
    grep -q Cleaning "$work/kill.out" && ! grep -q Done "$work/kill.out" && amid=$((amid + 1))
    again_status=0
    printf 'y\n' | "$binary" "$dir" >"$work/again.out" 2>&1 || again_status=$?
    # A kill between a placeholder's making and its note leaves it to the
    # user: at most one pair per killed run.
    stuck_round=0
    round_ok=1
    for ((k = 0; k < 200; k++)); do
      old=$dir/$(printf "$old_fmt" $k) new=$dir/$(printf "$new_fmt" $k)
      if [ "$(cat "$new" 2>/dev/null)" = "mine $k" ] && [ ! -e "$old" ]; then continue; fi
      if [ "$(cat "$old" 2>/dev/null)" = "mine $k" ] && [ -f "$new" ] && [ ! -s "$new" ]; then
        stuck_total=$((stuck_total + 1))
        stuck_round=$((stuck_round + 1))
        [ $stuck_round -le 1 ] || round_ok=0
        continue
      fi
      echo "     round $round, pair $k: $(ls -A "$dir" | grep -E "^c$k[.:ː]" | tr '\n' ' ')"
      round_ok=0
    done
    if [ $round_ok = 0 ]; then
      # What the killed run printed last and what the next one said, so
      # that a failure seen once on a busy machine tells its own story.
      echo "     round $round: the killed run's last lines:"
      tail -n 3 "$work/kill.out" | sed 's/^/       /'
      echo "     the next run said (status $again_status):"
      tail -n 6 "$work/again.out" | sed 's/^/       /'
      random_ok=0
    fi
    [ "$(ls -A "$dir" | wc -l)" -le $((200 + stuck_total)) ] || random_ok=0
  done
  check "$fs: runs killed at random instants lose nothing and the next run finishes them" [ $random_ok = 1 ]
  echo "     ($fs: $kill_rounds runs killed at random, $amid of them amid the renames; an empty name stayed beside the old one $stuck_total times)"

  # A run killed with its placeholder standing, marked and noted, then the
  # kernel's caches dropped: the daemon may give that file a new inode
  # number (exfat-fuse numbers files as the kernel asks for them), and the
  # next run knows it by its note and its mark all the same.
  if [ -w /proc/sys/vm/drop_caches ]; then
    kill_tree $fs "$dir"
    (printf 'y\n' | strace -f -qq -o /dev/null -e trace=inotify_add_watch \
      -e inject=inotify_add_watch:signal=KILL:when=1 "$binary" "$dir") >/dev/null 2>&1
    before=$(stat -c %i "$dir/${kill_new[0]}" 2>/dev/null)
    sync && echo 3 >/proc/sys/vm/drop_caches
    after=$(stat -c %i "$dir/${kill_new[0]}" 2>/dev/null)
    printf 'y\n' | "$binary" "$dir" >"$work/again.out" 2>&1
    finished_tree "$dir" && [ "$stuck" -eq 0 ]
    check "$fs: a placeholder the kernel forgot (inode ${before:-none} then ${after:-none}) is finished by the next run" [ $? -eq 0 ]
  else
    echo "     ($fs: /proc/sys/vm/drop_caches is not writable here: the forgotten placeholder row is skipped)"
  fi

  # An undo killed at any claim call is finished by the next undo: its
  # claims take the old names back as a run's take the new ones.
  undo_log=$work/undo.log
  renamed_tree() {  # dir: the tree of kill_tree, renamed by a recorded run
    kill_tree $fs "$1"
    rm -f "$undo_log"
    printf 'y\n' | "$binary" --log "$undo_log" "$1" >/dev/null 2>&1
  }
  renamed_tree "$dir"
  printf 'y\n' | strace -f -qq -o "$work/undo_calls.log" -e trace=$calls "$binary" --undo "$undo_log" >/dev/null 2>&1
  declare -A undo_times=()
  for call in ${calls//,/ }; do undo_times[$call]=$(grep -cE "^([0-9]+ +)?$call\(" "$work/undo_calls.log"); done
  undo_ok=1
  undo_stuck=""
  for call in linkat unlinkat renameat openat utimensat; do
    for ((n = 1; n <= ${undo_times[$call]}; n++)); do
      renamed_tree "$dir"
      (printf 'y\n' | strace -f -qq -o "$work/killed.log" -e trace=$calls \
        -e inject="$call:signal=KILL:when=$n" "$binary" --undo "$undo_log") >/dev/null 2>&1
      killed_unnoted=" $(unnoted_calls "$work/killed.log")"
      printf 'y\n' | "$binary" --undo "$undo_log" >"$work/again.out" 2>&1
      # Undone whole: the old names hold the entries, the new ones are gone
      # (but an unmarked placeholder, left at an old name by a kill between
      # its making and its mark, which stays refused).
      local_ok=1
      for i in 0 1 2; do
        old=$dir/${kill_old[i]} new=$dir/${kill_new[i]}
        if [ -e "$new" ] && [[ $killed_unnoted == *" $call#$n "* ]] &&
          { [ -f "$old" ] && [ ! -s "$old" ]; }; then
          undo_stuck+=" $call#$n"
          continue
        fi
        [ -e "$old" ] && [ ! -e "$new" ] || local_ok=0
      done
      [ "$(cat "$dir/${kill_old[0]}" 2>/dev/null)$(cat "$dir/${kill_old[1]}" 2>/dev/null)" = AB ] ||
        [ -n "$undo_stuck" ] || local_ok=0
      if [ $local_ok = 0 ]; then
        echo "     undo killed at $call #$n: $(ls -A "$dir" | tr '\n' ' ')"
        sed 's/^/       /' "$work/again.out"
        undo_ok=0
      fi
    done
  done
  check "$fs: an undo killed at any claim call is finished by the next undo, nothing lost" [ $undo_ok = 1 ]
  echo "     ($fs: undos killed at each claim call; an unmarked placeholder stayed at:${undo_stuck:- none})"
  left_journals=$(ls -A "$HOME/.local/state/glyphmender" 2>/dev/null | tr "\n" " ")
  check "$fs: no journal of a claim is left once every run has ended (left: ${left_journals:-none})" [ -z "$left_journals" ]
done

# A run killed inside an exFAT claim leaves its placeholder and its note;
# with that volume's daemon frozen, runs on another file system end all the
# same: nothing of theirs waits on a volume they do not work on.
if [[ ${PARTS:-races kills} == *kills* ]]; then
  dir=$work/exfat/killed
  kill_tree exfat "$dir"
  (printf 'y\n' | strace -f -qq -o /dev/null -e trace=inotify_add_watch \
    -e inject=inotify_add_watch:signal=KILL:when=1 "$binary" "$dir") >/dev/null 2>&1
  daemon=$(pgrep -f "mount.exfat-fuse .* $work/exfat\$" | head -n 1)
  plain=$work/plain
  mkdir -p "$plain" && printf P >"$plain/p:1"
  ended=1
  if [ -n "$daemon" ] && [ -n "$(ls -A "$HOME/.local/state/glyphmender" 2>/dev/null)" ]; then
    kill -STOP "$daemon"
    timeout 20 "$binary" -n "$work/plain/nothing" >/dev/null 2>&1 || ended=0
    printf 'y\n' | timeout 20 "$binary" "$plain" >/dev/null 2>&1 || ended=0
    kill -CONT "$daemon"
  else
    echo "     (no daemon ($daemon) or no note: $(ls -A "$HOME/.local/state/glyphmender" 2>&1))"
    ended=0
  fi
  [ -e "$plain/pː1" ] || ended=0
  check "exfat: with its daemon frozen, runs elsewhere end (and rename there)" [ $ended = 1 ]
  printf 'y\n' | "$binary" "$dir" >/dev/null 2>&1
fi

finish
