#!/usr/bin/env bash
# Formats every C and C++ source of the tree with the committed .clang-format,
# or, with --check, lists the files that differ from it and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format: not a git checkout, nothing checked" >&2
  exit 0
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    echo "format: these files differ from .clang-format (run bash scripts/format.sh):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
else
  # A few files take clang-format more than one pass to settle.
  for _ in 1 2 3 4; do
    clang-format -i "${files[@]}"
    bash "$0" --check 2>/dev/null && break
  done
fi
