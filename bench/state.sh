#!/usr/bin/env bash
# Builds the state benchmark and prints the time of one snapshot capture
# (unchanged and changed disk overlay), one restore, one state-file save
# and one load, on the test cartridge after 120 frames.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
"$BUILD_DIR/state_bench" "$BUILD_DIR/cartridge" "${1:-200}"
