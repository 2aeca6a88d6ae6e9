"""The online datagram ("ZV1N", version 2) written with Python's struct
module, independently of the C++ code: the tests' reference for the wire
format, the loss generator and the operator-zone hash."""
import struct

HEADER = struct.Struct("<4sBBBBQIiIIqQ")
assert HEADER.size == 48
MAGIC = b"ZV1N"
VERSION = 2
HELLO, WELCOME, INPUTS, BYE, REJECT, DATA, DATA_ACK = range(1, 8)
FIXED_LENGTH = {HELLO: 48, WELCOME: 48, BYE: 48, REJECT: 48, DATA_ACK: 48}
ZONE_BYTES = 8704


def pack(kind, count=0, build=0, dsw=0, delay=0, first=0, ack=0, hash_frame=0, hash_=0, payload=b"",
         magic=MAGIC, version=VERSION):
    return HEADER.pack(magic, kind, version, count, 0, build, dsw, delay, first, ack, hash_frame,
                       hash_) + payload


def inputs(first, words, ack=0, hash_frame=-1, hash_=0):
    return pack(INPUTS, count=len(words), first=first, ack=ack, hash_frame=hash_frame, hash_=hash_,
                payload=struct.pack("<%dI" % len(words), *words))


def unpack(data):
    """The header's fields as a dict plus the payload; None when short."""
    if len(data) < 48:
        return None
    f = HEADER.unpack_from(data)
    names = ("magic", "type", "version", "count", "zero", "build", "dsw", "delay", "first", "ack",
             "hash_frame", "hash")
    d = dict(zip(names, f))
    d["payload"] = data[48:]
    d["len"] = len(data)
    return d


def fnv1a64(data):
    h = 14695981039346656037
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def loss_pattern(pct, n, state=12345):
    """True for each of n sends that the link drops."""
    out = []
    for _ in range(n):
        if pct <= 0:
            out.append(False)
            continue
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(((state >> 8) % 100) < pct)
    return out
