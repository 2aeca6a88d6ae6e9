#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then a
# short pass of every fuzz target. Starts a virtual display when none
# is present. This is the project's one test command (.ci/run calls it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tree keeps the committed .clang-format.
bash scripts/format.sh --check
# Warnings in the project's code are errors here, and every reference
# program the tests compare with must be there (install-deps put them in).
ZV_CMAKE_OPTIONS="-DZV_WERROR=ON -DZV_REQUIRE_REFERENCES=ON" bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
# The display for the windowed tests, on a number that no other server
# (live, or gone and leaving its files) holds.
source bench/virtual_display.bash
trap stop_virtual_display EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  start_virtual_display
  [ -n "${DISPLAY:-}" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
fi
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
# Then every test program whole in one process with its cases shuffled,
# and the front end's and the launcher's under a Spanish locale: no case
# may lean on another's leftovers or on the machine's language.
bash scripts/whole_runs.sh "$BUILD_DIR"
# Then each fuzz target briefly, so a new crash, hang or leak in a parser
# fails the run (the input lands in fuzz/regress/). ZV_FUZZ_SECONDS=0 skips it.
if [ "${ZV_FUZZ_SECONDS:-10}" != 0 ]; then
  bash scripts/fuzz.sh "${ZV_FUZZ_SECONDS:-10}"
fi
