#!/usr/bin/env bash
# Code-footprint sweep: generated guest programs whose hot code is a
# straight-line loop of 1 to 256 KB, or calls to functions spread over 4 KB
# to 1 MB, each run under mips_run (the interpreter) and under qemu's
# user-mode emulator in the same run; prints guest instructions per second
# of CPU time, wall time beside it.
#   footprint.sh [runs] [M] [KB]   (min and median of that many alternating
#                                  runs, default 3; about M million
#                                  instructions per program, default 200;
#                                  only programs of up to KB, default all)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
runs=${1:-3}
millions=${2:-200}
max_kb=${3:-1024}
mips_run=$BUILD_DIR/mips_run
cc=$(command -v mips64el-linux-gnuabi64-gcc || true)
[ -x "$mips_run" ] && [ -n "$cc" ] || { echo "footprint: needs $mips_run and mips64el-linux-gnuabi64-gcc"; exit 1; }
qemu=$(command -v qemu-mipsn32el || true)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

stats() {  # min and median of the numbers on stdin
  sort -g | awk '{ v[NR] = $1 } END { printf "min %.1f median %.1f", v[1], v[int((NR + 1) / 2)] }'
}

for point in straight:1 straight:4 straight:16 straight:64 straight:256 \
             calls:4 calls:16 calls:64 calls:256 calls:1024; do
  kind=${point%%:*} kb=${point##*:}
  [ "$kb" -le "$max_kb" ] || continue
  python3 bench/footprint_gen.py "$kind" "$kb" "$dir/p.s" "$millions"
  "$cc" -march=mips3 -mabi=n32 -static -nostdlib -fno-pic -mno-abicalls -e _start -o "$dir/p.elf" "$dir/p.s"
  : >"$dir/ours" && : >"$dir/qemu" && : >"$dir/ours_wall" && : >"$dir/qemu_wall"
  for _ in $(seq "$runs"); do
    figures=$("$mips_run" --count "$dir/p.elf" 2>&1 >/dev/null | tail -n 1)
    n=$(sed -n 's/.*instructions=\([0-9]*\).*/\1/p' <<<"$figures")
    sed -n 's/.*cpu_mips=\([0-9.]*\).*/\1/p' <<<"$figures" >>"$dir/ours"
    sed -n 's/.* mips=\([0-9.]*\).*/\1/p' <<<"$figures" >>"$dir/ours_wall"
    if [ -n "$qemu" ]; then
      t0=$(date +%s.%N)
      /usr/bin/time -f "%U %S" -o "$dir/times" "$qemu" -cpu R4000 "$dir/p.elf" >/dev/null
      t1=$(date +%s.%N)
      # time(1) counts in hundredths: a shorter run reads as 0, taken as one.
      awk -v n="$n" '{ t = $1 + $2; if (t < 0.01) t = 0.01; printf "%.1f\n", n / t / 1e6 }' "$dir/times" >>"$dir/qemu"
      awk -v n="$n" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", n / (b - a) / 1e6 }' >>"$dir/qemu_wall"
    fi
  done
  line="footprint: $kind $kb KB: mips_run $(stats <"$dir/ours") M instr/s of CPU time ($(stats <"$dir/ours_wall") wall)"
  [ -n "$qemu" ] && line="$line; qemu $(stats <"$dir/qemu") M instr/s of CPU time ($(stats <"$dir/qemu_wall") wall)"
  echo "$line"
done
