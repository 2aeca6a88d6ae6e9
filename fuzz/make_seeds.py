#!/usr/bin/env python3
"""Seed inputs of the fuzz targets, made from the project's own fixtures.

usage: make_seeds.py OUT CHD_FIXTURES GAMEDATA_FIXTURE_SCRIPTS CARTRIDGE_DIR

Writes OUT/<target>/* for the targets whose inputs are files or texts, and
OUT/stamp. The seeds of the board's records (state files, sound-board and
ATA records) come from fuzz_seed_board."""
import io, lzma, os, random, shutil, struct, subprocess, sys, tempfile, zipfile, zlib

out, chd_fixtures, fixture_scripts, cart = sys.argv[1:5]
rng = random.Random(17)


def target(name):
    d = os.path.join(out, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


def put(d, name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# CHD images: the shared ones of an independent writer (every codec) and the
# small ones of our own writer (versions 3, 4 and 5, plain and compressed map).
d = target("chd")
for name in sorted(os.listdir(chd_fixtures)) if os.path.isdir(chd_fixtures) else []:
    if name.endswith(".chd"):
        shutil.copy(os.path.join(chd_fixtures, name), os.path.join(d, name))
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run([sys.executable, os.path.join(fixture_scripts, "make_chd.py"), tmp, "small"], check=True,
                   stdout=subprocess.DEVNULL)
    small_chds = {}
    for name in sorted(os.listdir(tmp)):
        if name.endswith(".chd"):
            shutil.copy(os.path.join(tmp, name), os.path.join(d, "own_" + name))
            with open(os.path.join(tmp, name), "rb") as f:
                small_chds[name] = f.read()

# Stored hunks: codec byte, hunk-size byte (512 << n), then the data.
d = target("chd_codec")
hunk = bytes(rng.randrange(8) for _ in range(2048)) + b"texto repetido " * 136 + bytes(8)
hunk = hunk[:4096]
raw_deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
put(d, "zlib", bytes([0, 3]) + raw_deflate.compress(hunk) + raw_deflate.flush())
lz = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 4096}])
put(d, "lzma", bytes([1, 3]) + lz.compress(hunk) + lz.flush())
put(d, "huff", bytes([2, 3]) + bytes(64) + hunk[:256])
put(d, "flac", bytes([3, 3]) + b"L" + bytes(64))
put(d, "zstd", bytes([4, 3]) + bytes.fromhex("28b52ffd") + bytes(16))

# Disassembler: pc, then words of every major opcode and the common
# special, regimm, CP0 and CP1 forms.
d = target("disasm")
words = [0x00000000, 0x27bdffe0, 0xafbf001c, 0x0c100010, 0x03e00008, 0x10400003, 0x8c820004, 0x00851021,
         0x000a5080, 0x0109001a, 0x40806000, 0x42000018, 0x46020800, 0x44811000, 0xc4600008, 0xdc430010,
         0x04110004, 0x3c01bfc0, 0x0000000c, 0x0000000d, 0x7c000000, 0xbc000000]
put(d, "words", struct.pack("<I", 0xBFC00000) + b"".join(struct.pack("<I", w) for w in words))
put(d, "random", struct.pack("<I", 0x80001000) + bytes(rng.randrange(256) for _ in range(128)))

# Guest code (fuzz_cpu): mode byte, cycles, four TLB entries (index, then
# EntryHi, EntryLo0, EntryLo1, PageMask), the ASID, a choice per register
# (0xE0 + n: the value n), then the words.
def cpu_input(words, mode=0, tlb=((5, 0x00400000, 0x147, 0x187, 0),), regs=()):
    b = bytes([mode]) + struct.pack("<I", 200)
    tlb = list(tlb) + [(0, 0, 0, 0, 0)] * (4 - len(tlb))
    for index, hi, lo0, lo1, mask in tlb:
        b += bytes([index]) + struct.pack("<4I", hi, lo0, lo1, mask)
    b += bytes([0])
    regs = list(regs) + [0xE0] * (31 - len(regs))
    b += bytes(regs)
    return b + b"".join(struct.pack("<I", w) for w in words)


d = target("cpu")
# Loads and stores of every size at addresses 1 and 0xFFF, then a self loop.
put(d, "unaligned", cpu_input([0x840B0001, 0x8C0C0001, 0xDC0D0001, 0xA40B0003, 0xAC0C0005, 0xFC0D0009,
                               0x880E0001, 0x980E0004, 0x680F0001, 0x6C0F0008, 0x840B0FFF, 0xDC0D0FFF,
                               0x1000FFFF, 0x00000000]))
# A short counting loop with an interrupt requested and enabled, user mode.
put(d, "irq_loop", cpu_input([0x24020010, 0x2442FFFF, 0x1440FFFE, 0x24630001, 0x1000FFFF, 0x00000000],
                             mode=0x23))
put(d, "random", bytes(rng.randrange(256) for _ in range(400)))

# game.ini: the cartridge's and one with every rule of the reader.
d = target("ini")
shutil.copy(os.path.join(cart, "game.ini"), os.path.join(d, "cartridge.ini"))
rich = """# comentario
; otro
loose = 1
[Video]
Scale = 3   ; veces
crt = "on"
[audio]
volume     = 100         ; 0-400 (%)
empty =
semi = a;b
[input.p1]
# high_quick = k
[net]
port = 0x1EA5
delay = 010
"""
put(d, "rich.ini", rich)
put(d, "crlf.ini", rich.replace("\n", "\r\n"))
put(d, "no_newline.ini", "[a]\nb = c")

# Input scripts.
d = target("input_script")
put(d, "script.txt", "# start held\n100 200 fffffbff ffffffff\n0 0 0 0\n5 3 ffff0000 1\nbad line\n")
put(d, "long_comment.txt", "#" + "x" * 300 + " 1 2 3 4\n1 2 3 4\n")

# Input recordings.
d = target("replay")
rec = b"ZV1INPUT" + b"".join(struct.pack("<QIIII", f, 0xFFFFF000 | f, 0xFFFFFFFF, f % 2, 0) for f in range(6))
put(d, "six.rec", rec)
put(d, "cut.rec", rec[:-5])

# library.json.
d = target("library")
put(d, "full.json", """{
  "content_version": 3,
  "disk": {"origin": "zorva", "sha1": "0123456789abcdef0123456789abcdef01234567"},
  "format": 1,
  "program": {"crc": "deadbeef", "revision": "L1.5d", "tested": true},
  "programs": [{"crc": "deadbeef", "revision": "L1.5d", "tested": true}, {"crc": "00000001"}],
  "sound": {"u10": "11111111", "u11": "22222222", "u12": "33333333", "u13": "44444444",
            "u33": "55555555", "u34": "66666666", "u35": "77777777", "u36": "88888888"}
}
""")
put(d, "minimal.json", '{"format": 1}')

# library.json for the writers that build file names from it.
d = target("program_switch")
put(d, "two_versions.json", """{
  "format": 1,
  "program": {"crc": "00000001", "revision": "A", "tested": true},
  "programs": [{"crc": "00000001", "revision": "A"}, {"crc": "00000002", "revision": "B"}]
}
""")
put(d, "minimal.json", '{"format": 1}')
put(d, "with_journal.bin", b'{"format": 1, "disk": {"sha1": "' + b"1" * 40 + b'"}}\0'
    b'{"origin": "", "set_aside": "zv.ovl.bak", "sha1": "' + b"2" * 40 + b'"}\n')

# Overlay files.
d = target("overlay")
recs = b"".join(struct.pack("<I", lba) + bytes([lba & 0xFF]) * 512 for lba in (0, 3, 63, 64, 0xFFFFFFFF))
put(d, "records.ovl", b"ZV1OVL01" + recs)
put(d, "cut.ovl", b"ZV1OVL01" + recs[:700])
put(d, "foreign.ovl", b"ZV1OVL02" + recs[:516])

# Zip archives: ROM-sized entries stored and deflated, a CHD inside, a
# folder and small texts.
d = target("zip")
rom = (b"\x00\x01\x02\x03" + bytes(60)) * 8192
assert len(rom) == 524288


def zip_bytes(entries):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as zf:
        for name, data, method in entries:
            zf.writestr(name, data, compress_type=method)
    return b.getvalue()


put(d, "roms.zip", zip_bytes([("u98.bin", rom, zipfile.ZIP_DEFLATED), ("snd/u10.bin", rom, zipfile.ZIP_DEFLATED),
                              ("carpeta/", b"", zipfile.ZIP_STORED), ("small.txt", b"cuarenta bytes\n", zipfile.ZIP_STORED)]))
put(d, "chd.zip", zip_bytes([("zorva.chd", small_chds["v5zlib.chd"], zipfile.ZIP_STORED)]))
put(d, "chd_deflated.zip", zip_bytes([("disk/zorva.chd", small_chds["v4.chd"], zipfile.ZIP_DEFLATED)]))
put(d, "empty.zip", zip_bytes([]))

# Disk images: raw, behind "AG" lines, a CHD signature.
d = target("disk_image")
sectors = b"Cartucho de prueba\n" + bytes(493) + bytes(range(256)) * 6
put(d, "raw.img", sectors)
put(d, "ag.img", b"AG 2 16 63\n" + sectors)
put(d, "ag_nogeo.img", b"AG imagen\n" + sectors[:1024])
put(d, "ag_noend.img", b"AG 1 1 1 sin fin de linea")
put(d, "chd.img", b"MComprHD" + bytes(120))

# Online datagrams: a set-up byte, then records of a 2-byte length and a
# datagram ("ZV1N", version 2, 48-byte header).
def datagram(kind, count=0, build=0, dsw=0, delay=0, first=0, ack=0, hash_frame=0, hash_=0, payload=b""):
    return struct.pack("<4sBBBBQIiIIqQ", b"ZV1N", kind, 2, count, 0, build, dsw, delay, first, ack, hash_frame,
                       hash_) + payload


def records(setup, grams):
    return bytes([setup]) + b"".join(struct.pack("<H", len(g)) + g for g in grams)


d = target("net_datagram")
zone = bytes((i * 13 + 5) & 0xFF for i in range(8704))
put(d, "host_hello", records(0, [datagram(1, build=0x1234), datagram(7), datagram(3, count=1) + bytes(4)]))
put(d, "host_wrong_build", records(0, [datagram(1, build=0x1235)]))
put(d, "guest_welcome_data", records(2, [datagram(2, build=0x1234, dsw=0x12345678, delay=3, hash_frame=8704,
                                                  hash_=0)] +
                                     [datagram(6, first=o, ack=8704, payload=zone[o:o + 256])
                                      for o in range(0, 8704, 256)]))
put(d, "guest_reject", records(2, [datagram(5)]))
words = lambda first, n, w: datagram(3, count=n, first=first, ack=first, hash_frame=-1,
                                     payload=struct.pack("<%dI" % n, *([w] * n)))
put(d, "match_host", records(5, [words(3 + k, 1, 0xFFFFFFFF - (k & 1)) for k in range(40)] + [datagram(1)]))
put(d, "match_guest", records(4, [words(1 + 4 * k, 4, 0xFFFFFFFE) for k in range(30)] +
                              [datagram(3, count=1, first=60, hash_frame=60, hash_=7) + bytes(4), datagram(4)]))

# Release documents of the update check, as the hosting service sends them.
d = target("release")
put(d, "latest.json", '{"tag_name": "v1.2.3", "html_url": "https://github.com/owner/zv1/releases/tag/v1.2.3", '
                      '"draft": false, "prerelease": false, "assets": []}')
put(d, "draft.json", '{"tag_name": "v9.0", "html_url": "https://github.com/o/r/releases/tag/v9.0", "draft": true}')
put(d, "foreign.json", '{"tag_name": "2.0", "html_url": "http://example.invalid/x"}')
put(d, "word.json", '{"tag_name": "nightly", "html_url": "https://github.com/o/r/releases/tag/nightly"}')
put(d, "error.json", '{"message": "Not Found", "documentation_url": "https://docs.github.com/rest"}')

with open(os.path.join(out, "stamp"), "w") as f:
    f.write("ok\n")
