"""The one way the tests and benchmarks start a virtual X display: Xvfb on a
display number of its own choosing, one 1280x1024 screen of 24 bits, no TCP
listener, and optionally the screen kept as an XWD file in a folder
(-fbdir). The number is picked at random among those that no server, live
or gone, left a trace of (its lock file, its socket, its compiled keymap):
a trace another user left cannot be taken over, and a display in use is
never shared. Xvfb writes the number to -displayfd once clients may
connect; a server that gives none (it lost the number to another one
starting at the same time, or could not use it) is started again on
another number.

As a command it becomes that Xvfb (the same process, so a parent may wait
for it, signal it and have it end with itself); the caller starts it again
when it gives no number:

    virtual_display.py --displayfd FD [--fbdir DIR] [--xvfb PATH]

As a module, start() runs it, waits for the display number however long a
busy machine makes that take (a server that ends first closes the pipe),
and tries other numbers a few times.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys

# The numbers it picks from: above those a desktop session uses.
FIRST, LAST = 100, 10000
# How many servers start() tries before it gives up.
ATTEMPTS = 5


def trace_folders(tmp, xkb):
    """Where a server on display N leaves its files, and their names: its
    lock file (and the one it links into place) and compiled keymap in the
    temporary folder, its socket, and root's compiled keymap."""
    return [(tmp, r"\.t?X(\d+)-lock|server-(\d+)\.xkm"), (os.path.join(tmp, ".X11-unix"), r"X(\d+)"),
            (xkb, r"server-(\d+)\.xkm")]


def traced_numbers(tmp="/tmp", xkb="/var/lib/xkb", sockets="/proc/net/unix"):
    """The display numbers that some server, live or gone, left a trace of,
    or that a live one listens on as an abstract socket (whose lock file
    another file system may hold)."""
    nums = set()
    for folder, pattern in trace_folders(tmp, xkb):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            m = re.fullmatch(pattern, name)
            if m:
                nums.add(int(next(g for g in m.groups() if g)))
    try:
        with open(sockets) as f:
            for line in f:
                m = re.search(r" @/tmp/\.X11-unix/X(\d+)$", line.rstrip("\n"))
                if m:
                    nums.add(int(m.group(1)))
    except OSError:
        pass
    return nums


def free_number(rng=random, tmp="/tmp", xkb="/var/lib/xkb", sockets="/proc/net/unix"):
    """A display number, at random, with no trace of any server; None when
    every one has some."""
    busy = traced_numbers(tmp, xkb, sockets)
    free = [n for n in range(FIRST, LAST) if n not in busy]
    return rng.choice(free) if free else None


def command(displayfd, num, fbdir=None, xvfb="Xvfb"):
    """Xvfb's command line for display `num`."""
    args = [xvfb, ":%d" % num, "-displayfd", str(displayfd), "-screen", "0", "1280x1024x24", "-nolisten",
            "tcp"]
    return args + (["-fbdir", fbdir] if fbdir else [])


def start(fbdir=None):
    """(process, ":N"); (process, None) after servers that gave no number,
    already stopped; (None, None) when Xvfb is missing."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    p = None
    for _ in range(ATTEMPTS):
        p, display = start_once(xvfb, fbdir)
        if display:
            break
    return p, display


def start_once(xvfb, fbdir):
    """One server on a number of its own: (process, ":N" or None)."""
    num = free_number()
    if num is None:
        return None, None
    r, w = os.pipe()
    p = subprocess.Popen(command(w, num, fbdir, xvfb), pass_fds=(w,), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            break
        num += c
    os.close(r)
    if not num.strip():
        p.kill()
        p.wait()
        return p, None
    return p, ":" + num.decode().strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--displayfd", type=int, required=True)
    ap.add_argument("--fbdir")
    ap.add_argument("--xvfb", default="Xvfb")
    a = ap.parse_args()
    num = free_number()
    if num is None:
        print("ningún número de pantalla libre entre %d y %d" % (FIRST, LAST), file=sys.stderr)
        return 1
    args = command(a.displayfd, num, a.fbdir, a.xvfb)
    try:
        os.execvp(args[0], args)
    except OSError as e:
        print("no se pudo iniciar %s: %s" % (args[0], e), file=sys.stderr)
        return 127


if __name__ == "__main__":
    sys.exit(main())
