#!/usr/bin/env bash
# The manual page renders without warnings, has its sections, names every
# option word that the command line recognises, and gives each look-alike
# by its code point so that it reads right in any locale.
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
# The version the page names is the one the binary prints.
check "the page's version is the binary's" \
  [ "$(sed -n 's/^\.TH [^"]*"[^"]*" "\(glyphmender [^"]*\)".*/\1/p' "$page")" = "$("$binary" --version)" ]
finish
