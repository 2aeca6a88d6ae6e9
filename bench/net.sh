#!/usr/bin/env bash
# Builds the online-play benchmark and prints the live frame's extra cost
# and the cost of rollbacks of 1, 4 and 8 frames on the test cartridge;
# then two paced windowed processes on a virtual display with 50 ms lag and
# 5 % loss over 3,600 frames (when Xvfb is there).
#   net.sh [paced frames, default 3600; the first part times a sixth of them]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
frames=${1:-3600}
"$BUILD_DIR/net_bench" "$BUILD_DIR/cartridge" $((frames / 6))
python3 bench/net_paced.py --zv1 "$(realpath "$BUILD_DIR/zv1")" --cart "$(realpath "$BUILD_DIR/cartridge")" --frames "$frames"
