"""Runs of the real zv1 program on the test cartridge over 127.0.0.1: two
processes in a match (plain, both ended by the same frame limit, a picture
of a frame inside the match, a third guest refused, with lag and loss,
through a hostile relay, through a relay that forges the guest's inputs,
and with one side stopped for longer than the silence limit), the local
rollback test at every depth, and a window on Xvfb during the handshake.

    zv1_runs.py match|limit|shot|full|lagloss|hostile|forged|stall|local|window --zv1 PATH --cart DIR

Every UDP port is chosen by the system. Exits 0 when every check held."""
import argparse
import concurrent.futures
import ctypes
import ctypes.util
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no compiled copies of its modules in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import virtual_display  # noqa: E402
import zv1n  # noqa: E402

FAILS = []


def check(cond, what):
    if not cond:
        FAILS.append(what)
        print("FAIL: " + what, flush=True)
    return cond


def write_ini(folder, cart, disk=None, extra=""):
    path = os.path.join(folder, "game.ini")
    with open(path, "w") as f:
        f.write("[paths]\nrom = %s/rom/cart.bin\ndisk = %s\nsamples = %s/sound\nsaves = saves\n"
                "capture = capture\n[net]\nport = 0\n%s" % (cart, disk or cart + "/disk/cart.img", cart, extra))
    return path


def write_script(folder, name, period, p1, p2, frames=4000):
    """An input script that switches a button on and off every `period` frames."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        for start in range(30, frames, 2 * period):
            f.write("%d %d %08X %08X\n" % (start, start + period - 1, p1, p2))
    return path


class Run:
    """One zv1 process; its standard error goes to a file."""

    def __init__(self, zv1, folder, args, env=None):
        self.log = os.path.join(folder, "zv1_%d.log" % random.randrange(1 << 30))
        self.out = open(self.log, "w")
        e = dict(os.environ)
        e.update(env or {})
        e.setdefault("SDL_AUDIODRIVER", "dummy")
        self.p = subprocess.Popen([zv1] + args, cwd=folder, stdout=self.out, stderr=subprocess.STDOUT, env=e)

    def text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def wait_for(self, pattern, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            m = re.search(pattern, self.text())
            if m:
                return m
            if self.p.poll() is not None:
                m = re.search(pattern, self.text())
                return m
            time.sleep(0.02)
        return None

    def finish(self, timeout=180):
        try:
            code = self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            code = "timeout"
        self.out.close()
        return code


def summary(text):
    m = re.search(r"\[net\] fin: frame (\d+), (\d+) rollbacks, (\d+) frames re-simulados(, DESINCRONIZADO)?",
                  text)
    hashes = dict(re.findall(r"\[net\] hash confirmado frame (\d+) = ([0-9a-f]{16})", text))
    return m, hashes


def start_pair(a, folder, host_args, guest_args, guest_folder=None, via=None):
    """Host, then guest joining it (or joining `via(port)`'s port)."""
    host = Run(a.zv1, folder, ["--host"] + host_args)
    m = host.wait_for(r"puerto UDP (\d+)")
    if not check(m, "host status line with its port"):
        host.p.kill()
        return host, None
    port = int(m.group(1))
    if via:
        port = via(port)
    guest = Run(a.zv1, guest_folder or folder, ["--join", "127.0.0.1:%d" % port] + guest_args)
    return host, guest


def judge_pair(host, guest, folder, tag, need_rollbacks=True, states=True):
    hc, gc = host.finish(), guest.finish()
    ht, gt = host.text(), guest.text()
    check(hc == 0 and gc == 0, "%s: exit codes %s %s" % (tag, hc, gc))
    hs, hh = summary(ht)
    gs, gh = summary(gt)
    if not check(hs and gs, "%s: summary lines\n--host--\n%s\n--guest--\n%s" % (tag, ht[-3000:], gt[-3000:])):
        return
    check("DESINCRONIZ" not in ht + gt, "%s: desync reported\n%s" % (tag, "\n".join(l for l in (ht + gt).splitlines() if "DESINC" in l)))
    check("600" in hh and "1200" in hh and "600" in gh and "1200" in gh,
          "%s: hash lines %r %r" % (tag, hh, gh))
    check(hh.get("600") == gh.get("600") and hh.get("1200") == gh.get("1200"), "%s: hashes differ" % tag)
    rb = int(hs.group(2)) + int(gs.group(2))
    if need_rollbacks:
        check(rb > 0 and int(hs.group(3)) + int(gs.group(3)) > 0, "%s: no rollbacks" % tag)
    print("%s: host %s rollbacks %s re-simulated, guest %s / %s, hashes %s" %
          (tag, hs.group(2), hs.group(3), gs.group(2), gs.group(3), sorted(hh.items())), flush=True)
    if states:
        hf, gf = os.path.join(folder, "host.state"), os.path.join(folder, "guest", "guest.state")
        ok = os.path.exists(hf) and os.path.exists(gf)
        check(ok and open(hf, "rb").read() == open(gf, "rb").read(), "%s: --save-at files differ" % tag)
        if ok:
            # Player 1 is the host's own script column, player 2 the guest's
            # player-2 column, on both boards.
            dsw, p1, p2 = result_words(gf)
            check((p1, p2) == (0xFFFFFFFE, 0xFFFFFFDF), "%s: players' words %08x %08x" % (tag, p1, p2))


def guest_folder(a, folder, disk_differs):
    """The guest's own folder: other DIP settings and, when asked, a disk
    whose operator zone differs from the host's."""
    g = os.path.join(folder, "guest")
    os.makedirs(g, exist_ok=True)
    disk = None
    if disk_differs:
        disk = os.path.join(g, "other.img")
        shutil.copy(a.cart + "/disk/cart.img", disk)
        with open(disk, "r+b") as f:
            f.seek(2 * 512)
            f.write(bytes((i * 31 + 7) & 0xFF for i in range(17 * 512)))
    write_ini(g, a.cart, disk, "[game]\nblood_level = 1\nfree_play = false\nblood_color = white\n")
    return g, disk


FRAMES = ["--frames", "1300"]


def pressed(frame, period):
    """Whether write_script's button is held at `frame`."""
    return frame >= 30 and (frame - 30) % (2 * period) < period


# A frame whose state holds both scripted buttons held (the frames just
# before it, whose words the game last read, hold them too).
SAVE_AT = next(f for f in range(1150, 1260) if all(pressed(g, 7) and pressed(g, 5) for g in range(f - 2, f + 1)))
RESULT_AT = 64 + 1616 + 524288  # the cartridge's result block opens RAM2 in a state file


def result_words(path):
    """dsw_start, p1 and p2 of the cartridge's result block in a state file."""
    with open(path, "rb") as f:
        f.seek(RESULT_AT + 13 * 4)
        dsw = struct.unpack("<I", f.read(4))[0]
        f.seek(RESULT_AT + 16 * 4)
        p1, p2 = struct.unpack("<II", f.read(8))
    return dsw, p1, p2


def match_args(folder, script_name, state):
    return ["--config", "game.ini", "--headless", "--input-script", script_name, "--save-at", str(SAVE_AT),
            state] + FRAMES


def run_match(a, tag, extra=(), disk_differs=False):
    folder = tempfile.mkdtemp(prefix="zv1net_")
    try:
        write_ini(folder, a.cart)
        g, disk = guest_folder(a, folder, disk_differs)
        write_script(folder, "h.txt", 7, 0xFFFFFFFE, 0xFFFFFFFF)
        write_script(g, "g.txt", 5, 0xFFFFFFFF, 0xFFFFFFDF)
        before = open(disk, "rb").read() if disk else None
        ini_before = open(os.path.join(g, "game.ini")).read()
        host, guest = start_pair(a, folder, match_args(folder, "h.txt", "host.state") + ["--delay", "1"] + list(extra),
                                 match_args(g, "g.txt", "guest.state") + list(extra), g)
        if guest is None:
            return
        judge_pair(host, guest, folder, tag)
        gf = os.path.join(g, "guest.state")
        if disk_differs and os.path.exists(gf):
            # The host's DIP word (default settings), not the guest's own.
            check(result_words(gf)[0] == 0xFFFFF1FF, "%s: DIP word %08x" % (tag, result_words(gf)[0]))
        if disk:
            check(open(disk, "rb").read() == before, "%s: the guest's disk image changed" % tag)
            check(not os.path.exists(os.path.join(g, "saves", "zv1_disk.ovl")), "%s: overlay file written" % tag)
        check(open(os.path.join(g, "game.ini")).read() == ini_before, "%s: the guest's game.ini changed" % tag)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---- both sides ended by the same frame limit --------------------------------

LIMIT = 600


def run_limit(a):
    """Both sides with --frames N and --save-at N (and a screenshot of N):
    each ends at N only once N's inputs are final on both, so both write
    the same files. Plain, then with lag and loss. The host is given port
    0, which leaves the port to game.ini (0 there: the system's choice)."""
    for tag, extra in (("limit", []), ("limit, lag 40 ms, loss 10 %", ["--net-lag", "40", "--net-loss", "10"])):
        folder = tempfile.mkdtemp(prefix="zv1net_")
        try:
            write_ini(folder, a.cart)
            g, _ = guest_folder(a, folder, False)
            write_script(folder, "h.txt", 7, 0xFFFFFFFE, 0xFFFFFFFF)
            write_script(g, "g.txt", 5, 0xFFFFFFFF, 0xFFFFFFDF)

            def args(script_name):
                return ["--config", "game.ini", "--headless", "--input-script", script_name, "--frames",
                        str(LIMIT), "--save-at", str(LIMIT), "end.state", "--screenshot", str(LIMIT),
                        "end.bmp"] + extra

            host, guest = start_pair(a, folder, ["0"] + args("h.txt"), args("g.txt"), g)
            if guest is None:
                return
            hc, gc = host.finish(), guest.finish()
            ht, gt = host.text(), guest.text()
            check(hc == 0 and gc == 0, "%s: exit codes %s %s\n--host--\n%s\n--guest--\n%s" %
                  (tag, hc, gc, ht[-2000:], gt[-2000:]))
            for side, t in (("host", ht), ("guest", gt)):
                s, h = summary(t)
                check(s and s.group(1) == str(LIMIT), "%s: %s summary %s" % (tag, side, s and s.group(0)))
                check(not re.search("rival salió|sin noticias|DESINCRONIZ|Error", t), "%s: %s\n%s" % (tag, side, t[-2000:]))
            check(summary(ht)[1].get(str(LIMIT)) == summary(gt)[1].get(str(LIMIT)) is not None,
                  "%s: hash of frame %d" % (tag, LIMIT))
            for name in ("end.state", "end.bmp"):
                hf, gf = os.path.join(folder, name), os.path.join(g, name)
                ok = os.path.exists(hf) and os.path.exists(gf)
                check(ok and open(hf, "rb").read() == open(gf, "rb").read(), "%s: %s differs or is missing" %
                      (tag, name))
            print("%s: host %s, guest %s" % (tag, summary(ht)[0] and summary(ht)[0].group(0),
                                              summary(gt)[0] and summary(gt)[0].group(0)), flush=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


# ---- a picture of a frame inside a match -------------------------------------

SHOT_AT = 901


def run_shot(a):
    """--screenshot and --save-at of a frame inside the match (not its last),
    with lag and inputs that change every 6 frames, so that both sides run
    that frame on predictions first: both write the picture and the state
    of the frame's final run, the same as the local rollback test at depth
    0 writes. Several rounds: a misprediction does not come every time."""
    folder = tempfile.mkdtemp(prefix="zv1net_")
    try:
        write_ini(folder, a.cart)
        g = os.path.join(folder, "guest")
        os.makedirs(g)
        write_ini(g, a.cart)
        for d in (folder, g):
            write_script(d, "s.txt", 6, 0xFFFFFFFE, 0xFFFFFFDF)

        def args(tag):
            return ["--config", "game.ini", "--headless", "--input-script", "s.txt", "--frames", "960",
                    "--screenshot", str(SHOT_AT), tag + ".bmp", "--save-at", str(SHOT_AT), tag + ".state"]

        ref = Run(a.zv1, folder, args("ref") + ["--rollback-test", "0"])
        check(ref.finish() == 0, "shot: the local rollback test\n" + ref.text()[-2000:])
        want = [open(os.path.join(folder, "ref" + ext), "rb").read() for ext in (".bmp", ".state")]
        rollbacks = 0
        for rnd in range(4):
            tag = "r%d" % rnd
            host, guest = start_pair(a, folder, args(tag) + ["--delay", "0", "--net-lag", "40"],
                                     args(tag) + ["--net-lag", "40"], g)
            if guest is None:
                return
            hc, gc = host.finish(), guest.finish()
            ht, gt = host.text(), guest.text()
            check(hc == 0 and gc == 0, "shot %d: exit codes %s %s\n--host--\n%s\n--guest--\n%s" %
                  (rnd, hc, gc, ht[-2000:], gt[-2000:]))
            for side, d in (("host", folder), ("guest", g)):
                for ext, w in zip((".bmp", ".state"), want):
                    f = os.path.join(d, tag + ext)
                    check(os.path.exists(f) and open(f, "rb").read() == w,
                          "shot %d: the %s's %s differs from the local test's" % (rnd, side, ext))
            for t in (ht, gt):
                m = summary(t)[0]
                rollbacks += int(m.group(2)) if m else 0
        check(rollbacks > 0, "shot: no side ever predicted wrong")
        print("shot: frame %d's picture and state equal the local test's in 4 rounds (%d rollbacks)" %
              (SHOT_AT, rollbacks), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---- a second guest for a host already in a match ---------------------------

def run_full(a):
    """A host in a match answers another guest's HELLO with a refusal that
    says the match is full: that guest says so and exits 1 at once (it
    would otherwise wait two minutes). The match goes on; SIGTERM ends it
    on the host as the player's own end (exit 0), and the guest, whose
    peer left, exits 1 with its reason told."""
    folder = tempfile.mkdtemp(prefix="zv1net_")
    try:
        write_ini(folder, a.cart)
        args = ["--config", "game.ini", "--headless", "--frames", "10000000"]
        host, guest = start_pair(a, folder, args, args)
        if guest is None:
            return
        port = int(host.wait_for(r"puerto UDP (\d+)").group(1))
        ok = guest.wait_for(r"hash confirmado frame 600", 120)
        if not check(ok, "full: the match did not run\n%s\n%s" % (host.text()[-2000:], guest.text()[-2000:])):
            host.p.kill()
            guest.p.kill()
            host.finish()
            guest.finish()
            return
        third = Run(a.zv1, folder, ["--config", "game.ini", "--headless", "--join", "127.0.0.1:%d" % port])
        t0 = time.monotonic()
        code = third.finish(60)
        tt = third.text()
        check(code == 1 and "partida completa" in tt, "full: the third guest: exit code %s\n%s" % (code, tt[-2000:]))
        check(host.p.poll() is None and guest.p.poll() is None, "full: the match ended")
        print("full: the third guest was refused in %.2f s: %s" %
              (time.monotonic() - t0, [l for l in tt.splitlines() if "Error" in l]), flush=True)
        host.p.send_signal(signal.SIGTERM)
        hc, gc = host.finish(60), guest.finish(60)
        ht, gt = host.text(), guest.text()
        check(hc == 0, "full: host exit code %s\n%s" % (hc, ht[-2000:]))
        check(gc == 1 and "el rival salió" in gt and "Error" not in gt,
              "full: guest exit code %s\n%s" % (gc, gt[-2000:]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---- hostile relay ---------------------------------------------------------

class Relay:
    """Sits between guest and host, forwards both ways, and injects junk,
    malformed and replayed datagrams from the genuine addresses."""

    def __init__(self, host_port, rng):
        self.rng = rng
        self.to_host = ("127.0.0.1", host_port)
        self.stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # a player of another build
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # the guest talks to this
        self.front.bind(("127.0.0.1", 0))
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # this talks to the host
        self.back.bind(("127.0.0.1", 0))
        self.guest = None
        self.seen = {"h": [], "g": []}  # recent genuine datagrams of each side
        self.latest = {"h": 0, "g": 0}  # newest INPUTS first frame seen
        self.injected = 0
        self.stop = False
        self.inputs_seen = 0
        self.pre_match_flood()
        self.t = threading.Thread(target=self.loop, daemon=True)
        self.t.start()

    def port(self):
        return self.front.getsockname()[1]

    def pre_match_flood(self):
        # Before any HELLO the host must not take this address as its peer.
        for d in self.junk_set(0, hello=False) + [zv1n.pack(t) for t in (2, 3, 4, 5, 6, 7)]:
            self.back.sendto(d, self.to_host)

    def junk_set(self, near, hello=True):
        """Random bytes, every type at wrong lengths, INPUTS with extreme
        frames, counts, acknowledgements and hash frames, and well-formed
        datagrams of the handshake. A well-formed HELLO (of another build)
        only when `hello`: sent from the guest's own address before the
        host knows it, it would take the guest's place."""
        r = self.rng
        out = [bytes(r.randrange(256) for _ in range(r.randrange(0, 400))) for _ in range(40)]
        for t in range(0, 9):
            for n in list(range(0, 48, 7)) + [49, 51, 100, 303, 304, 305, 400]:
                if t == zv1n.BYE and n == 48:
                    continue  # a real BYE ends the match; one of any other length must not
                body = zv1n.pack(t, count=r.randrange(256), first=r.randrange(1 << 32), ack=r.randrange(1 << 32))
                out.append((body + bytes(400))[:n])
        words = [r.randrange(1 << 32) for _ in range(64)]
        # Frames far outside what the peer could send, and old ones no
        # longer held (other words for a frame still held are a forged
        # input: that is reported, see ForgingRelay).
        extremes = [0xFFFFFFFF, 0xFFFFFFC0, (near - 600) & 0xFFFFFFFF, (near - 1000) & 0xFFFFFFFF,
                    (near + 1000) & 0xFFFFFFFF, (near + 100000) & 0xFFFFFFFF]
        if near > 1100:
            extremes.append(0)
        for first in extremes:
            for count in (1, 64):
                out.append(zv1n.inputs(first, words[:count], ack=r.choice([0, 0xFFFFFFFF, near + 5000]),
                                       hash_frame=r.choice([-1, -2, 61, 60 * 10 ** 12, (1 << 63) - 1]),
                                       hash_=r.randrange(1 << 64)))
        for count in (0, 65, 255):
            out.append(zv1n.pack(zv1n.INPUTS, count=count, first=near) + bytes(256))
        out.append(zv1n.pack(zv1n.INPUTS, count=64, first=near) + bytes(16))  # shorter than its count
        out.append(zv1n.pack(zv1n.INPUTS, count=1, first=near, version=3) + bytes(4))
        out.append(zv1n.pack(zv1n.INPUTS, count=1, first=near, magic=b"ZV1X") + bytes(4))
        for t in ((zv1n.HELLO,) if hello else ()) + (zv1n.WELCOME, zv1n.REJECT, zv1n.DATA_ACK):
            out.append(zv1n.pack(t, build=r.randrange(1 << 64), delay=r.choice([-1, 9, 1 << 30]),
                                 hash_frame=r.choice([0, 1 << 40])))
        out.append(zv1n.pack(zv1n.DATA, first=100, ack=8704, payload=bytes(256)))
        return out

    def inject(self, side):
        if side == "h":
            # Someone else asks to join the match under way.
            self.stranger.sendto(zv1n.pack(zv1n.HELLO, build=self.rng.randrange(1 << 64)), self.to_host)
        near = self.latest["g" if side == "h" else "h"]
        batch = self.junk_set(near)
        old = self.seen["g" if side == "h" else "h"]
        batch += [old[self.rng.randrange(len(old))] for _ in range(min(len(old), 50))]  # replays
        self.rng.shuffle(batch)
        for d in batch:
            self.send(side, d)
        self.injected += len(batch)

    def send(self, side, d):
        if side == "h":
            self.back.sendto(d, self.to_host)
        elif self.guest:
            self.front.sendto(d, self.guest)

    def note(self, side, d):
        u = zv1n.unpack(d)
        if u and u["type"] == zv1n.INPUTS:
            self.inputs_seen += 1
            self.latest[side] = max(self.latest[side], u["first"])
            lst = self.seen[side]
            lst.append(d)
            if len(lst) > 400:
                del lst[:200]

    def loop(self):
        socks = [self.front, self.back]
        for s in socks:
            s.setblocking(False)
        # Junk rides on the match's own traffic, not on the clock: a batch
        # each way after every 150 genuine INPUTS, so a fast pair of boards
        # gets as much of it as a slow one.
        next_inject = 20
        while not self.stop:
            moved = False
            for s in socks:
                try:
                    d, addr = s.recvfrom(4096)
                except BlockingIOError:
                    continue
                moved = True
                if s is self.front:
                    self.guest = addr
                    self.note("g", d)
                    self.back.sendto(d, self.to_host)
                else:
                    self.note("h", d)
                    if self.guest:
                        self.front.sendto(d, self.guest)
            if self.inputs_seen > next_inject:
                self.inject("h")
                self.inject("g")
                next_inject = self.inputs_seen + 150
            if not moved:
                time.sleep(0.0005)


def run_hostile(a):
    folder = tempfile.mkdtemp(prefix="zv1net_")
    relay = None
    try:
        write_ini(folder, a.cart)
        g, _ = guest_folder(a, folder, False)
        write_script(folder, "h.txt", 7, 0xFFFFFFFE, 0xFFFFFFFF)
        write_script(g, "g.txt", 5, 0xFFFFFFFF, 0xFFFFFFDF)
        # A stranger floods the waiting host's port, HELLOs of another
        # build among the junk: each is refused and the host waits on.
        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        holder = {}

        def via(port):
            rng = random.Random(1994)
            holder["relay"] = Relay(port, rng)
            for d in holder["relay"].junk_set(0) * 3:
                stranger.sendto(d, ("127.0.0.1", port))
            # The flood may overflow the host's buffer: one more HELLO of
            # another build, repeated until its REJECT comes back.
            stranger.settimeout(0.5)
            end = time.monotonic() + 60
            holder["rejected"] = False
            while time.monotonic() < end and not holder["rejected"]:
                stranger.sendto(zv1n.pack(zv1n.HELLO, build=rng.randrange(1 << 64)), ("127.0.0.1", port))
                try:
                    while not holder["rejected"]:
                        d = zv1n.unpack(stranger.recvfrom(512)[0])
                        holder["rejected"] = bool(d and d["type"] == zv1n.REJECT)
                except socket.timeout:
                    pass
            return holder["relay"].port()

        host, guest = start_pair(a, folder, match_args(folder, "h.txt", "host.state") + ["--delay", "1"],
                                 match_args(g, "g.txt", "guest.state"), g, via)
        relay = holder.get("relay")
        if guest is None:
            return
        judge_pair(host, guest, folder, "hostile", need_rollbacks=False)
        check(holder["rejected"], "hostile: no REJECT for a HELLO of another build")
        check(host.text().count("intentó unirse") == 1, "hostile: the refused stranger not told once")
        check(relay.injected > 1000, "hostile: only %d datagrams injected" % relay.injected)
        print("hostile: %d datagrams injected" % relay.injected, flush=True)
    finally:
        if relay:
            relay.stop = True
        shutil.rmtree(folder, ignore_errors=True)


# ---- forged inputs from the guest's address ----------------------------------

class ForgingRelay(Relay):
    """Forwards faithfully; once the match runs, sends the host INPUTS from
    the very address the host takes for its guest (the relay's), whose
    first frames sweep 0 to 40,000 in steps of 64, 64 forged words each."""

    def __init__(self, host_port):
        self.swept = 0
        super().__init__(host_port, random.Random(26))

    def pre_match_flood(self):
        pass

    def inject(self, side):
        if side != "h" or self.swept or self.latest["g"] < 150:
            return
        for first in range(0, 40001, 64):
            self.back.sendto(zv1n.inputs(first, [0x12345678] * 64), self.to_host)
            self.swept += 1
            if first % 4096 == 0:
                time.sleep(0.002)  # in bursts the host's receive buffer can hold


def run_forged(a):
    folder = tempfile.mkdtemp(prefix="zv1net_")
    relay = None
    try:
        write_ini(folder, a.cart)
        g, _ = guest_folder(a, folder, False)
        write_script(folder, "h.txt", 7, 0xFFFFFFFE, 0xFFFFFFFF)
        write_script(g, "g.txt", 5, 0xFFFFFFFF, 0xFFFFFFDF)
        holder = {}

        def via(port):
            holder["relay"] = ForgingRelay(port)
            return holder["relay"].port()

        host, guest = start_pair(a, folder, match_args(folder, "h.txt", "host.state") + ["--delay", "1"],
                                 match_args(g, "g.txt", "guest.state"), g, via)
        relay = holder.get("relay")
        if guest is None:
            return
        hc, gc = host.finish(), guest.finish()
        ht, gt = host.text(), guest.text()
        # The host reported the forgery as a desync: its match is not the one
        # asked for, and its exit code says so. Forged words for frames the
        # host had not received yet were played: the guest then sees the
        # boards part, and says so in its exit code too.
        check(hc == 1 and gc == (1 if "DESINCRONIZ" in gt else 0), "forged: exit codes %s %s\n--host--\n%s\n--guest--\n%s" %
              (hc, gc, ht[-1500:], gt[-1500:]))
        check(relay.swept == 626, "forged: %d forged datagrams sent" % relay.swept)
        hs, hh = summary(ht)
        gs, gh = summary(gt)
        check(hs and gs, "forged: summary lines\n--host--\n%s\n--guest--\n%s" % (ht[-3000:], gt[-3000:]))
        # The host says once that its peer's inputs contradict each other,
        # marks its summary, and both sides hash to the end of the match.
        check(ht.count("ENTRADAS CONTRADICTORIAS") == 1, "forged: report lines\n" + ht[-3000:])
        check(hs and hs.group(4), "forged: the host's summary is not marked")
        for side, h in (("host", hh), ("guest", gh)):
            check("600" in h and "1200" in h, "forged: %s hash lines %r" % (side, h))
        print("forged: %d datagrams swept; host hashes %s; %s" %
              (relay.swept, sorted(hh), [l for l in ht.splitlines() if "CONTRADICTORIAS" in l]), flush=True)
    finally:
        if relay:
            relay.stop = True
        shutil.rmtree(folder, ignore_errors=True)


# ---- one side stopped for longer than the silence limit ---------------------

def run_stall(a):
    folder = tempfile.mkdtemp(prefix="zv1net_")
    try:
        write_ini(folder, a.cart)
        args = ["--config", "game.ini", "--headless", "--frames", "10000000"]
        host, guest = start_pair(a, folder, args, args)
        if guest is None:
            return
        # Both sides well into the match, then the guest is stopped: the
        # host gives up after 10 s without news and says BYE.
        ok = guest.wait_for(r"hash confirmado frame 600", 120) and host.wait_for(r"hash confirmado frame 600", 120)
        if not check(ok, "stall: the match did not run\n%s\n%s" % (host.text()[-2000:], guest.text()[-2000:])):
            host.p.kill()
            guest.p.kill()
            host.finish()
            guest.finish()
            return
        guest.p.send_signal(signal.SIGSTOP)
        hc = host.finish(120)
        check("sin noticias del rival" in host.text(), "stall: host\n" + host.text()[-2000:])
        # A match that lost its peer fails, its reason already told.
        check(hc == 1 and "Error" not in host.text(), "stall: host exit code %s" % hc)
        # Resumed, the guest finds the BYE among what waited for it.
        guest.p.send_signal(signal.SIGCONT)
        t0 = time.monotonic()
        gc = guest.finish(120)
        gt = guest.text()
        check("el rival salió" in gt and "sin noticias" not in gt, "stall: guest\n" + gt[-2000:])
        check(gc == 1 and "Error" not in gt, "stall: guest exit code %s" % gc)
        print("stall: the resumed guest ended %.1f s after SIGCONT: %s" %
              (time.monotonic() - t0, [l for l in gt.splitlines() if "rival" in l]), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---- local rollback test at every depth -------------------------------------

def run_local(a):
    folder = tempfile.mkdtemp(prefix="zv1net_")
    try:
        write_ini(folder, a.cart)
        write_script(folder, "s.txt", 9, 0xFFFFFFFE, 0xFFFFFFEF)

        def one(depth):
            d = os.path.join(folder, "d%d" % depth)
            os.makedirs(d)
            r = Run(a.zv1, folder, ["--config", "game.ini", "--headless", "--rollback-test", str(depth),
                                    "--frames", "610", "--input-script", "s.txt", "--save-at", "600",
                                    d + "/s.state", "--screenshot", "600", d + "/shot.png", "--wav",
                                    d + "/out.wav"])
            code = r.finish()
            t = r.text()
            files = [open(os.path.join(d, n), "rb").read() if os.path.exists(os.path.join(d, n)) else None
                     for n in ("s.state", "shot.png", "out.wav")]
            return depth, code, summary(t), files

        with concurrent.futures.ThreadPoolExecutor(4) as ex:
            results = sorted(ex.map(one, range(15)))
        _, code0, (s0, h0), files0 = results[0]
        check(code0 == 0 and s0 and "600" in h0 and all(files0), "depth 0 run")
        for depth, code, (s, h), files in results[1:]:
            check(code == 0 and s, "depth %d: run" % depth)
            check(h.get("600") == h0.get("600"), "depth %d: hash %r vs %r" % (depth, h, h0))
            for name, f, f0 in zip(("state", "screenshot", "wav"), files, files0):
                check(f is not None and f == f0, "depth %d: %s differs from depth 0" % (depth, name))
            if s:
                check(int(s.group(2)) > 0, "depth %d: no rollbacks" % depth)
        print("local: depths 1..14 match depth 0, hash %s" % h0.get("600"), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---- a window during the handshake ----------------------------------------

class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_window(display, window):
    """Asks a window to close the way a window manager does."""
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        return False
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = window
    ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, window, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)
    return True


def window_titles(display):
    out = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout
    return re.findall(r"(0x[0-9a-f]+) \"([^\"]*)\"", out)


def run_window(a):
    if not shutil.which("Xvfb"):
        print("SKIP: no Xvfb")
        return
    if not check(shutil.which("xwininfo"), "window: xwininfo (x11-utils) is missing"):
        return
    xvfb, display = virtual_display.start()
    if not check(display, "window: Xvfb is installed but gave no display"):
        return
    folder = tempfile.mkdtemp(prefix="zv1net_")
    try:
        write_ini(folder, a.cart)
        env = {"DISPLAY": display, "SDL_VIDEODRIVER": "x11", "SDL_RENDER_DRIVER": "software", "ZV_LANG": "en"}
        host = Run(a.zv1, folder, ["--config", "game.ini", "--host"], env)
        check(host.wait_for(r"Esperando al rival en el puerto UDP \d+"), "window: status line on stderr")
        win = None
        end = time.monotonic() + 120  # a busy machine can be slow to map the window
        while time.monotonic() < end and not win:
            for wid, title in window_titles(display):
                if "Esperando al rival en el puerto UDP" in title:
                    win = int(wid, 16)
            time.sleep(0.05)
        check(win, "window: the title shows the status line")
        # Still answering: a close request ends the run cleanly and soon.
        if win and close_window(display, win):
            t0 = time.monotonic()
            # A host that waits without answering its window never closes;
            # one that answers closes within a frame or two, however busy
            # the machine, so the bound only has to be finite.
            code = host.finish(timeout=120)
            check(code == 0, "window: exit code %s after closing\n%s" % (code, host.text()))
            check("Error" not in host.text(), "window: reported an error\n" + host.text())
            print("window: the title showed the status line; closed after %.2f s, exit code %s" %
                  (time.monotonic() - t0, code), flush=True)
        else:
            host.p.kill()
            host.finish()
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["match", "limit", "shot", "full", "lagloss", "hostile", "forged", "stall",
                                     "local", "window"])
    ap.add_argument("--zv1", required=True)
    ap.add_argument("--cart", required=True)
    a = ap.parse_args()
    if a.what == "match":
        run_match(a, "match", disk_differs=True)
    elif a.what == "limit":
        run_limit(a)
    elif a.what == "shot":
        run_shot(a)
    elif a.what == "full":
        run_full(a)
    elif a.what == "lagloss":
        run_match(a, "lag 40 ms, loss 10 %", ["--net-lag", "40", "--net-loss", "10"])
    elif a.what == "hostile":
        run_hostile(a)
    elif a.what == "forged":
        run_forged(a)
    elif a.what == "stall":
        run_stall(a)
    elif a.what == "local":
        run_local(a)
    else:
        run_window(a)
    print("FAILED: %d" % len(FAILS) if FAILS else "all checks passed")
    sys.exit(1 if FAILS else 0)


if __name__ == "__main__":
    main()
