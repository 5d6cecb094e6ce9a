#!/usr/bin/env bash
# Drives the bash completion as bash would and checks its candidates.
set -u
completion=$1
print_option_words=$2
passed=0
failures=0
check() {  # name, expected candidates (space-separated, sorted), words...
  local name=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _glyphmender
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: expected [$expected], got [$got]"
    failures=$((failures + 1))
  else
    echo "ok   $name"
    passed=$((passed + 1))
  fi
}

source "$completion"
registered=$(complete -p glyphmender)
if [ "$registered" != "complete -F _glyphmender glyphmender" ]; then
  echo "FAIL registration: $registered"
  failures=$((failures + 1))
else
  passed=$((passed + 1))
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/pics" "$scratch/pictures" "$scratch/pic space" "$scratch/other"
touch "$scratch/pic.txt"
cd "$scratch"

check "long options" "--full" glyphmender --fu
# Every word of the parser's table that starts with "-", and no other.
dashed=$("$print_option_words" | grep -- '^-' | sort | tr '\n' ' ' | sed 's/ $//')
check "every option word of the parser" "$dashed" glyphmender -
check "the option words as written here" "--extensions --full --help --minimal --use-replacement-char --windows -e -f -h -m -r -w" glyphmender -
check "after an option" "--minimal" glyphmender -e --min
check "not the set that --full precludes" "" glyphmender --full --min
check "not the set that -m precludes" "" glyphmender -m --fu
check "directories only" "pic space pics pictures" glyphmender pic
check "directories after options" "other" glyphmender -f -e o
check "no match" "" glyphmender zzz
mkdir "$scratch/helpers"
check "the word help beside directories" "help helpers" glyphmender hel
check "an option given is not offered again" "--full --help --minimal --windows -f -h -m -w" glyphmender -e -r -
check "not the set that --windows precludes" "--full --help --use-replacement-char -f -h -r" glyphmender -w --extensions -
check "nor --windows after -m" "" glyphmender -m --wi
check "nor its long form" "" glyphmender --extensions --ext
check "nor its short form" "" glyphmender --use-replacement-char -r

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
