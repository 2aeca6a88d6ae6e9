#!/usr/bin/env bash
# Runs one benchmark script at a tiny size: it must end with 0 and, for each
# pattern, print a line matching it (its figures; their values are not
# checked).
#   run_tiny.sh PATTERN... -- SCRIPT [ARGS...]
set -uo pipefail
patterns=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  patterns+=("$1")
  shift
done
shift
out=$(bash "$@" 2>&1)
rc=$?
printf '%s\n' "$out"
if [ "$rc" -ne 0 ]; then
  echo "FAIL: $* ended with $rc"
  exit 1
fi
for p in "${patterns[@]}"; do
  if ! grep -Eq -- "$p" <<<"$out"; then
    echo "FAIL: $* printed no line matching: $p"
    exit 1
  fi
done
