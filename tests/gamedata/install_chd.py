#!/usr/bin/env python3
"""Writes a raw disk image as an uncompressed version 5 CHD file.

usage: install_chd.py RAW OUT.chd

Hunks of 4,096 bytes; all-zero hunks are left out of the file (map entry 0),
so a sparse full-size image gives a small CHD. The header carries the data
SHA-1 and the overall SHA-1 (no metadata), as the format describes them.
"""
import hashlib
import struct
import sys

HUNK = 4096


def main():
    raw, out = sys.argv[1], sys.argv[2]
    data_sha = hashlib.sha1()
    hunks = []  # (index, bytes) of the hunks that are stored
    size = 0
    zero = bytes(HUNK)
    with open(raw, 'rb') as f:
        index = 0
        while True:
            chunk = f.read(HUNK)
            if not chunk:
                break
            data_sha.update(chunk)
            size += len(chunk)
            padded = chunk + bytes(HUNK - len(chunk))
            if padded != zero:
                hunks.append((index, padded))
            index += 1
    count = (size + HUNK - 1) // HUNK
    header_len = 124
    map_off = header_len
    first_block = (map_off + 4 * count + HUNK - 1) // HUNK
    entries = [0] * count
    for n, (index, _) in enumerate(hunks):
        entries[index] = first_block + n
    raw_sha = data_sha.digest()
    overall = hashlib.sha1(raw_sha).digest()
    header = b'MComprHD' + struct.pack('>II', header_len, 5) + bytes(16)
    header += struct.pack('>QQQII', size, map_off, 0, HUNK, 512)
    header += raw_sha + overall + bytes(20)
    assert len(header) == header_len
    with open(out, 'wb') as f:
        f.write(header)
        f.write(b''.join(struct.pack('>I', e) for e in entries))
        f.write(bytes(first_block * HUNK - f.tell()))
        for _, h in hunks:
            f.write(h)


if __name__ == '__main__':
    main()
