// ATA task file: register reads and writes, the data port and the sector
// address held in the task file.
#include "board/ide.h"

namespace {

constexpr uint8_t kLbaMode = 0x40;
constexpr uint8_t kDevice1 = 0x10;
// The buffer counts 16-bit words, so 256 of them make one 512-byte sector.
constexpr uint32_t kSectorWords = 256;

// Read sectors (0x20, 0x21) and read multiple (0xC4) are the transfers whose sector address and
// counts move on as data is drained. Any other command's data ends after one buffer.
bool is_read_command(uint8_t cmd) {
    return cmd == 0x20 || cmd == 0x21 || cmd == 0xC4;
}

}  // namespace

// In LBA mode the registers hold a 28-bit number: head bits 1, cyl_hi 0x02, cyl_lo 0x03 and sector
// 0x04 give 0x01020304. Otherwise they are cylinder, head and sector under the current
// translation.
uint32_t Ide::current_lba() const {
    uint32_t head = drive_head & 0x0F;
    if (drive_head & kLbaMode) {
        return head << 24 | uint32_t{cyl_hi} << 16 | uint32_t{cyl_lo} << 8 | sector;
    }
    uint32_t cylinder = uint32_t{cyl_hi} << 8 | cyl_lo;
    // CHS sectors count from 1; a sector register of 0 is taken as the first sector instead of
    // wrapping below zero.
    uint32_t s = sector ? sector - 1u : 0u;
    return (cylinder * chs_heads() + head) * chs_spt() + s;
}

// Inverse of current_lba, in whichever mode drive_head selects. With 16 heads and 63 sectors per
// track, LBA 1100 becomes cylinder 1 (rest 92), head 1, sector 30.
void Ide::set_lba(uint32_t lba) {
    if (drive_head & kLbaMode) {
        sector = static_cast<uint8_t>(lba);
        cyl_lo = static_cast<uint8_t>(lba >> 8);
        cyl_hi = static_cast<uint8_t>(lba >> 16);
        drive_head = static_cast<uint8_t>((drive_head & 0xF0) | ((lba >> 24) & 0x0F));
        return;
    }
    uint32_t s = chs_spt();
    uint32_t hs = chs_heads() * s;  // at most 65,535 x 65,535: no overflow
    uint32_t cylinder = lba / hs;
    uint32_t rest = lba % hs;
    cyl_lo = static_cast<uint8_t>(cylinder);
    cyl_hi = static_cast<uint8_t>(cylinder >> 8);
    // The head field is four bits; a larger translation must not spill into
    // the LBA and device bits.
    drive_head = static_cast<uint8_t>((drive_head & 0xB0) | ((rest / s) & 0x0F));
    sector = static_cast<uint8_t>(rest % s + 1);
}

int Ide::cs0_read(int reg) {
    switch (reg) {
        case 0: {
            if (!(status & kDrq) || writing || pos >= len) return 0;
            int value = buffer[pos++];
            // Only the word that empties the buffer goes on to the end-of-block work below.
            if (pos < len) return value;
            if (is_read_command(cmd)) {
                uint32_t n = len / kSectorWords;
                uint32_t old = remaining;
                remaining -= n < remaining ? n : remaining;
                // Wraps in eight bits: a count of 0, which ATA reads as 256 sectors, becomes 255
                // after one sector.
                count = static_cast<uint8_t>(count - n);
                set_lba(current_lba() + n);
                if (old != n) {
                    busy(ide_delay() / 4);
                } else {
                    status = kReady;
                }
            } else {
                status = kReady;
            }
            return value;
        }
        case 1:
            return error;
        case 2:
            return count;
        case 3:
            return sector;
        case 4:
            return cyl_lo;
        case 5:
            return cyl_hi;
        case 6:
            return drive_head;
        case 7:
            intrq = false;
            return (drive_head & kDevice1) ? 0 : status;
        default:
            return 0xFF;
    }
}

void Ide::cs0_write(int reg, unsigned value) {
    uint8_t byte = static_cast<uint8_t>(value);
    switch (reg) {
        case 0:
            if (!writing || !(status & kDrq) || pos >= len) return;
            buffer[pos++] = static_cast<uint16_t>(value);
            // The block is committed only once its last word is in, so a partly filled buffer is
            // never written out from here.
            if (pos == len) {
                commit_write_block();
                busy(ide_delay());
            }
            return;
        case 1:
            features = byte;
            return;
        case 2:
            count = byte;
            return;
        case 3:
            sector = byte;
            return;
        case 4:
            cyl_lo = byte;
            return;
        case 5:
            cyl_hi = byte;
            return;
        case 6:
            drive_head = byte;
            return;
        case 7:
            if (drive_head & kDevice1) return;
            command(byte);
            return;
        default:
            return;
    }
}

int Ide::cs1_read(int reg) {
    if (reg != 6) return 0xFF;
    // Alternate status: unlike register 7 of cs0_read, reading it leaves intrq pending.
    return (drive_head & kDevice1) ? 0 : status;
}

void Ide::cs1_write(int reg, unsigned value) {
    if (reg != 6) return;
    uint8_t old = devctl;
    devctl = static_cast<uint8_t>(value);
    // Soft reset works on edges: setting the bit shows busy, and clearing it performs the reset.
    // Rewriting the same level does neither.
    bool was = old & kSrst, now = devctl & kSrst;
    if (!was && now) {
        status = kBusy;
    } else if (was && !now) {
        reset();
        // reset() zeroes devctl, so the written value is stored again to keep its other bits.
        devctl = static_cast<uint8_t>(value);
    }
}
