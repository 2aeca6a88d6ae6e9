#!/usr/bin/env bash
# The launcher's frames and progress bar while its worker imports a
# full-size disk image (scan, then install into a fresh data folder), drawn
# with the software renderer, beside idle frames.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH=$(realpath "$BUILD_DIR")/launcher_bench
WORK=$(mktemp -d)
source bench/virtual_display.bash
cleanup() {
  stop_virtual_display
  rm -rf "$WORK"
}
trap cleanup EXIT
start_virtual_display
SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software} ZV_LANG=en "$BENCH" "$WORK"
