#!/usr/bin/env bash
# Runs one guest program on the decoded interpreter (plain and with the
# instruction statistics on) and on the plain reference loop, each writing a
# trace of the whole CPU record at every call and short backward loop and of
# RAM at the end; fails when the traces, the output or the exit status differ.
#   lockstep.sh MIPS_RUN PROGRAM.elf
set -u
mips_run=$1 prog=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$("$mips_run" --trace "$dir/decoded" "$prog"); rc=$?
ref_out=$("$mips_run" --reference --trace "$dir/reference" "$prog"); ref_rc=$?
stats_out=$("$mips_run" --opstats --trace "$dir/stats" "$prog"); stats_rc=$?
if [ "$out" != "$ref_out" ] || [ "$rc" != "$ref_rc" ] || [ "$out" != "$stats_out" ] || [ "$rc" != "$stats_rc" ]; then
  echo "decoded:    status $rc, output: $out"
  echo "reference:  status $ref_rc, output: $ref_out"
  echo "statistics: status $stats_rc, output: $stats_out"
  exit 1
fi
n=$(( $(stat -c %s "$dir/decoded") / 8 ))
for other in reference stats; do
  if ! cmp -s "$dir/decoded" "$dir/$other"; then
    echo "traces differ: $(cmp "$dir/decoded" "$dir/$other")"
    exit 1
  fi
done
[ "$n" -gt 2 ] || { echo "trace too short ($n points)"; exit 1; }
echo "status $rc, $n points alike"
