#!/usr/bin/env bash
# zv1 on the test cartridge over 3,600 frames: headless and unpaced (how
# much faster than real time the whole program runs), then in a window and
# paced (frames per second held, and the drift against 3,600 periods of
# 16,954,560 ns). Starts a virtual display when none is present.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ZV1=$PWD/$BUILD_DIR/zv1
CART=$PWD/$BUILD_DIR/cartridge
FRAMES=3600
WORK=$(mktemp -d)
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

write_ini() {
  printf '[paths]\nrom = %s\ndisk = %s\nsamples = %s\nsaves = saves\ncapture = capture\n[video]\nscale = 2\nvsync = 0\npace = 1\n[audio]\nenabled = 0\n' \
    "$CART/rom/cart.bin" "$CART/disk/cart.img" "$CART/sound" > "$WORK/game.ini"
}

now_ns() { date +%s%N; }

write_ini
cd "$WORK"
t0=$(now_ns)
"$ZV1" --config game.ini --headless --frames $FRAMES > /dev/null 2>&1
t1=$(now_ns)
awk -v ns=$((t1 - t0)) -v n=$FRAMES 'BEGIN {
  fps = n / (ns / 1e9)
  printf "host headless unpaced: %d frames in %.2f s = %.1f fps (%.2fx real time at 58.98 fps)\n", n, ns / 1e9, fps, fps / (1e9 / 16954560)
}'

if [ -z "${DISPLAY:-}" ]; then
  if ! command -v Xvfb > /dev/null; then
    echo "host paced: skipped (no display and no Xvfb)"
    exit 0
  fi
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2> /dev/null)
  XVFB_PID=$!
  read -r num <&3
  export DISPLAY=:$num
fi
export SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software}
# Start-up and shut-down of a windowed run, taken off the paced figure.
t0=$(now_ns)
"$ZV1" --config game.ini --frames 1 > /dev/null 2>&1
t1=$(now_ns)
startup=$((t1 - t0))
t0=$(now_ns)
ZV_FRAMESTATS=1 "$ZV1" --config game.ini --frames $FRAMES > paced.log 2>&1
t1=$(now_ns)
awk -v ns=$((t1 - t0 - startup)) -v n=$FRAMES 'BEGIN {
  want = (n - 1) * 16954560
  printf "host windowed paced: %d frames in %.3f s without start-up = %.3f fps (target 58.982), drift %+.1f ms against %d periods\n", n, ns / 1e9, (n - 1) / (ns / 1e9), (ns - want) / 1e6, n - 1
}'
# Frames that came more than four periods late restart the clock (a busy
# machine); the rest of the schedule keeps its absolute deadlines.
grep -E '^\[frames\] (entre imagenes|emular|[0-9]+ cuadros no)' paced.log | cut -c1-200 | sed 's/^\[frames\]/host paced:/' || true
