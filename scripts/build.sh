#!/usr/bin/env bash
# Configures and builds everything (programs, test tools, fixtures) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# ZV_CMAKE_OPTIONS: cache options the caller wants in force (the test
# command's and the play command's), applied also to an existing build.
read -r -a options <<< "${ZV_CMAKE_OPTIONS:-}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}"
elif [ ${#options[@]} -gt 0 ]; then
  cmake -S . -B "$BUILD_DIR" "${options[@]}"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
