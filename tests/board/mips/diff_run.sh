#!/usr/bin/env bash
# Runs one guest program under qemu (the reference) and under mips_run and
# fails when their output or exit status differ.
#   diff_run.sh QEMU MIPS_RUN PROGRAM.elf
set -u
qemu=$1 mips_run=$2 prog=$3
ref_out=$("$qemu" -cpu R4000 "$prog"); ref_rc=$?
out=$("$mips_run" "$prog"); rc=$?
if [ "$ref_out" != "$out" ] || [ "$ref_rc" != "$rc" ]; then
  echo "qemu:     status $ref_rc, output: $ref_out"
  echo "mips_run: status $rc, output: $out"
  exit 1
fi
echo "status $rc, output: $out"
