"""Two paced zv1 windows on a virtual display (Xvfb) play the test
cartridge against each other over 127.0.0.1 with artificial lag and loss;
prints each side's frames per second from connection to the end, its
rollbacks and re-simulated frames, and whether a desync was seen.

    net_paced.py --zv1 PATH --cart DIR [--frames 3600] [--lag 50] [--loss 5]"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no compiled copies of its modules in the tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import virtual_display  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zv1", required=True)
    ap.add_argument("--cart", required=True)
    ap.add_argument("--frames", type=int, default=3600)
    ap.add_argument("--lag", type=int, default=50)
    ap.add_argument("--loss", type=int, default=5)
    a = ap.parse_args()
    if not shutil.which("Xvfb"):
        print("net paced: skipped (no Xvfb)")
        return 0
    xvfb, display = virtual_display.start()
    if not display:
        print("net paced: Xvfb is installed but gave no display")
        return 1
    folder = tempfile.mkdtemp(prefix="zv1paced_")
    procs = []
    try:
        with open(os.path.join(folder, "game.ini"), "w") as f:
            f.write("[paths]\nrom = %s/rom/cart.bin\ndisk = %s/disk/cart.img\nsamples = %s/sound\n"
                    "saves = saves\ncapture = capture\n[net]\nport = 0\n" % (a.cart, a.cart, a.cart))
        for name, period, p1, p2 in (("h.txt", 7, 0xFFFFFFFE, 0xFFFFFFFF), ("g.txt", 5, 0xFFFFFFFF, 0xFFFFFFDF)):
            with open(os.path.join(folder, name), "w") as f:
                for s in range(30, a.frames, 2 * period):
                    f.write("%d %d %08X %08X\n" % (s, s + period - 1, p1, p2))
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_RENDER_DRIVER="software",
                   SDL_AUDIODRIVER="dummy")
        common = ["--config", "game.ini", "--frames", str(a.frames), "--net-lag", str(a.lag), "--net-loss",
                  str(a.loss)]
        logs = [os.path.join(folder, n) for n in ("host.log", "guest.log")]
        procs.append(subprocess.Popen([a.zv1, "--host", "--input-script", "h.txt"] + common, cwd=folder, env=env,
                                      stdout=open(logs[0], "w"), stderr=subprocess.STDOUT))
        # No deadlines of our own: both programs end by themselves (frame
        # limit, connect time-out, the match's own time-out), however slowly
        # a loaded machine starts them.
        port = None
        while not port:
            m = re.search(r"puerto UDP (\d+)", open(logs[0]).read())
            port = m and m.group(1)
            if not port and procs[0].poll() is not None:
                print("net paced: the host ended without a port:\n%s" % open(logs[0]).read()[-2000:])
                return 1
            time.sleep(0.01)
        procs.append(subprocess.Popen([a.zv1, "--join", "127.0.0.1:" + port, "--input-script", "g.txt"] + common,
                                      cwd=folder, env=env, stdout=open(logs[1], "w"), stderr=subprocess.STDOUT))
        seen = [{}, {}]
        running = True
        while running:
            # Whether they still run is asked before the logs are read, so
            # the last lines are seen even when both end during the pause.
            running = any(p.poll() is None for p in procs)
            now = time.monotonic()
            for i, log in enumerate(logs):
                text = open(log).read()
                if "connected" not in seen[i] and "[net] Conectado" in text:
                    seen[i]["connected"] = now
                if "end" not in seen[i] and "[net] fin:" in text:
                    seen[i]["end"] = now
            time.sleep(0.005)
        for p in procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        for i, (side, log) in enumerate(zip(("host", "guest"), logs)):
            text = open(log).read()
            m = re.search(r"\[net\] fin: frame (\d+), (\d+) rollbacks, (\d+) frames re-simulados(, DESINCRONIZADO)?",
                          text)
            if not m or "connected" not in seen[i] or "end" not in seen[i]:
                print("net paced: %s did not finish:\n%s" % (side, text[-2000:]))
                continue
            secs = max(seen[i]["end"] - seen[i]["connected"], 1e-3)  # both seen in one look
            print("net paced (%d ms lag, %d %% loss): %s %s frames in %.2f s = %.2f frames/s, %s rollbacks, "
                  "%s re-simulated frames, %s" %
                  (a.lag, a.loss, side, m.group(1), secs, (int(m.group(1)) - 1) / secs, m.group(2), m.group(3),
                   "DESYNC" if m.group(4) else "no desync"))
        hashes = [dict(re.findall(r"hash confirmado frame (\d+) = (\w+)", open(l).read())) for l in logs]
        print("net paced: confirmed hashes %s" % ("none yet" if not hashes[0] and not hashes[1] else
                                                 "equal" if hashes[0] == hashes[1] else "DIFFER: %r" % hashes))
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


sys.exit(main())
