#!/usr/bin/env bash
# Builds and runs the DSP benchmark; prints instructions per second.
#   dcs.sh [DSP cycles, default 200000000]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build}
"$BUILD_DIR/dcs_bench" "$@"
