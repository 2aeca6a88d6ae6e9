#!/usr/bin/env bash
# Regenerates the stored expectations of whole runs (tests/expected/) from
# the zv1 of the build: on purpose only, when a change of pictures, sound,
# timing or the state file's bytes is meant. Prints which lines changed;
# commit tests/expected/ with the change that made them.
#   bash scripts/regen_expected.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
python3 tests/expected/check.py --zv1 "$BUILD_DIR/zv1" --cart "$BUILD_DIR/cartridge" --regenerate
