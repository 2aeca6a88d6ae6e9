#!/usr/bin/env bash
# scripts/install-deps.sh with stand-ins for id, dpkg-query, apt-get and sudo on a PATH of their own:
# as root it calls apt-get itself, as a user through sudo, as a user without sudo it stops with a
# message, and with nothing missing it calls nothing. With --play it installs only what building and
# running the programs needs (with zenity and xdg-utils, which the launcher starts), none of the test
# tools.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"
# The real grep by a link; only the stand-ins below are made runnable (a
# chmod through the link would reach the system's own file).
ln -s "$(command -v grep)" "$bin/grep"
cat > "$bin/id" <<'STUB'
#!/bin/bash
echo "$FAKE_UID"
STUB
cat > "$bin/dpkg-query" <<'STUB'
#!/bin/bash
pkg=${!#}
for m in $FAKE_MISSING; do [ "$m" = "$pkg" ] && exit 1; done
echo "install ok installed"
STUB
cat > "$bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >> "$LOG"
STUB
cat > "$work/sudo" <<'STUB'
#!/bin/bash
echo -n "sudo " >> "$LOG"
exec "$@"
STUB
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get" "$work/sudo"
fail=0
check() {  # name, expected exit code, expected log, then the script's arguments
  local name=$1 code=$2 want=$3 got_code=0
  shift 3
  : > "$work/log"
  LOG=$work/log PATH=$bin /bin/bash "$script" "$@" > "$work/out" 2>&1 || got_code=$?
  local got
  got=$(cat "$work/log")
  if [ "$got_code" != "$code" ] || [ "$got" != "$want" ]; then
    echo "FAIL $name: exit $got_code (want $code), calls:"; echo "$got"; echo "want:"; echo "$want"
    cat "$work/out"
    fail=1
  fi
}
export FAKE_MISSING="zip xvfb"
FAKE_UID=0 check "root, no sudo" 0 $'apt-get update\napt-get install -y --no-install-recommends xvfb zip'
cp "$work/sudo" "$bin/sudo"
FAKE_UID=1000 check "user with sudo" 0 $'sudo apt-get update\nsudo apt-get install -y --no-install-recommends xvfb zip'
rm "$bin/sudo"
FAKE_UID=1000 check "user without sudo" 1 ""
grep -q "needs root" "$work/out" || { echo "FAIL user without sudo: no message"; cat "$work/out"; fail=1; }
FAKE_MISSING="" FAKE_UID=1000 check "nothing missing" 0 ""
# The play set: the build's and the launcher's packages, never a test tool.
FAKE_MISSING="zip xvfb googletest qemu-user libsdl2-dev zenity xdg-utils" FAKE_UID=0 \
  check "play: programs only" 0 $'apt-get update\napt-get install -y --no-install-recommends libsdl2-dev zenity xdg-utils' --play
FAKE_MISSING="zip xvfb googletest qemu-user libgtest-dev" FAKE_UID=0 check "play: no test tools" 0 "" --play
# The test set has the play set in it.
FAKE_MISSING="xdg-utils googletest" FAKE_UID=0 \
  check "test: everything" 0 $'apt-get update\napt-get install -y --no-install-recommends xdg-utils googletest'
exit $fail
