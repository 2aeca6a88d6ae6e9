#!/usr/bin/env bash
# Installs what is missing, builds, and starts zv1. Arguments are zv1's own (for example
# `--data <folder>`); without any it opens the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# A warning or a missing test reference never keeps the game from building.
ZV_CMAKE_OPTIONS="-DZV_WERROR=OFF -DZV_REQUIRE_REFERENCES=OFF" bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
exec "$BUILD_DIR/zv1" "$@"
