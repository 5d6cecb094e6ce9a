#!/usr/bin/env bash
# The manual page renders without warnings, has its sections, names every
# option word that the command line recognises, gives each look-alike by
# its code point so that it reads right in any locale, and shows in each
# example session the very bytes the runs print.
set -u
page=$1
print_option_words=$2
binary=$3
for tool in groff man; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (tools/dev test installs it)"; exit 77; }
done
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

warnings=$(groff -ww -z -man -t -Tutf8 "$page" 2>&1)
check "groff renders without warnings: $warnings" [ -z "$warnings" ]
rendered=$(MANWIDTH=200 man -l "$page" 2>&1)
check "man -l renders the page" grep -q "^NAME" <<<"$rendered"

# The option words, from the parser's own table.
words=$("$print_option_words")
check "option words read from the parser's table" [ -n "$words" ]
for word in $words; do
  check "option word in the manual: $word" grep -q -- "$word" <<<"$rendered"
done
for section in SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" SAFETY EXAMPLES ENVIRONMENT; do
  check "section $section" grep -q "^$section" <<<"$rendered"
done
for code_point in U+FE64 U+FE65 U+02D0 U+201C U+2044 U+2216 U+2F01 U+FE56 U+FE61 U+FFFD; do
  check "look-alike named by its code point: $code_point" grep -q "$code_point" <<<"$rendered"
done
# Each example session (a block of commands and what they print) is run in
# a home holding the tree it names, ~/Pictures/saved with cat.jpg:large and
# trip: day 1/why?.png: what the page shows after each command is what the
# command prints, as a terminal shows it (each progress report written over
# the one before, the answer typed after the question), with the home's
# path, the record's time and its directory's numbers as the page has them.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
ln -s "$(realpath "$binary")" "$scratch/bin/glyphmender"
# The page's text: its escapes read, each block of examples apart.
sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$page" |
  sed -e 's/\\\[u\([0-9A-F]*\)\]/\\u\1/g' -e 's/\\-/-/g' -e 's/\\(dq/"/g' |
  awk -v dir="$scratch" '
    /^\.nf/ { block++; inside = 1; next }
    /^\.fi/ { inside = 0; next }
    inside { print > (dir "/block" block) }' 
normalised() {  # the home's path, the time and the numbers of a record made anew
  sed -e "s|$home|/home/u|g" -e 's/ at [0-9T:.-]*Z (directory [0-9:]*)/ at TIME (directory ID)/'
}
as_shown() {  # each line as a terminal shows it once its last carriage return has written over it
  sed -e 's/.*\r//' -e 's/ *$//'
}
sessions=0
for block in "$scratch"/block*; do
  grep -qv '^\$ ' "$block" || continue  # commands alone, nothing shown
  sessions=$((sessions + 1))
  home=$scratch/home$sessions/u
  mkdir -p "$home/Pictures/saved/trip: day 1"
  : >"$home/Pictures/saved/cat.jpg:large"
  : >"$home/Pictures/saved/trip: day 1/why?.png"
  expected=$scratch/expected$sessions shown=$scratch/shown$sessions
  : >"$shown"
  while IFS= read -r line; do printf '%b\n' "$line"; done <"$block" | normalised >"$expected"
  # The commands, each with the answer typed after its question.
  while IFS= read -r command; do
    answer=$(awk -v c="$command" '
      $0 == c { found = 1; next }
      found && /^\$ / { exit }
      found && asked { print; exit }
      found && /\(Y\/n\/Yes\/no\)$/ { asked = 1 }' "$expected")
    printf '%s\n' "$command" >>"$shown"
    (cd "$home" && printf '%s\n' "$answer" | HOME=$home PATH=$scratch/bin:$PATH bash -c "${command#\$ }") |
      as_shown | normalised |
      awk -v answer="$answer" '{ print } /\(Y\/n\/Yes\/no\)$/ && answer != "" { print answer }' >>"$shown"
  done < <(grep '^\$ ' "$expected")
  differences=$(diff "$expected" "$shown")
  check "example session $sessions is what its runs print: $differences" [ -z "$differences" ]
done
check "the page has example sessions" [ "$sessions" -gt 0 ]

# The version the page names is the one the binary prints.
check "the page's version is the binary's" \
  [ "$(sed -n 's/^\.TH [^"]*"[^"]*" "\(glyphmender [^"]*\)".*/\1/p' "$page")" = "$("$binary" --version)" ]
finish
