#!/usr/bin/env bash
# Drives the bash completion as bash would and checks its candidates.
set -u
completion=$1
print_option_words=$2
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
# Whether completing the words (the last one being completed) offers
# exactly the candidates: space-separated, sorted.
offers() {  # expected, words...
  local expected=$1 got
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _glyphmender
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$expected" ] || { echo "     expected [$expected], got [$got]"; return 1; }
}

source "$completion"
check "registered for glyphmender" [ "$(complete -p glyphmender)" = "complete -F _glyphmender glyphmender" ]

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/pics" "$scratch/pictures" "$scratch/pic space" "$scratch/other"
touch "$scratch/pic.txt"
cd "$scratch"

check "long options" offers "--full" glyphmender --fu
# Every word of the parser's table that starts with "-", and no other.
dashed=$("$print_option_words" | grep -- '^-' | sort | tr '\n' ' ' | sed 's/ $//')
check "every option word of the parser" offers "$dashed" glyphmender -
check "the option words as written here" offers "--all-extensions --dry-run --extensions --full --help --log --minimal --undo --use-replacement-char --version --windows -E -V -e -f -h -m -n -r -w" glyphmender -
check "after an option" offers "--minimal" glyphmender -e --min
check "not the set that --full precludes" offers "" glyphmender --full --min
check "not the set that -m precludes" offers "" glyphmender -m --fu
check "directories only" offers "pic space pics pictures" glyphmender pic
check "directories after options" offers "other" glyphmender -f -e o
check "no match" offers "" glyphmender zzz
mkdir "$scratch/helpers"
check "the word help beside directories" offers "help helpers" glyphmender hel
check "an option given is not offered again" offers "--all-extensions --dry-run --full --help --log --minimal --version --windows -E -V -f -h -m -n -w" glyphmender -e -r -
check "not the set that --windows precludes, nor what it holds" offers "--dry-run --full --help --log --use-replacement-char --version -V -f -h -n -r" glyphmender -w --extensions -
check "nor -e after -E" offers "" glyphmender -E --ext
check "nor --windows after -m" offers "" glyphmender -m --wi
check "nor its long form" offers "" glyphmender --extensions --ext
check "nor its short form" offers "" glyphmender --use-replacement-char -r
check "files after --log" offers "pic.txt" glyphmender --log pic.
check "files after --undo" offers "pic.txt" glyphmender --undo pic.
check "no rules after --undo" offers "--dry-run --help --log --version -V -h -n" glyphmender --undo pic.txt -
check "no --undo after a rule" offers "" glyphmender -e --un

# A folder whose name holds "[", "*" or "?" is offered in the form the tool
# reads literally, from its plain prefix or from that form.
mkdir -p "$scratch/d/[2023] Japan" "$scratch/d/what?" "$scratch/d/plain"
check "a bracket in a folder's name, in the form read literally, ending in its /" \
  offers "d/[[]2023] Japan/" glyphmender d/[
check "... also from a prefix typed in that form" offers "d/[[]2023] Japan/" glyphmender "d/[[]20"
check "a question mark in a folder's name" offers "d/what[?]/" glyphmender d/wh
check "plain folders stay as they are" offers "d/plain" glyphmender d/pl
# --log=FILE and --undo=FILE, whether bash splits the word at "=" or not.
check "files after --log=" offers "pic.txt" glyphmender --log = pic.
check "files after --undo=" offers "pic.txt" glyphmender --undo = pic.
check "files after --log= in one word" offers "--log=pic.txt" glyphmender --log=pic.
# Split at "=" with nothing after it, the "=" is the word completed.
everything=$(compgen -f | sort | tr '\n' ' ' | sed 's/ $//')
check "every file after --log=, nothing typed" offers "$everything" glyphmender --log =
check "every file after --undo=, nothing typed" offers "$everything" glyphmender --undo =

finish
