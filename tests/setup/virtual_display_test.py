#!/usr/bin/env python3
"""The display number scripts/virtual_display.py picks, on temporary folders
of its own: never one that a server, live or gone, left a trace of (lock
file, socket, compiled keymap in the temporary folder or root's, abstract
socket of a live one), and none at all when every number has one.

    python3 virtual_display_test.py SCRIPT
"""
import importlib.util
import os
import random
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else None


def load():
    spec = importlib.util.spec_from_file_location("virtual_display", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class VirtualDisplayNumber(unittest.TestCase):
    def setUp(self):
        self.vd = load()
        self.dir = tempfile.TemporaryDirectory()
        self.tmp = os.path.join(self.dir.name, "tmp")
        self.xkb = os.path.join(self.dir.name, "xkb")
        os.makedirs(os.path.join(self.tmp, ".X11-unix"))
        os.makedirs(self.xkb)
        # The system's list of sockets, abstract ones with an @.
        self.sockets = os.path.join(self.dir.name, "unix")
        with open(self.sockets, "w") as f:
            f.write("Num       RefCount Protocol Flags    Type St Inode Path\n"
                    "0000000000000000: 00000002 00000000 00010000 0001 01 4711 @/tmp/.X11-unix/X%d\n"
                    "0000000000000000: 00000002 00000000 00010000 0001 01 4712 /run/other.sock\n"
                    "0000000000000000: 00000003 00000000 00000000 0001 03 4713\n" % (self.vd.FIRST + 3))

    def tearDown(self):
        self.dir.cleanup()

    def trace(self, num, kind):
        path = {"lock": os.path.join(self.tmp, ".X%d-lock" % num),
                "new lock": os.path.join(self.tmp, ".tX%d-lock" % num),
                "socket": os.path.join(self.tmp, ".X11-unix", "X%d" % num),
                "keymap": os.path.join(self.tmp, "server-%d.xkm" % num),
                "root's keymap": os.path.join(self.xkb, "server-%d.xkm" % num)}[kind]
        with open(path, "w") as f:
            f.write("left by another user's server\n")

    def test_only_numbers_without_traces_are_picked(self):
        kinds = ["lock", "new lock", "socket", "keymap", "root's keymap"]
        free = {self.vd.FIRST + 17, (self.vd.FIRST + self.vd.LAST) // 2, self.vd.LAST - 1}
        for i, num in enumerate(range(self.vd.FIRST, self.vd.LAST)):
            if num not in free and num != self.vd.FIRST + 3:  # that one has a live server
                self.trace(num, kinds[i % len(kinds)])
        # Unrelated names do not count as traces.
        for name in ("X12-lock", "server-12.xkm.old", "notes.txt"):
            open(os.path.join(self.tmp, name), "w").close()
        rng = random.Random(45)
        picked = {self.vd.free_number(rng, self.tmp, self.xkb, self.sockets) for _ in range(60)}
        self.assertEqual(picked, free)
        for num in free:
            self.trace(num, "keymap")
        self.assertIsNone(self.vd.free_number(rng, self.tmp, self.xkb, self.sockets))

    def test_the_server_is_started_on_the_number_picked(self):
        args = self.vd.command(7, 4242, None, "Xvfb")
        self.assertEqual(args[:4], ["Xvfb", ":4242", "-displayfd", "7"])
        self.assertNotIn("-fbdir", args)
        self.assertEqual(self.vd.command(7, 4242, "/some/folder")[-2:], ["-fbdir", "/some/folder"])


if __name__ == "__main__":
    unittest.main()
