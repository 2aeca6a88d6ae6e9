#!/usr/bin/env bash
# Builds zv1 and plays many online matches of the test cartridge, two
# headless processes each, against a third sender, with lag, loss and
# both sides stopped together now and then; prints each lost match with
# its seed and the count of matches and lost ones.
#   net_stress.sh [matches, default 40] [more options of bench/net_stress.py]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
matches=${1:-40}
shift || true
python3 bench/net_stress.py --zv1 "$BUILD_DIR/zv1" --cart "$BUILD_DIR/cartridge" --matches "$matches" \
  --jobs "${ZV_STRESS_JOBS:-4}" "$@"
