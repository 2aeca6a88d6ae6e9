#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then a
# short pass of every fuzz target. Starts a virtual display when none
# is present. This is the project's one test command (.ci/run calls it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
XVFB_PID=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  export DISPLAY=:97
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true' EXIT
  sleep 1
fi
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
# Then each fuzz target briefly, so a new crash, hang or leak in a parser
# fails the run (the input lands in fuzz/regress/). ZV_FUZZ_SECONDS=0 skips it.
if [ "${ZV_FUZZ_SECONDS:-10}" != 0 ]; then
  bash scripts/fuzz.sh "${ZV_FUZZ_SECONDS:-10}"
fi
