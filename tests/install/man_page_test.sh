#!/usr/bin/env bash
# The manual page renders without warnings and names every option word that
# the command line recognises.
set -u
page=$1
source_file=$2
failures=0

warnings=$(groff -ww -z -man -t -Tutf8 "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "FAIL groff warnings:"
  echo "$warnings"
  failures=$((failures + 1))
fi
rendered=$(MANWIDTH=200 man -l "$page" 2>&1)
if ! grep -q "^NAME" <<<"$rendered"; then
  echo "FAIL man -l did not render the page"
  failures=$((failures + 1))
fi

# The option words, as the program compares them.
words=$(grep -o 'word == "[^"]*"' "$source_file" | sed 's/word == "\(.*\)"/\1/')
[ -n "$words" ] || { echo "FAIL no option words found in $source_file"; exit 1; }
count=0
for word in $words; do
  count=$((count + 1))
  if ! grep -q -- "$word" <<<"$rendered"; then
    echo "FAIL option word missing from the manual: $word"
    failures=$((failures + 1))
  fi
done
for section in SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" SAFETY EXAMPLES ENVIRONMENT; do
  if ! grep -q "^$section" <<<"$rendered"; then
    echo "FAIL missing section $section"
    failures=$((failures + 1))
  fi
done
echo "checked $count option words"
echo "$((count + 8 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
