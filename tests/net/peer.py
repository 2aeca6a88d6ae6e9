"""A scripted peer on 127.0.0.1 for the handshake tests.

    peer.py SCENARIO PORT BUILD

Scenarios whose name starts with "guest" play the guest against a session
hosting on PORT; those starting with "host" bind a port of their own,
print it on the first line of standard output, and play the host. A
"guest_badbuild" is a player of another build only (one HELLO);
"guest_after_stranger" is one such player (two HELLOs) and then the real
guest from another port. The
script exits 0 when everything it saw was as expected; it never runs for
more than 30 seconds. It prints "SENT" once its first datagram is on its
way (a guest's first HELLO, a host's first answer), so that a test on a
driven clock can hold that clock until the peer has spoken."""
import socket
import sys
import time

sys.dont_write_bytecode = True  # no compiled copies of its modules in the tree
import zv1n  # noqa: E402

DSW = 0x12345678
DELAY = 3
ZONE = bytes((i * 13 + 5) & 0xFF for i in range(zv1n.ZONE_BYTES))
# A bound on the script's life, generous for a loaded machine.
DEADLINE = time.monotonic() + 30.0


def fail(why):
    print("FAIL " + why, flush=True)
    sys.exit(1)


def recv(sock, timeout=0.05):
    sock.settimeout(timeout)
    try:
        data, addr = sock.recvfrom(2048)
        return zv1n.unpack(data), addr
    except socket.timeout:
        return None, None


def check_welcome(d, build):
    if d["len"] != 48 or d["build"] != build or d["zero"] != 0 or d["count"] != 0:
        fail("WELCOME fields: %r" % d)
    if d["hash_frame"] != zv1n.ZONE_BYTES:
        fail("WELCOME zone size %d" % d["hash_frame"])


def chunks_of(zone):
    return [(off, zone[off:off + 256]) for off in range(0, len(zone), 256)]


def data(off, chunk, total):
    return zv1n.pack(zv1n.DATA, first=off, ack=total, payload=chunk)


def stranger(port, build, times):
    """A player of another build: each of its HELLOs must get a REJECT."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for i in range(times):
        s.sendto(zv1n.pack(zv1n.HELLO, build=build + 1), ("127.0.0.1", port))
        if i == 0:
            print("SENT", flush=True)
        while True:
            if time.monotonic() > DEADLINE:
                fail("no REJECT")
            d, _ = recv(s)
            if d is None:
                continue
            if d["type"] != zv1n.REJECT or d["len"] != 48:
                fail("a stranger got %r" % d)
            break


def guest(scenario, port, build):
    if scenario == "guest_badbuild":
        # One HELLO only: on a driven clock the host's time-out may come
        # at any moment after it.
        stranger(port, build, 1)
        return
    if scenario == "guest_after_stranger":
        # Two refused HELLOs, then the real guest.
        stranger(port, build, 2)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    host = ("127.0.0.1", port)
    hello = zv1n.pack(zv1n.HELLO, build=build)
    zone = bytearray(zv1n.ZONE_BYTES)
    have = set()
    welcome = None
    sent = scenario == "guest_after_stranger"  # the stranger spoke first
    while time.monotonic() < DEADLINE:
        if welcome is None:
            s.sendto(hello, host)
            if not sent:
                print("SENT", flush=True)
                sent = True
            if scenario == "guest_silent":
                time.sleep(0.2)
                return  # one HELLO, then nothing: the host's transfer times out
        d, _ = recv(s)
        if d is None:
            continue
        if d["magic"] != zv1n.MAGIC or d["version"] != zv1n.VERSION:
            fail("magic/version")
        if d["type"] == zv1n.REJECT:
            fail("unexpected REJECT")
        if d["type"] == zv1n.WELCOME:
            check_welcome(d, build)
            if welcome is None:
                welcome = d
        elif d["type"] == zv1n.DATA:
            off, total, payload = d["first"], d["ack"], d["payload"]
            if total != zv1n.ZONE_BYTES or off % 256 or len(payload) != min(256, total - off):
                fail("DATA chunk off=%d total=%d len=%d" % (off, total, len(payload)))
            zone[off:off + len(payload)] = payload
            have.add(off)
            if len(have) == 34:
                if zv1n.fnv1a64(zone) != welcome["hash"]:
                    fail("zone hash")
                if bytes(zone) != ZONE:
                    fail("zone bytes")
                if scenario == "guest_noack":
                    # Every DATA_ACK lost: the first INPUTS must do.
                    s.sendto(zv1n.inputs(1, [0xFFFFFFFF]), host)
                else:
                    for _ in range(3):
                        s.sendto(zv1n.pack(zv1n.DATA_ACK), host)
                return
    fail("handshake did not finish")


def host(scenario, build):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1], flush=True)
    guest_addr = None
    while time.monotonic() < DEADLINE:
        d, addr = recv(s)
        if d is None:
            continue
        if d["type"] == zv1n.HELLO:
            if d["len"] != 48 or d["build"] != build:
                fail("HELLO fields: %r" % d)
            guest_addr = addr
            break
        if d["type"] == zv1n.DATA_ACK:
            fail("DATA_ACK before anything")
    if guest_addr is None:
        fail("no HELLO")
    if scenario in ("host_reject", "host_full"):
        # A refusal with no reason is one of another build; reason 1 says
        # the host's match is full.
        s.sendto(zv1n.pack(zv1n.REJECT, dsw=1 if scenario == "host_full" else 0), guest_addr)
        print("SENT", flush=True)
        return
    size = {"host_badsize": zv1n.ZONE_BYTES - 1, "host_hugesize": 1 << 20}.get(scenario, zv1n.ZONE_BYTES)
    delay = 9 if scenario == "host_baddelay" else DELAY
    zone = bytearray(ZONE)
    welcome = zv1n.pack(zv1n.WELCOME, build=build, dsw=DSW, delay=delay, hash_frame=size,
                        hash_=zv1n.fnv1a64(zone))
    s.sendto(welcome, guest_addr)
    print("SENT", flush=True)
    if scenario in ("host_badsize", "host_hugesize", "host_baddelay", "host_nodata"):
        time.sleep(0.5)
        return
    if scenario == "host_damaged":
        zone[5000] ^= 1
    chunks = chunks_of(bytes(zone))
    # Chunks that must be ignored: an offset off the grid, a wrong total, a
    # short last chunk, an offset past the end, and wrong bytes that a
    # later good copy replaces.
    s.sendto(data(100, zone[100:356], len(zone)), guest_addr)
    s.sendto(data(0, zone[0:256], len(zone) + 1), guest_addr)
    s.sendto(data(8448, zone[8448:8600], len(zone)), guest_addr)
    s.sendto(data(8704, b"\0" * 256, len(zone)), guest_addr)
    s.sendto(data(256, b"\xEE" * 256, len(zone)), guest_addr)
    for off, chunk in chunks[:10]:
        s.sendto(data(off, chunk, len(zone)), guest_addr)
    # A second WELCOME (as for a repeated HELLO) must not reset the transfer.
    s.sendto(welcome, guest_addr)
    time.sleep(0.05)
    for off, chunk in chunks[1:]:
        s.sendto(data(off, chunk, len(zone)), guest_addr)
        time.sleep(0.001)
    acks = 0
    while time.monotonic() < DEADLINE and acks < 3:
        d, _ = recv(s, 0.2)
        if d is None:
            if scenario == "host_damaged":
                return
            for off, chunk in chunks:  # resend, as the host does every 100 ms
                s.sendto(data(off, chunk, len(zone)), guest_addr)
            continue
        if d["type"] == zv1n.DATA_ACK:
            if scenario == "host_damaged":
                fail("DATA_ACK for a damaged zone")
            acks += 1
    if scenario != "host_damaged" and acks < 3:
        fail("%d DATA_ACKs" % acks)


def main():
    scenario, port, build = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 0)
    if scenario.startswith("guest"):
        guest(scenario, port, build)
    else:
        host(scenario, build)
    print("OK", flush=True)


main()
