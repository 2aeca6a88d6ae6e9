#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan into build-asan/ and runs
# the whole test suite there (a virtual display is started when none is
# present). Leak reports are off: the system libraries behind SDL (D-Bus, the
# X11 libraries SDL loads and unloads) keep blocks until exit; the fuzz
# targets of scripts/fuzz.sh look for leaks in our own readers.
#   bash scripts/asan.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_ASAN=ON
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
source bench/virtual_display.bash
trap stop_virtual_display EXIT
start_virtual_display
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 1200 "$@")
