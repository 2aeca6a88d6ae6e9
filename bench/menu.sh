#!/usr/bin/env bash
# The in-game menu drawn over the game in a 960x720 window with the software
# renderer: milliseconds per presented frame with and without the menu, the
# menu's own drawing, and the frame loop's rate while the menu is open.
#   menu.sh [presented frames per figure, default 300]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH=$(realpath "$BUILD_DIR")/menu_bench
CART=$(realpath "$BUILD_DIR")/cartridge
WORK=$(mktemp -d)
source bench/virtual_display.bash
cleanup() {
  stop_virtual_display
  rm -rf "$WORK"
}
trap cleanup EXIT

printf '[paths]\nrom = %s\ndisk = %s\nsamples = %s\nsaves = saves\ncapture = capture\n[video]\nscale = 3\nvsync = 0\n[audio]\nenabled = 0\n' \
  "$CART/rom/cart.bin" "$CART/disk/cart.img" "$CART/sound" > "$WORK/game.ini"
cd "$WORK"
start_virtual_display
SDL_RENDER_DRIVER=software "$BENCH" game.ini "$@" 2> /dev/null
