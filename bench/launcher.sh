#!/usr/bin/env bash
# The launcher's frames and progress bar while its worker imports a
# full-size disk image (scan, then install into a fresh data folder), drawn
# with the software renderer. Starts a virtual display when none is
# present; without Xvfb it uses SDL's dummy video driver.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH=$PWD/$BUILD_DIR/launcher_bench
WORK=$(mktemp -d)
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
source bench/lib/display.sh
SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software} ZV_LANG=en "$BENCH" "$WORK"
