#!/usr/bin/env bash
# CHD extraction speed per codec (the shared test images, one codec each, and
# a full-size image of the game's disk size made by our own writer with zlib
# and with the plain uncompressed map), plus SHA-1 and CRC-32 speed, in MB/s.
#   gamedata.sh [tiny]   (tiny: 1 MiB of hashing and small images of our
#                         writer in place of the full-size ones)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
SHARED=${ZV_CHD_FIXTURES:-$(cd .. && pwd)/shared/fixtures/chd}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
images=()
sizes=()
if [ "${1:-}" = tiny ]; then
  sizes=(--mb 1)
  python3 tests/gamedata/fixtures/make_chd.py "$TMP" small
  ours=("$TMP/v5zlib.chd" "$TMP/v5plain.chd")
else
  python3 tests/gamedata/fixtures/make_chd.py "$TMP" full
  python3 tests/gamedata/fixtures/make_chd.py "$TMP" full-plain
  ours=("$TMP/full.chd" "$TMP/full_plain.chd")
fi
if [ -d "$SHARED" ]; then
  for c in lzma zlib huff flac zstd default; do images+=("$SHARED/hd_$c.chd"); done
else
  echo "(no shared CHD images at $SHARED: only the full-size images)"
fi
"$BUILD_DIR/gamedata_bench" "${sizes[@]}" "${images[@]}" "${ours[@]}"
