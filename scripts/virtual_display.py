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
import shutil
import subprocess
import sys

# The numbers it picks from: above those a desktop session uses.
FIRST, LAST = 100, 10000
# How many servers start() tries before it gives up.
ATTEMPTS = 5


def traces(num, tmp="/tmp"):
    """The files a server on display `num` makes (and may leave behind)."""
    return [os.path.join(tmp, ".X%d-lock" % num), os.path.join(tmp, ".tX%d-lock" % num),
            os.path.join(tmp, ".X11-unix", "X%d" % num), os.path.join(tmp, "server-%d.xkm" % num),
            "/var/lib/xkb/server-%d.xkm" % num]


def abstract_sockets():
    """Display numbers of the servers listening on this machine's abstract
    sockets (whose lock files another file system may hold)."""
    nums = set()
    try:
        with open("/proc/net/unix") as f:
            for line in f:
                name = line.split()[-1]
                if name.startswith("@/tmp/.X11-unix/X") and name[17:].isdigit():
                    nums.add(int(name[17:]))
    except OSError:
        pass
    return nums


def free_number(rng=random, tmp="/tmp"):
    """A display number with no trace of any server; None when it finds none."""
    busy = abstract_sockets()
    for _ in range(1000):
        num = rng.randrange(FIRST, LAST)
        if num not in busy and not any(os.path.lexists(t) for t in traces(num, tmp)):
            return num
    return None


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
