#!/usr/bin/env bash
# Builds the disk benchmark and prints the emulation thread's time per ATA
# write command (overlay file of 1, 16 and 200 sectors), written in a
# scratch folder of its own in the build tree (on the same file system as
# the data).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
scratch=$(mktemp -d "$BUILD_DIR/disk_bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$BUILD_DIR/disk_bench" "$scratch/disk" "${1:-40}"
