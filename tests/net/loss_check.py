"""Prints the loss generator's decisions as 0/1 strings, one line per
percentage given on the command line, for 2,000 sends."""
import sys

sys.dont_write_bytecode = True  # no compiled copies of its modules in the tree
import zv1n  # noqa: E402

for pct in sys.argv[1:]:
    print("".join("1" if d else "0" for d in zv1n.loss_pattern(int(pct), 2000)))
