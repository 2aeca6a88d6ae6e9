#!/usr/bin/env bash
# Installs what is missing, builds, and starts zv1. Arguments are zv1's own (for example
# `--data <folder>`); without any it opens the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
exec "$BUILD_DIR/zv1" "$@"
