# Sourced by the shell tests: named checks that count themselves.
#   check "what it shows" command...   runs the command, prints ok or FAIL
#   finish                             prints the counts, fails if any failed
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $what"
  else
    echo "FAIL $what"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
