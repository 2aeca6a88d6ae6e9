#!/usr/bin/env bash
# A game start from a full data folder: the test cartridge's files under the
# library's names (the image padded to the disk's full 131,076,608 bytes
# with real data, not a sparse file), recorded as an import records them.
# Then start_bench (Host::init headless, and the installed-files check
# alone) and, for a comparison in one sitting, whole zv1 runs of one frame
# from that folder: with ZV1_BEFORE=<another zv1> the same runs of that
# program follow (CPU time from the shell's `times`).
#   start.sh [repeats]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -n "${ZV_BENCH_NO_BUILD:-}" ] || bash scripts/build.sh >/dev/null
BUILD=$(realpath "$BUILD_DIR")
CART=$BUILD/cartridge
REPEATS=${1:-20}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
D=$WORK/data
mkdir -p "$D/roms" "$D/disk" "$D/config"
cp "$CART/rom/cart.bin" "$D/roms/u98.bin"
sound=""
for k in u10 u11 u12 u13 u33 u34 u35 u36; do
  cp "$CART/sound/$k.bin" "$D/roms/$k.bin"
  sound="$sound${sound:+, }\"$k\": \"$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$D/roms/$k.bin")\""
done
# The cartridge's disk, then real bytes up to the full size.
python3 - "$CART/disk/cart.img" "$D/disk/zv.raw" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as f:
    f.write(data)
    chunk = bytes(range(256)) * 4096
    left = 131076608 - len(data)
    while left > 0:
        f.write(chunk[:left])
        left -= min(left, len(chunk))
PY
crc=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$D/roms/u98.bin")
sha=$(sha1sum "$D/disk/zv.raw" | cut -c1-40)
printf '{"format": 1, "program": {"crc": "%s", "revision": "T1.0", "tested": false}, "disk": {"origin": "", "sha1": "%s"}, "sound": {%s}}\n' \
  "$crc" "$sha" "$sound" > "$D/library.json"
printf '[audio]\nenabled = 0\n' > "$D/config/game.ini"

"$BUILD/start_bench" "$D" "$REPEATS" 2> "$WORK/bench.err" || { cat "$WORK/bench.err"; exit 1; }

# Whole runs; CPU time of the children from getrusage.
runs() {
  python3 - "$1" "$2" "$D" "$REPEATS" <<'PY'
import resource, subprocess, sys, time
zv1, label, data, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
cmd = [zv1, "--data", data, "--config", data + "/config/game.ini", "--headless", "--frames", "1"]
subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)  # warm the cache
r0, t0 = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic()
for _ in range(n):
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
r1, t1 = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic()
cpu = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
print("%s: whole zv1 run of one frame from the data folder: wall %.1f ms, cpu %.1f ms (mean of %d)"
      % (label, (t1 - t0) * 1000 / n, cpu * 1000 / n, n))
PY
}
runs "$BUILD/zv1" "this build"
if [ -n "${ZV1_BEFORE:-}" ]; then runs "$ZV1_BEFORE" "ZV1_BEFORE"; fi
