#!/usr/bin/env bash
# Formats every C and C++ source of the tree with the committed .clang-format,
# after writing the English text beside every message id
# (scripts/message_comments.py); with --check, lists the files that differ
# from the format and the ids whose comment is missing or wrong, and fails.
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
  status=0
  if [ ${#bad[@]} -gt 0 ]; then
    echo "format: these files differ from .clang-format (run bash scripts/format.sh):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    status=1
  fi
  python3 scripts/message_comments.py --check || status=1
  exit $status
else
  # Ids it cannot annotate are listed; the formatting goes on.
  python3 scripts/message_comments.py --annotate || true
  # A few files take clang-format more than one pass to settle.
  for _ in 1 2 3 4; do
    clang-format -i "${files[@]}"
    bash "$0" --check 2>/dev/null && break
  done
fi
