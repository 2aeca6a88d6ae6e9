#!/usr/bin/env bash
# zv1's host on the test cartridge over 3,600 frames (or the number given): the whole program
# headless and unpaced, then host_bench (headless unpaced, and windowed
# paced with the frame rate and drift taken from the host's own records).
# Starts a virtual display when none is present; without Xvfb it uses
# SDL's dummy video driver.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ZV1=$(realpath "$BUILD_DIR")/zv1
BENCH=$(realpath "$BUILD_DIR")/host_bench
CART=$(realpath "$BUILD_DIR")/cartridge
FRAMES=${1:-3600}
WORK=$(mktemp -d)
source bench/virtual_display.bash
cleanup() {
  stop_virtual_display
  rm -rf "$WORK"
}
trap cleanup EXIT

printf '[paths]\nrom = %s\ndisk = %s\nsamples = %s\nsaves = saves\ncapture = capture\n[video]\nscale = 2\nvsync = 0\npace = 1\n[audio]\nenabled = 0\n' \
  "$CART/rom/cart.bin" "$CART/disk/cart.img" "$CART/sound" > "$WORK/game.ini"
cd "$WORK"

t0=$(date +%s%N)
"$ZV1" --config game.ini --headless --frames $FRAMES > /dev/null 2>&1
t1=$(date +%s%N)
awk -v ns=$((t1 - t0)) -v n=$FRAMES 'BEGIN {
  fps = n / (ns / 1e9)
  printf "zv1 headless unpaced (whole program): %d frames in %.2f s = %.1f fps (%.2fx real time)\n", n, ns / 1e9, fps, fps / (1e9 / 16954560)
}'

start_virtual_display
SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software} "$BENCH" game.ini $FRAMES 2> /dev/null
