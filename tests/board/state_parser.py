#!/usr/bin/env python3
"""Reads a zv1 state file ("ZV1STATE") on its own, from the file layout
alone, and prints what it holds as key=value lines (numbers in decimal).

    state_parser.py FILE

Layout (little-endian): a 64-byte header, the 1,616-byte CPU record,
RAM1 (512 KiB), RAM2 (8 MiB), the 8,236-byte ATA record, then the sound
board's record (a size word of 13,976 and its block). The test cartridge
keeps its result block at the start of RAM2.
"""
import struct
import sys
import zlib

HEADER = 0
CPU = 64
RAM1 = CPU + 1616
RAM2 = RAM1 + 524288
IDE = RAM2 + 8388608
DCS = IDE + 8236
END = DCS + 4 + 13976

RESULT_FIELDS = [
    "magic", "frames", "vbl_irqs", "ata_irqs", "syscalls", "disk_read_sum",
    "disk_write_sum", "disk_verify_sum", "ata_status", "snd_sent", "snd_acked",
    "snd_sum", "fp_sum", "dsw_start", "test_frames", "stage", "p1", "p2",
    "last_cmd", "ident0", "ident_sectors", "other_exc",
]


def zero(data, start, length):
    return int(all(b == 0 for b in data[start:start + length]))


def parse(data):
    out = {"file_size": len(data)}
    if len(data) < END:
        out["complete"] = 0
        return out
    out["complete"] = 1

    (magic, version, one, cpu_size, ram1_size, ram2_size, scanline, frame,
     l80, l88, l90, l98, lb0, reserved) = struct.unpack_from("<8s5IiQ6I", data, HEADER)
    out.update(magic=magic.decode("latin-1"), version=version, one=one,
               cpu_size=cpu_size, ram1_size=ram1_size, ram2_size=ram2_size,
               scanline=scanline, frame=frame, latch80=l80, latch88=l88,
               latch90=l90, latch98=l98, latchb0=lb0, reserved=reserved)

    gpr = struct.unpack_from("<32Q", data, CPU)
    hi, lo, pc, slot_target = struct.unpack_from("<QQII", data, CPU + 256)
    cp0 = struct.unpack_from("<32Q", data, CPU + 552)
    cycles_left, deadline, count_offset = struct.unpack_from("<qQQ", data, CPU + 1576)
    (rec_depth,) = struct.unpack_from("<i", data, CPU + 1604)
    rec_eret = data[CPU + 1608]
    out.update(pc=pc, sp=gpr[29], ra=gpr[31], hi=hi, lo=lo, status=cp0[12],
               cause=cp0[13], epc=cp0[14], prid=cp0[15], config=cp0[16],
               cycles_left=cycles_left, deadline=deadline,
               executed=deadline - cycles_left, rec_depth=rec_depth,
               rec_eret=rec_eret,
               tlb_crc=zlib.crc32(data[CPU + 808:CPU + 808 + 768]),
               cpu_pads_zero=zero(data, CPU + 280, 4) & zero(data, CPU + 548, 4)
               & zero(data, CPU + 1600, 4) & zero(data, CPU + 1610, 6))

    out["ram1_crc"] = zlib.crc32(data[RAM1:RAM2])
    out["ram2_crc"] = zlib.crc32(data[RAM2:IDE])

    (features, error, count, sector, cyl_lo, cyl_hi, drive_head, status,
     devctl, intrq, cmd, writing, heads, spt, ide_reserved, remaining, block,
     multiple, delay, pos, length) = struct.unpack_from("<12BHHIIIIiII", data, IDE)
    out.update(ide_error=error, ide_status=status, ide_cmd=cmd,
               ide_drive_head=drive_head, ide_heads=heads, ide_spt=spt,
               ide_reserved=ide_reserved, ide_multiple=multiple,
               ide_delay=delay, ide_len=length,
               ide_buffer_crc=zlib.crc32(data[IDE + 44:DCS]))

    (dcs_size,) = struct.unpack_from("<I", data, DCS)
    b = DCS + 4
    (dsp_pc,) = struct.unpack_from("<I", data, b + 80)
    pc_sp, cnt_sp, stat_sp, loop_sp = struct.unpack_from("<4i", data, b + 408)
    (dsp_cycles, commands) = struct.unpack_from("<QI", data, b + 13960)
    out.update(dcs_size=dcs_size, dsp_pc=dsp_pc, dsp_pc_sp=pc_sp,
               dsp_loop_sp=loop_sp, dsp_in_reset=data[b + 13860],
               dsp_cycles=dsp_cycles, dsp_commands=commands,
               dsp_pram_crc=zlib.crc32(data[b + 472:b + 472 + 4096]),
               dsp_pads_zero=zero(data, b + 458, 4) & zero(data, b + 468, 4)
               & zero(data, b + 13861, 3) & zero(data, b + 13940, 4)
               & zero(data, b + 13972, 4))

    result = struct.unpack_from("<%dI" % len(RESULT_FIELDS), data, RAM2)
    for name, value in zip(RESULT_FIELDS, result):
        out["result_" + name] = value
    return out


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("uso: state_parser.py ARCHIVO\n")
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    for key, value in parse(data).items():
        print("%s=%s" % (key, value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
