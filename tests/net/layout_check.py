"""Reads lines "fields... | hex" printed by the C++ test (one per datagram of
a table covering every type) and checks each datagram's bytes against
struct.pack of the same fields and the type's length."""
import sys

sys.dont_write_bytecode = True  # no compiled copies of its modules in the tree
import zv1n  # noqa: E402

bad = 0
rows = 0
for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    fields, hexbytes = line.split("|")
    kind, count, build, dsw, delay, first, ack, hf, h, paylen = (int(v, 0) for v in fields.split())
    payload = bytes((i * 7 + kind) & 0xFF for i in range(paylen))
    want = zv1n.pack(kind, count, build, dsw, delay, first, ack, hf, h, payload)
    got = bytes.fromhex(hexbytes.strip())
    rows += 1
    expected_len = zv1n.FIXED_LENGTH.get(kind)
    if kind == zv1n.INPUTS:
        expected_len = 48 + 4 * count
    elif kind == zv1n.DATA:
        expected_len = 48 + paylen
    if got != want or len(got) != expected_len:
        bad += 1
        print("mismatch in type %d:\n got  %s\n want %s" % (kind, got.hex(), want.hex()))
print("rows %d bad %d" % (rows, bad))
sys.exit(1 if bad or rows == 0 else 0)
