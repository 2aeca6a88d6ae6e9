#!/usr/bin/env bash
# Installs what building and running zv1 and zv_tool needs and is missing,
# builds only those two programs, and starts zv1. Arguments are zv1's own
# (for example `--data <folder>`); without any it opens the launcher. The
# test tools, the test cartridge and the tests are scripts/test.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --play
# A warning or a missing test reference never keeps the game from building.
ZV_CMAKE_OPTIONS="-DZV_WERROR=OFF -DZV_REQUIRE_REFERENCES=OFF" bash scripts/build.sh --programs
BUILD_DIR=${BUILD_DIR:-build}
exec "$BUILD_DIR/zv1" "$@"
