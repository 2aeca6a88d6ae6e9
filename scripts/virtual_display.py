"""The one way the tests and benchmarks start a virtual X display: Xvfb on a
display number it picks itself (-displayfd, so a display in use never
collides), one 1280x1024 screen of 24 bits, no TCP listener, and optionally
the screen kept as an XWD file in a folder (-fbdir).

As a command it becomes that Xvfb (the same process, so a parent may wait
for it, signal it and have it end with itself):

    virtual_display.py --displayfd FD [--fbdir DIR] [--xvfb PATH]

As a module, start() runs it and waits for the display number however long
a busy machine makes that take (a server that ends first closes the pipe).
"""
import argparse
import os
import shutil
import subprocess
import sys


def command(displayfd, fbdir=None, xvfb="Xvfb"):
    """Xvfb's command line."""
    args = [xvfb, "-displayfd", str(displayfd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"]
    return args + (["-fbdir", fbdir] if fbdir else [])


def start(fbdir=None):
    """(process, ":N"); (process, None) after a server that gave no
    number, already stopped; (None, None) when Xvfb is missing."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    r, w = os.pipe()
    p = subprocess.Popen(command(w, fbdir, xvfb), pass_fds=(w,), stdout=subprocess.DEVNULL,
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
    args = command(a.displayfd, a.fbdir, a.xvfb)
    try:
        os.execvp(args[0], args)
    except OSError as e:
        print("no se pudo iniciar %s: %s" % (args[0], e), file=sys.stderr)
        return 127


if __name__ == "__main__":
    sys.exit(main())
