#!/usr/bin/env bash
# Installs what is missing, builds, and starts zv1. Arguments are zv1's own (for example
# `--data <folder>`); without any it opens the launcher, or the project's test cartridge while this
# build's zv1 has no launcher yet.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ $# -gt 0 ]; then exec "$BUILD_DIR/zv1" "$@"; fi
if grep -q "el launcher aún no está disponible" "$BUILD_DIR/zv1"; then
  exec "$BUILD_DIR/zv1" --config "$BUILD_DIR/cartridge/game.ini"
fi
exec "$BUILD_DIR/zv1"
