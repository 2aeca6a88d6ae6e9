#!/usr/bin/env python3
"""Stored expectations of whole runs: zv1 runs the test cartridge headless
on a fixed input script (input.txt) and the picture (BMP), the state file
and the WAV it leaves at fixed frames must hash as expected.txt says; and
the state file that an earlier build wrote at frame 600 (frame600.zv1.xz)
must load and continue to frame 1200 exactly as that build did. The check
never writes the expectations: a change of the board's timing, its
pictures, its sound or the state file's bytes fails here until someone
regenerates them on purpose with scripts/regen_expected.sh.

    check.py --zv1 PATH --cart DIR [--regenerate]
"""
import argparse
import hashlib
import lzma
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected.txt")
STORED_STATE = os.path.join(HERE, "frame600.zv1.xz")
INPUT = os.path.join(HERE, "input.txt")
FRAMES = (120, 600, 1200)  # the straight runs stop at each of these
STORED_AT, CONTINUED_TO = 600, 1200


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_ini(folder, cart):
    with open(os.path.join(folder, "game.ini"), "w") as f:
        f.write("[paths]\nrom = %s/rom/cart.bin\ndisk = %s/disk/cart.img\nsamples = %s/sound\n"
                "saves = saves\ncapture = capture\n" % (cart, cart, cart))


def run(zv1, cart, stop, load=None):
    """One headless run to frame `stop` in a fresh folder: its picture,
    state file and WAV at that frame, as hashes, and the state file's path
    kept in `keep` when asked."""
    folder = tempfile.mkdtemp(prefix="zv1expected_")
    try:
        write_ini(folder, cart)
        args = [zv1, "--config", "game.ini", "--headless", "--input-script", INPUT, "--frames", str(stop),
                "--screenshot", str(stop), "picture.bmp", "--save-at", str(stop), "state.zv1", "--wav",
                "sound.wav"]
        if load:
            args += ["--load", load]
        r = subprocess.run(args, cwd=folder, capture_output=True, text=True, timeout=600)
        if r.returncode != 0:
            sys.exit("zv1 %s ended with %d:\n%s%s" % (" ".join(args[1:]), r.returncode, r.stdout, r.stderr))
        out = {}
        for name in ("picture.bmp", "state.zv1", "sound.wav"):
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                sys.exit("zv1 %s wrote no %s:\n%s%s" % (" ".join(args[1:]), name, r.stdout, r.stderr))
            out[name.split(".")[0]] = sha256(path)
        with open(os.path.join(folder, "state.zv1"), "rb") as f:
            state = f.read()
        return out, state
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def measure(zv1, cart, stored_state):
    """Every expectation's name and hash, in a fixed order; the state file
    written at STORED_AT."""
    lines, written = [], None
    for stop in FRAMES:
        got, state = run(zv1, cart, stop)
        if stop == STORED_AT:
            written = state
        for kind in ("picture", "state", "sound"):
            lines.append(("straight %s %d" % (kind, stop), got[kind]))
    folder = tempfile.mkdtemp(prefix="zv1expected_load_")
    try:
        path = os.path.join(folder, "frame%d.zv1" % STORED_AT)
        with open(path, "wb") as f:
            f.write(stored_state if stored_state is not None else written)
        got, _ = run(zv1, cart, CONTINUED_TO, load=path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for kind in ("picture", "state", "sound"):
        lines.append(("continued %s %d" % (kind, CONTINUED_TO), got[kind]))
    return lines, written


def read_expected():
    out = []
    with open(EXPECTED) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, digest = line.rsplit(None, 1)
                out.append((name, digest))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zv1", required=True)
    ap.add_argument("--cart", required=True)
    ap.add_argument("--regenerate", action="store_true",
                    help="write expected.txt and frame600.zv1.xz from this build (scripts/regen_expected.sh)")
    a = ap.parse_args()
    # The runs happen in scratch folders: the given paths must not depend on
    # the folder this was started from.
    a.zv1, a.cart = os.path.abspath(a.zv1), os.path.abspath(a.cart)
    if a.regenerate:
        old = read_expected() if os.path.exists(EXPECTED) else []
        lines, written = measure(a.zv1, a.cart, None)
        with lzma.open(STORED_STATE, "wb", preset=9) as f:
            f.write(written)
        with open(EXPECTED, "w") as f:
            f.write("# Written by scripts/regen_expected.sh; checked by tests/expected/check.py.\n"
                    "# SHA-256 of the picture (BMP), the state file and the WAV of the scripted\n"
                    "# run at each frame, straight from the start and continued from the stored\n"
                    "# frame-%d state file.\n" % STORED_AT)
            for name, digest in lines:
                f.write("%s %s\n" % (name, digest))
        changed = [n for (n, d) in lines if (n, d) not in old]
        print("expected.txt: %d of %d lines changed%s" % (len(changed), len(lines),
                                                        "".join("\n  " + n for n in changed)))
        print("frame600.zv1.xz: %d bytes" % os.path.getsize(STORED_STATE))
        return 0
    with lzma.open(STORED_STATE) as f:
        stored = f.read()
    expected = read_expected()
    lines, written = measure(a.zv1, a.cart, stored)
    failed = 0
    if written != stored:
        first = next((i for i in range(min(len(written), len(stored))) if written[i] != stored[i]),
                     min(len(written), len(stored)))
        print("FAIL: the frame-%d state file differs from the stored one (%d and %d bytes, first at byte %d)"
              % (STORED_AT, len(written), len(stored), first))
        failed += 1
    got = dict(lines)
    for name, digest in expected:
        if got.get(name) != digest:
            print("FAIL: %s: %s, expected %s" % (name, got.get(name), digest))
            failed += 1
    if {n for n, _ in expected} != set(got):
        print("FAIL: expected.txt lists %s; this check measures %s" % (sorted(n for n, _ in expected),
                                                                     sorted(got)))
        failed += 1
    if failed:
        print("%d expectation(s) not met; if the change is meant, run scripts/regen_expected.sh" % failed)
        return 1
    print("all %d stored expectations met" % len(expected))
    return 0


if __name__ == "__main__":
    sys.exit(main())
