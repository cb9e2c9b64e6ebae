#!/usr/bin/env bash
# The emulator through which ctest runs the cross build's test programs: wine, with one
# exception. On a busy machine Wine now and then ends a program before its main() runs: no
# output at all and a failing status. A test program always prints before it can fail
# (GoogleTest names itself first), so exactly that case is started once more, and said so
# on stderr, where the test's log keeps it. So is a program whose Wine client lost the
# wineserver's connection and said "wine client error", Wine's text and never a test's.
# Anything else that printed keeps its first result.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
wine "$@" >"$out" 2>"$err"
status=$?
if { [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; } ||
  grep -qs "^wine client error:" "$out" "$err"; then
  echo "wine_test: $1 ended with status $status before printing anything, or Wine's client" \
    "lost its server; started again" >&2
  wine "$@" >"$out" 2>"$err"
  status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
