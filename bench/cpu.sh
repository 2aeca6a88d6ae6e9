#!/usr/bin/env bash
# CPU benchmark: the same guest program under mips_run (the interpreter, on
# one core) and under qemu's user-mode emulator, timed in the same run.
#   cpu.sh [tiny]   (tiny: one round of the program's 55, for the suite)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
elf=$BUILD_DIR/bench/cpu_bench${1:+_$1}.elf
[ -f "$elf" ] || { echo "cpu: $elf missing (run bash scripts/build.sh)"; exit 1; }
figures=$("$BUILD_DIR/mips_run" --count "$elf" 2>&1 >/dev/null | tail -n 1)
mips_s=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$figures")
echo "cpu: mips_run $figures"
if command -v qemu-mipsn32el >/dev/null; then
  t0=$(date +%s.%N)
  qemu-mipsn32el -cpu R4000 "$elf" >/dev/null
  t1=$(date +%s.%N)
  qemu_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  ratio=$(awk -v m="$mips_s" -v q="$qemu_s" 'BEGIN { if (q > 0) printf "%.1f", m / q; else print "n/a" }')
  echo "cpu: qemu-mipsn32el seconds=$qemu_s (mips_run takes ${ratio}x qemu's time)"
fi
