#!/usr/bin/env bash
# CPU benchmark: the same guest program under mips_run (the interpreter, on
# one core) and under qemu's user-mode emulator, timed in the same run; CPU
# time first, wall time beside it.
#   cpu.sh [tiny]   (tiny: one round of the program's 55, for the suite)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
elf=$BUILD_DIR/bench/cpu_bench${1:+_$1}.elf
[ -f "$elf" ] || { echo "cpu: $elf missing (run bash scripts/build.sh)"; exit 1; }
figures=$("$BUILD_DIR/mips_run" --count "$elf" 2>&1 >/dev/null | tail -n 1)
mips_cpu=$(sed -n 's/.*cpu_seconds=\([0-9.]*\).*/\1/p' <<<"$figures")
echo "cpu: mips_run $figures"
if command -v qemu-mipsn32el >/dev/null; then
  times=$(mktemp)
  trap 'rm -f "$times"' EXIT
  t0=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o "$times" qemu-mipsn32el -cpu R4000 "$elf" >/dev/null
  t1=$(date +%s.%N)
  qemu_wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  qemu_cpu=$(awk '{ printf "%.3f", $1 + $2 }' "$times")
  ratio=$(awk -v m="$mips_cpu" -v q="$qemu_cpu" 'BEGIN { if (m > 0) printf "%.2f", q / m; else print "n/a" }')
  echo "cpu: qemu-mipsn32el cpu_seconds=$qemu_cpu seconds=$qemu_wall (mips_run runs at ${ratio} of qemu's speed in CPU time)"
fi
