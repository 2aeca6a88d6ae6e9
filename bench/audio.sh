#!/usr/bin/env bash
# Builds and runs the sound-output and input benchmark; prints their speeds.
#   audio.sh [seconds of board sound, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build}
"$BUILD_DIR/audio_bench" "$@"
