#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR): everything (programs, test
# tools, fixtures, benchmarks), or with --programs only zv1 and zv_tool, in
# a build that configures nothing else (what scripts/play.sh needs). The
# folder is configured again when it was last configured for the other one.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
programs_only=OFF
targets=()
if [ "${1:-}" = "--programs" ]; then
  programs_only=ON
  targets=(--target zv1 zv_tool_program)
fi
# ZV_CMAKE_OPTIONS: cache options the caller wants in force (the test
# command's and the play command's), applied also to an existing build.
read -r -a options <<< "${ZV_CMAKE_OPTIONS:-}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] ||
   ! grep -qx "ZV_PROGRAMS_ONLY:BOOL=$programs_only" "$BUILD_DIR/CMakeCache.txt"; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_PROGRAMS_ONLY=$programs_only "${options[@]}"
elif [ ${#options[@]} -gt 0 ]; then
  cmake -S . -B "$BUILD_DIR" "${options[@]}"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"
