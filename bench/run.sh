#!/usr/bin/env bash
# Prints every benchmark's figures; each area has its own script here.
set -euo pipefail
cd "$(dirname "$0")"
for s in *.sh; do
  [ "$s" = run.sh ] && continue
  echo "== ${s%.sh}"
  bash "$s"
done
