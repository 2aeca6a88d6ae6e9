#!/usr/bin/env bash
# Builds the board benchmark and runs the test cartridge for one emulated
# minute (3,600 frames) with idle-loop skipping on and then off; prints
# emulated frames per second of host time for both.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
"$BUILD_DIR/board_bench" "$BUILD_DIR/cartridge" "${1:-3600}"
