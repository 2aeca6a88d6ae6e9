# Sourced by the windowed benchmarks and the test command: starts a virtual
# display, the one way scripts/virtual_display.py starts one, when none is
# present (stopped when the script exits); without Xvfb, SDL's dummy video
# driver stands in. A server that gives no display is started again on
# another number of its own choosing, a few times; one that never does is
# a failure, never a quiet fall-back.
XVFB_PID=""
# Taken when sourced: the caller may change folders before it starts one.
VIRTUAL_DISPLAY_PY=$(cd "$(dirname "${BASH_SOURCE[0]}")/../scripts" && pwd)/virtual_display.py
stop_virtual_display() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
start_virtual_display() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  if command -v Xvfb > /dev/null; then
    local num="" attempt
    for attempt in 1 2 3 4 5; do
      exec 3< <(python3 "$VIRTUAL_DISPLAY_PY" --displayfd 1 2> /dev/null)
      XVFB_PID=$!
      read -r num <&3 || true
      [ -z "$num" ] || break
      exec 3<&-
      stop_virtual_display
      XVFB_PID=""
    done
    if [ -z "$num" ]; then
      echo "Xvfb is installed but gave no display" >&2
      return 1
    fi
    export DISPLAY=:$num
  else
    export SDL_VIDEODRIVER=dummy
  fi
}
