#!/usr/bin/env bash
# Prints every benchmark's figures; each area has its own script here. After
# each one, the CPU time it took beside its wall time.
set -euo pipefail
cd "$(dirname "$0")"
for s in *.sh; do
  [ "$s" = run.sh ] && continue
  echo "== ${s%.sh}"
  /usr/bin/time -f "== ${s%.sh}: %U s user + %S s system CPU time, %e s wall" bash "$s"
done
