#!/usr/bin/env bash
# Builds and runs the DSP benchmark; prints instructions per second.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build}
"$BUILD_DIR/dcs_bench" "$@"
