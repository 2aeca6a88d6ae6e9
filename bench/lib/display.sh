# Sourced by the windowed benchmarks: when no display is set, starts Xvfb on
# a free display (its pid in XVFB_PID, for the caller's clean-up) or, without
# Xvfb, picks SDL's dummy video driver.
if [ -z "${DISPLAY:-}" ]; then
  if command -v Xvfb > /dev/null; then
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2> /dev/null)
    XVFB_PID=$!
    read -r num <&3
    export DISPLAY=:$num
  else
    export SDL_VIDEODRIVER=dummy
  fi
fi
