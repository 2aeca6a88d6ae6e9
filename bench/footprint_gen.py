#!/usr/bin/env python3
"""Writes one n32 guest program (assembly) for the code-footprint sweep.

  footprint_gen.py straight KB OUT.s [M]   a loop over KB of straight-line code
  footprint_gen.py calls KB OUT.s [M]      a loop calling 64-byte functions
                                           spread over KB of code

Each program runs about M million instructions (default 200; at least one
pass), then exits with 0.
"""
import sys

TOTAL = 200_000_000
ALU = [  # independent-looking integer work on t0..t5
    "addu $8, $8, $9", "xor $9, $9, $10", "sll $10, $8, 3", "subu $11, $11, $9",
    "or $12, $10, $11", "srl $13, $12, 2", "addiu $8, $8, 7", "and $9, $9, $13",
]


def alu(n, start=0):
    return ["    " + ALU[(start + i) % len(ALU)] for i in range(n)]


def program(kind, kb, total=TOTAL):
    out = ["    .set noreorder", "    .text", "    .globl _start", "_start:"]
    if kind == "straight":
        body = kb * 1024 // 4 - 6
        passes = max(1, total // (body + 6))
        out += ["    li $16, %d" % passes, "1:"]
        out += alu(body)
        out += ["    addiu $16, $16, -1", "    beqz $16, 2f", "    nop", "    j 1b", "    nop", "2:"]
    else:
        funcs = max(1, kb * 1024 // 64)
        per_pass = funcs * 18 + 6
        passes = max(1, total // per_pass)
        out += ["    li $16, %d" % passes, "1:"]
        for i in range(funcs):
            out += ["    jal f%d" % i, "    nop"]
        out += ["    addiu $16, $16, -1", "    beqz $16, 2f", "    nop", "    j 1b", "    nop", "2:"]
    out += ["    li $2, 6058", "    move $4, $0", "    syscall", "    nop"]
    if kind == "calls":
        out.append("    .align 6")
        for i in range(funcs):
            out += ["f%d:" % i] + alu(14, i) + ["    jr $31", "    nop"]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    kind, kb, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    total = int(sys.argv[4]) * 1_000_000 if len(sys.argv) > 4 else TOTAL
    with open(path, "w") as f:
        f.write(program(kind, kb, total))
