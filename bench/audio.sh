#!/usr/bin/env bash
# Builds and runs the sound-output and input benchmark; prints their speeds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build}
"$BUILD_DIR/audio_bench" "$@"
