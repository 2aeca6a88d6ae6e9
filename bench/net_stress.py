"""Many online matches of two headless zv1 processes on the test cartridge,
each against a third sender: counts the matches and the lost ones.

Each match has its own seed, and everything random about it comes from
that seed, within the ranges given: both sides' --net-lag (0-100 ms) and
--net-loss (0-20 %), the host's input delay (0-4), when the guest joins
(0-4 s) and when the third sender starts (0-3 s) and for how long it sends
(2-15 s), counted from the moment the host waits on its port, every
datagram the third sender sends the host from a port of its own (random
bytes of random lengths and well-formed datagrams of every type, with
frame numbers around the match's), and when and for how long both
processes are stopped together once both are in the match (0.5-3 s in,
for 0-15 s: the machine they share stalls them both). Both players press
buttons from input scripts. A match is lost when either side exits with
anything but 0, ends on another frame than the limit, reports a desync,
or writes a state of the limit frame that differs from the other side's
or from the one the local rollback test (no network) writes. Every lost
match is printed with its seed; --replay SEED with the same ranges plays
that match again.

    net_stress.py --zv1 PATH --cart DIR [--matches 40] [--jobs 4] [--frames 3000]
                  [--seed 1] [--replay SEED] [--rate 2000] [--keep]
                  [--lag A-B] [--loss A-B] [--delay A-B] [--guest-at A-B]
                  [--third-at A-B] [--third-for A-B] [--freeze-at A-B] [--freeze-for A-B]

Every port is chosen by the system, so matches run side by side. Prints
one line per match, then the count, the wall time and the CPU time of the
zv1 processes. Exits 0 when no match was lost."""
import argparse
import concurrent.futures
import os
import random
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "net"))
import zv1n  # noqa: E402

# The guest's script presses player 2's button, the host's player 1's, with
# periods that keep both sides predicting wrong now and then.
SCRIPTS = (("h.txt", 7, 0xFFFFFFFE, 0xFFFFFFFF), ("g.txt", 5, 0xFFFFFFFF, 0xFFFFFFDF))
# No match of a few thousand frames takes this long, however loaded the
# machine: a process still running then is stuck and the match is lost.
STUCK_S = 900


def write_ini(folder, cart):
    with open(os.path.join(folder, "game.ini"), "w") as f:
        f.write("[paths]\nrom = %s/rom/cart.bin\ndisk = %s/disk/cart.img\nsamples = %s/sound\nsaves = saves\n"
                "capture = capture\n[net]\nport = 0\n" % (cart, cart, cart))


def script_lines(period, p1, p2, frames):
    return ["%d %d %08X %08X\n" % (s, s + period - 1, p1, p2) for s in range(30, frames, 2 * period)]


def write_scripts(folder, frames):
    both = []
    for name, period, p1, p2 in SCRIPTS:
        lines = script_lines(period, p1, p2, frames)
        both += lines
        with open(os.path.join(folder, name), "w") as f:
            f.writelines(lines)
    # The local rollback test plays both columns from one script.
    with open(os.path.join(folder, "both.txt"), "w") as f:
        f.writelines(both)


def span(text):
    """"A-B" (or "A") as a pair of numbers."""
    lo, _, hi = text.partition("-")
    return float(lo), float(hi or lo)


class Plan:
    """Everything random about one match, drawn from its seed within the
    ranges asked for."""

    def __init__(self, seed, a):
        r = random.Random(seed)
        self.seed = seed

        def whole(s):
            return r.randint(int(s[0]), int(s[1]))

        self.lag = (whole(a.lag), whole(a.lag))  # host, guest
        self.loss = (whole(a.loss), whole(a.loss))
        self.delay = whole(a.delay)
        self.guest_at = r.uniform(*a.guest_at)
        self.third_at = r.uniform(*a.third_at)
        self.third_for = r.uniform(*a.third_for)
        self.third_seed = r.randrange(1 << 32)
        # Both processes stopped at once for a while (the machine they share
        # stalls them both), some time after both are in the match.
        self.freeze_at = r.uniform(*a.freeze_at)
        self.freeze_for = r.uniform(*a.freeze_for)

    def text(self):
        freeze = ", both stopped %.2f s at %.2f s" % (self.freeze_for, self.freeze_at) if self.freeze_for > 0 else ""
        return ("seed %d: lag %d/%d ms, loss %d/%d %%, delay %d, guest at %.2f s, third sender %.2f-%.2f s%s" %
                (self.seed, self.lag[0], self.lag[1], self.loss[0], self.loss[1], self.delay, self.guest_at,
                 self.third_at, self.third_at + self.third_for, freeze))


class ThirdSender:
    """Sends the host, from a port of its own, a seeded mix of random bytes
    and well-formed datagrams of every type, at about `rate` a second."""

    def __init__(self, port, seed, rate, started):
        self.rng = random.Random(seed)
        self.to = ("127.0.0.1", port)
        self.rate = rate
        self.started = started  # time.monotonic() of the match's start: frames are guessed from it
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setblocking(False)
        self.sent = 0
        self.stop = threading.Event()

    def near_frame(self):
        # The cartridge runs some 200-300 frames a second headless.
        return int((time.monotonic() - self.started) * 250)

    def one(self):
        r = self.rng
        kind = r.randrange(10)
        if kind < 3:
            return bytes(r.randrange(256) for _ in range(r.randrange(0, 340)))
        near = self.near_frame()
        frame = r.choice([near + r.randint(-200, 200), r.randrange(1 << 32), 0, near])
        frame &= 0xFFFFFFFF
        t = r.randint(1, 7)
        if t == zv1n.INPUTS:
            count = r.randint(1, 64)
            words = [r.choice([0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFDF, r.randrange(1 << 32)]) for _ in range(count)]
            ack = r.choice([near + r.randint(-50, 50), 0, 0xFFFFFFFF, r.randrange(1 << 32)]) & 0xFFFFFFFF
            hf = r.choice([-1, 60 * r.randint(0, 100), r.randrange(-(1 << 63), 1 << 63)])
            return zv1n.inputs(frame, words, ack=ack, hash_frame=hf, hash_=r.randrange(1 << 64))
        if t == zv1n.DATA:
            off = r.choice([0, 256 * r.randint(0, 40), r.randrange(1 << 32)])
            return zv1n.pack(zv1n.DATA, first=off, ack=r.choice([8704, r.randrange(1 << 32)]),
                             payload=bytes(r.randrange(256) for _ in range(r.randint(0, 256))))
        return zv1n.pack(t, build=r.randrange(1 << 64), dsw=r.choice([0, 1, r.randrange(1 << 32)]),
                         delay=r.choice([0, 2, 9, -1, r.randrange(-(1 << 31), 1 << 31)]),
                         hash_frame=r.choice([8704, 0, r.randrange(-(1 << 63), 1 << 63)]),
                         hash_=r.randrange(1 << 64))

    def run(self, until):
        # Drawn ahead in pools, so that a high rate costs little: the
        # frames around the match's are drawn again for each pool.
        t0 = time.monotonic()
        pool = []
        while not self.stop.is_set() and time.monotonic() < until:
            if not pool:
                pool = [self.one() for _ in range(max(20, self.rate // 10))]
            for _ in range(20):
                try:
                    self.sock.sendto(pool.pop(), self.to)
                    self.sent += 1
                except (OSError, IndexError):
                    pass
                try:
                    self.sock.recvfrom(2048)  # refusals; they mean nothing here
                except OSError:
                    pass
            due = t0 + self.sent / self.rate
            wait = due - time.monotonic()
            if wait > 0:
                self.stop.wait(wait)
        self.sock.close()


def summary(text):
    m = re.search(r"\[net\] fin: frame (\d+), (\d+) rollbacks, (\d+) frames re-simulados(, DESINCRONIZADO)?",
                  text)
    return m


def start(zv1, folder, args, log):
    out = open(log, "w")
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    return subprocess.Popen([zv1] + args, cwd=folder, stdout=out, stderr=subprocess.STDOUT, env=env), out


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def reference(a, work):
    """The state of the limit frame from the local rollback test."""
    folder = os.path.join(work, "ref")
    os.makedirs(folder)
    write_ini(folder, a.cart)
    write_scripts(folder, a.frames)
    p, out = start(a.zv1, folder, ["--config", "game.ini", "--headless", "--rollback-test", "0", "--frames",
                                   str(a.frames), "--input-script", "both.txt", "--save-at", str(a.frames),
                                   "ref.state"], os.path.join(folder, "ref.log"))
    code = p.wait()
    out.close()
    path = os.path.join(folder, "ref.state")
    if code != 0 or not os.path.exists(path):
        sys.exit("net stress: the local rollback test failed (exit code %s):\n%s" %
                 (code, read(os.path.join(folder, "ref.log"))[-2000:]))
    with open(path, "rb") as f:
        return f.read()


def play(a, work, ref, seed):
    """One match; (plan, None) when it was played as asked, else (plan, why)."""
    plan = Plan(seed, a)
    folder = os.path.join(work, "m%d" % seed)
    sides = [os.path.join(folder, "host"), os.path.join(folder, "guest")]
    for d in sides:
        os.makedirs(d)
        write_ini(d, a.cart)
        write_scripts(d, a.frames)
    logs = [os.path.join(d, "zv1.log") for d in sides]

    def args(side, script):
        return ["--config", "game.ini", "--headless", "--input-script", script, "--frames", str(a.frames),
                "--save-at", str(a.frames), "end.state", "--net-lag", str(plan.lag[side]), "--net-loss",
                str(plan.loss[side])]

    procs = []
    third = None
    why = None
    try:
        host, out = start(a.zv1, sides[0], ["--host", "0", "--delay", str(plan.delay)] + args(0, "h.txt"),
                          logs[0])
        procs.append((host, out))
        port = None
        while not port and host.poll() is None:
            m = re.search(r"puerto UDP (\d+)", read(logs[0]))
            port = m and int(m.group(1))
            time.sleep(0.005)
        if not port:
            return plan, "the host ended before it waited on a port"
        t0 = time.monotonic()
        third = ThirdSender(port, plan.third_seed, a.rate, t0)
        timer = threading.Timer(plan.third_at, third.run, (t0 + plan.third_at + plan.third_for,))
        timer.daemon = True
        timer.start()
        while time.monotonic() < t0 + plan.guest_at:
            time.sleep(0.005)
        guest, out = start(a.zv1, sides[1], ["--join", "127.0.0.1:%d" % port] + args(1, "g.txt"), logs[1])
        procs.append((guest, out))
        if plan.freeze_for > 0:
            def freeze():
                # Once both are in the match.
                while not all("[net] Conectado" in read(l) for l in logs):
                    if any(p.poll() is not None for p, _ in procs):
                        return
                    time.sleep(0.01)
                time.sleep(plan.freeze_at)
                for p, _ in procs:
                    if p.poll() is None:
                        p.send_signal(signal.SIGSTOP)
                time.sleep(plan.freeze_for)
                for p, _ in procs:
                    if p.poll() is None:
                        p.send_signal(signal.SIGCONT)

            threading.Thread(target=freeze, daemon=True).start()
        codes = []
        for p, _ in procs:
            try:
                codes.append(p.wait(max(1, t0 + STUCK_S - time.monotonic())))
            except subprocess.TimeoutExpired:
                p.kill()
                codes.append("stuck")
        texts = [read(l) for l in logs]
        ends = [summary(t) for t in texts]
        states = []
        for d in sides:
            path = os.path.join(d, "end.state")
            with open(path, "rb") if os.path.exists(path) else open(os.devnull, "rb") as f:
                states.append(f.read())
        if codes != [0, 0]:
            why = "exit codes %s/%s" % tuple(codes)
        elif not all(ends) or any(e.group(1) != str(a.frames) for e in ends):
            why = "ended on frames %s" % [e and e.group(1) for e in ends]
        elif any(e.group(4) for e in ends):
            why = "desync"
        elif states[0] != states[1] or states[0] != ref:
            why = "the states of frame %d differ (host %s, guest %s the reference)" % (
                a.frames, "equals" if states[0] == ref else "differs from",
                "equals" if states[1] == ref else "differs from")
        if why:
            tails = []
            for side, t in zip(("host", "guest"), texts):
                lines = [l for l in t.splitlines() if l.startswith("[net]") and "hash confirmado" not in l]
                status = [l for l in t.splitlines() if " fps " in l][-1:]
                tails.append("  %s: %s" % (side, " / ".join(lines[-6:] + status)))
            why += " (third sender: %d datagrams)\n%s" % (third.sent, "\n".join(tails))
        return plan, why
    finally:
        if third:
            third.stop.set()
        for p, out in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
            out.close()
        if not why or not a.keep:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zv1", required=True)
    ap.add_argument("--cart", required=True)
    ap.add_argument("--matches", type=int, default=40)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--frames", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1, help="the first match's seed; the others follow it")
    ap.add_argument("--replay", type=int, help="play the match of this seed only")
    ap.add_argument("--rate", type=int, default=2000, help="the third sender's datagrams per second")
    ap.add_argument("--keep", action="store_true", help="keep the folders of lost matches")
    ap.add_argument("--lag", type=span, default="0-100", help="each side's --net-lag, ms (A-B)")
    ap.add_argument("--loss", type=span, default="0-20", help="each side's --net-loss, %% (A-B)")
    ap.add_argument("--delay", type=span, default="0-4", help="the host's --delay (A-B)")
    ap.add_argument("--guest-at", type=span, default="0-4", help="when the guest joins, s (A-B)")
    ap.add_argument("--third-at", type=span, default="0-3", help="when the third sender starts, s (A-B)")
    ap.add_argument("--third-for", type=span, default="2-15", help="how long it sends, s (A-B)")
    ap.add_argument("--freeze-at", type=span, default="0.5-3", help="when both are stopped, s into the match (A-B)")
    ap.add_argument("--freeze-for", type=span, default="0-15", help="for how long, s (A-B; 0: never)")
    a = ap.parse_args()
    a.zv1, a.cart = os.path.abspath(a.zv1), os.path.abspath(a.cart)
    seeds = [a.replay] if a.replay is not None else list(range(a.seed, a.seed + a.matches))
    work = tempfile.mkdtemp(prefix="zv1stress_")
    wall0 = time.monotonic()
    lost = 0
    try:
        ref = reference(a, work)
        with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as ex:
            for plan, why in ex.map(lambda s: play(a, work, ref, s), seeds):
                if why:
                    lost += 1
                    print("net stress: LOST %s: %s" % (plan.text(), why), flush=True)
                else:
                    print("net stress: played %s" % plan.text(), flush=True)
    finally:
        if not a.keep or not lost:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("net stress: the lost matches' folders are in %s" % work)
    cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
    ranges = " ".join("--%s %g-%g" % (k.replace("_", "-"), v[0], v[1]) for k, v in sorted(vars(a).items())
                      if isinstance(v, tuple))
    print("net stress: ranges %s" % ranges)
    print("net stress: %d matches of %d frames, %d lost (seeds %d-%d, %d at a time, third sender %d/s); "
          "%.1f s wall, %.1f s user + %.1f s system CPU time in the zv1 processes" %
          (len(seeds), a.frames, lost, seeds[0], seeds[-1], a.jobs, a.rate, time.monotonic() - wall0,
           cpu.ru_utime, cpu.ru_stime), flush=True)
    return 1 if lost else 0


sys.exit(main())
