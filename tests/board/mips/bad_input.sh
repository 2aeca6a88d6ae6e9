#!/usr/bin/env bash
# mips_run on bad input: one clear message and a non-zero status, never a
# crash.   bad_input.sh MIPS_RUN GUEST_DIR
set -u
mips_run=$1 dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# expect NAME FILE STATUS TEXT: status and a one-line message containing TEXT
expect() {
  local name=$1 file=$2 want=$3 text=$4
  timeout 20 "$mips_run" "$file" >"$tmp/out" 2>"$tmp/err"
  local rc=$?
  local lines
  lines=$(wc -l <"$tmp/err")
  if [ "$rc" != "$want" ] || [ "$lines" != 1 ] || ! grep -q -- "$text" "$tmp/err"; then
    echo "FAIL $name: status $rc (want $want), stderr: $(cat "$tmp/err")"
    fail=1
  else
    echo "ok   $name: $(cat "$tmp/err")"
  fi
}

echo "just some text" >"$tmp/text.elf"
expect "not an ELF" "$tmp/text.elf" 2 "not an ELF file"
expect "missing file" "$tmp/none.elf" 2 "cannot open"
expect "big-endian" "$dir/tiny_be.elf" 2 "big-endian"
expect "64-bit" "$dir/tiny_64.elf" 2 "64-bit"
expect "too large" "$dir/tiny_large.elf" 2 "does not fit in RAM2"
expect "unserved system call" "$dir/tiny_badcall.elf" 125 "system call 6000"

# Truncated and damaged copies of a good program never crash.
size=$(stat -c %s "$dir/tiny_ok.elf")
for n in 0 3 4 16 40 52 53 60 84 100 200 $((size - 1)); do
  head -c "$n" "$dir/tiny_ok.elf" >"$tmp/cut.elf"
  timeout 20 "$mips_run" "$tmp/cut.elf" >/dev/null 2>&1
  rc=$?
  if [ "$rc" -ge 126 ] || [ "$rc" = 0 ]; then
    echo "FAIL truncated to $n bytes: status $rc"
    fail=1
  fi
done
for off in 28 29 31 42 44 45; do  # program header offset, entry size, count
  cp "$dir/tiny_ok.elf" "$tmp/bad.elf"
  printf '\xff' | dd of="$tmp/bad.elf" bs=1 seek="$off" conv=notrunc status=none
  timeout 20 "$mips_run" "$tmp/bad.elf" >/dev/null 2>&1
  rc=$?
  if [ "$rc" -ge 126 ]; then
    echo "FAIL damaged byte $off: status $rc"
    fail=1
  fi
done
# The fixture must show the case: a PT_LOAD with no file bytes whose offset
# lies past the end of the file.
if ! python3 - "$dir/tiny_bss.elf" <<'PY'
import struct, sys
f = open(sys.argv[1], 'rb').read()
phoff, = struct.unpack_from('<I', f, 28)
phentsize, phnum = struct.unpack_from('<HH', f, 42)
for i in range(phnum):
    typ, off, _, _, filesz = struct.unpack_from('<5I', f, phoff + i * phentsize)
    if typ == 1 and filesz == 0 and off > len(f):
        sys.exit(0)
sys.exit(1)
PY
then
  echo "FAIL tiny_bss.elf has no zero-size segment past the end of the file"
  fail=1
fi
# Good programs, one of them with a zeroed-data segment that points past
# the end of the file (it takes no bytes from it), one with a halfword
# load from address 1.
for good in tiny_ok tiny_bss tiny_nulllh; do
  "$mips_run" "$dir/$good.elf" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  if [ "$rc" != 3 ] || [ "$(cat "$tmp/out")" != "tiny" ]; then
    echo "FAIL good program $good: status $rc, output $(cat "$tmp/out") $(cat "$tmp/err")"
    fail=1
  fi
done
[ $fail = 0 ] && echo "all bad inputs rejected cleanly"
exit $fail
