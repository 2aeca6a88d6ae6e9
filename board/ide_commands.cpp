// ATA commands: start, latency, completion, data blocks and IDENTIFY.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/disk.h"
#include "board/ide.h"

namespace {

// Runs ATA commands as a state machine over the task file fields and one shared block buffer.
// command decodes the code and, unless it is a write or unsupported, starts a latency through
// busy; tick counts that down and finish_command then acts on the saved cmd. Reads fill the buffer
// at that point, while writes ask for data at once and return to finish_command to request the
// next block or end. pos and len describe the block in the buffer, and intrq is raised when a step
// completes.
constexpr uint32_t kSectorWords = 256;

uint32_t min_u32(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// ATA string packing: even characters in the high byte, blanks past the end.
void put_string(uint16_t* words, int first, int count, const char* text) {
    size_t n = std::strlen(text);
    for (int i = 0; i < count; ++i) {
        size_t k = static_cast<size_t>(i) * 2;
        // "1.00" in four words gives 0x312E, 0x3030 and then two words of blanks, 0x2020.
        uint8_t hi = k < n ? static_cast<uint8_t>(text[k]) : ' ';
        uint8_t lo = k + 1 < n ? static_cast<uint8_t>(text[k + 1]) : ' ';
        words[first + i] = static_cast<uint16_t>(hi << 8 | lo);
    }
}

}  // namespace

int ide_delay() {
    static const int value = [] {
        const char* text = std::getenv("ZV_IDE_DELAY");
        // Text that is not a number gives 0, which completes on the first tick of at least one
        // cycle.
        int v = text ? std::atoi(text) : 2000;
        return v < 0 ? 0 : v;  // a negative latency would never complete
    }();
    return value;
}

void Ide::busy(int32_t cycles) {
    status = kBusy;
    delay = cycles;
}

void Ide::tick(int cycles) {
    if (delay < 0) return;
    delay -= cycles;
    // Completion needs the count to drop below zero: with a delay of 2000, tick(2000) leaves 0
    // pending and the next cycle finishes it.
    if (delay < 0) {
        delay = -1;
        finish_command();
    }
}

void Ide::command(uint8_t code) {
    intrq = false;
    error = 0;
    cmd = code;
    // A count of 0 asks for 256 sectors, the one value the 8-bit register cannot hold.
    uint32_t sectors = count ? count : 256u;
    switch (code) {
        case 0x20:
        case 0x21:  // READ SECTORS
        case 0x40:
        case 0x41:  // READ VERIFY SECTORS
        case 0xC4:  // READ MULTIPLE
            remaining = sectors;
            block = code == 0xC4 ? multiple : 1;
            writing = false;
            busy(ide_delay());
            return;
        case 0x30:
        case 0x31:  // WRITE SECTORS
        case 0xC5:  // WRITE MULTIPLE
            remaining = sectors;
            block = code == 0xC5 ? multiple : 1;
            writing = true;
            pos = 0;
            // The last block may be short: 20 sectors in blocks of 16 transfer 4096 words, then
            // 1024. The first block is requested without an interrupt; intrq was cleared above.
            len = min_u32(remaining, block) * kSectorWords;
            status = kReadyDrq;
            return;
        case 0x90:  // EXECUTE DEVICE DIAGNOSTIC
            error = kDiagOk;
            busy(ide_delay());
            return;
        case 0x91:  // INITIALIZE DEVICE PARAMETERS
            spt = count;
            // The low four bits hold the highest head number, so 12 there means 13 heads.
            heads = static_cast<uint16_t>((drive_head & 0x0F) + 1);
            busy(ide_delay());
            return;
        case 0xC6:  // SET MULTIPLE MODE
            // The limit of 16 keeps a block within the buffer, as 16 * 256 is kBufferWords. A
            // refused count leaves multiple unchanged, and finish_command reports the error after
            // the latency.
            if (count == 1 || count == 2 || count == 4 || count == 8 || count == 16) {
                multiple = count;
            } else {
                error = kAbrt;
            }
            busy(ide_delay());
            return;
        case 0xEC:  // IDENTIFY DEVICE
            busy(ide_delay());
            return;
        default:
            break;
    }
    bool accepted = (code >= 0x10 && code <= 0x1F) || (code >= 0x70 && code <= 0x7F) ||
                    (code >= 0x94 && code <= 0x99) || (code >= 0xE0 && code <= 0xE5) || code == 0xEF;
    if (accepted) {  // RECALIBRATE, SEEK, power management, SET FEATURES
        busy(ide_delay());
        return;
    }
    // Unsupported codes fail at once, with no latency and no call to finish_command.
    std::fprintf(stderr, "[ide] comando no soportado 0x%02x\n", code);
    error = kAbrt;
    status = kReadyErr;
    intrq = true;
}

void Ide::finish_command() {
    switch (cmd) {
        case 0x20:
        case 0x21:
        case 0xC4:
            fill_read_block();
            return;
        case 0x40:
        case 0x41:
            set_lba(current_lba() + remaining);
            count = 0;
            remaining = 0;
            status = kReady;
            intrq = true;
            return;
        case 0x30:
        case 0x31:
        case 0xC5:
            // Sectors are left, so the next block is requested, this time with an interrupt.
            if (remaining != 0) {
                pos = 0;
                len = min_u32(remaining, block) * kSectorWords;
                status = kReadyDrq;
            } else {
                status = kReady;
                writing = false;
                // The file is written off the emulation thread; a failed
                // rewrite is retried by the next flush.
                if (disk) disk->queue_overlay();
            }
            intrq = true;
            return;
        case 0xC6:
            status = (error & kAbrt) ? kReadyErr : kReady;
            intrq = true;
            return;
        case 0xEC:
            build_identify();
            status = kReadyDrq;
            intrq = true;
            return;
        // error is left alone, so the diagnostic code set by command is still there for the host
        // to read.
        default:
            status = kReady;
            intrq = true;
            return;
    }
}

void Ide::fill_read_block() {
    uint32_t n = min_u32(remaining, block);
    uint32_t lba = current_lba();
    // The block is refused whole if any part lies past the end: 16 sectors from 90 on a disk of
    // 100 transfer nothing. The 64-bit sum cannot wrap.
    bool present = disk != nullptr && uint64_t{lba} + n <= disk->sector_count;
    if (!present) {
        status = kReadyErr;
        error = kIdnf;
        intrq = true;
        len = 0;
        return;
    }
    uint8_t bytes[Disk::kSectorSize];
    for (uint32_t i = 0; i < n; ++i) {
        disk->read(lba + i, bytes);
        uint16_t* words = buffer + i * kSectorWords;
        for (uint32_t w = 0; w < kSectorWords; ++w) {
            // Words are little-endian: bytes 0x34, 0x12 become 0x1234. commit_write_block splits
            // them the same way.
            words[w] = static_cast<uint16_t>(bytes[2 * w] | bytes[2 * w + 1] << 8);
        }
    }
    pos = 0;
    len = n * kSectorWords;
    status = kReadyDrq;
    intrq = true;
}

void Ide::commit_write_block() {
    // The size comes from len, so this must run before len is set for the next block.
    uint32_t n = len / kSectorWords;
    uint32_t lba = current_lba();
    if (disk) {
        uint8_t bytes[Disk::kSectorSize];
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t* words = buffer + i * kSectorWords;
            for (uint32_t w = 0; w < kSectorWords; ++w) {
                bytes[2 * w] = static_cast<uint8_t>(words[w]);
                bytes[2 * w + 1] = static_cast<uint8_t>(words[w] >> 8);
            }
            disk->write(lba + i, bytes);  // past the end: dropped
        }
    }
    remaining -= min_u32(n, remaining);
    // Wraps on purpose in 8 bits: a count of 0, meaning 256, becomes 240 after 16 sectors.
    count = static_cast<uint8_t>(count - n);
    set_lba(lba + n);
}

void Ide::build_identify() {
    std::memset(buffer, 0, kSectorWords * sizeof buffer[0]);
    uint32_t c = 0, h = 0, s = 0, t = 0;
    if (disk) {
        c = disk->geometry.cylinders;
        h = disk->geometry.heads;
        s = disk->geometry.sectors;
        t = disk->sector_count;
    }
    uint32_t ch = heads, cs = spt;
    // Cylinders follow the translation now in use, not the disk's own geometry: 256,009 sectors
    // with 13 heads and 47 sectors per track give 419. A zero translation falls back to c and
    // avoids dividing by zero.
    uint16_t cur_cyl = static_cast<uint16_t>(ch && cs ? t / (ch * cs) : c);
    uint32_t capacity = uint32_t{cur_cyl} * ch * cs;
    auto w16 = [](uint32_t v) { return static_cast<uint16_t>(v); };
    buffer[0] = 0x045A;
    buffer[1] = w16(c);
    buffer[3] = w16(h);
    buffer[4] = w16(s * 512);
    buffer[5] = 512;
    buffer[6] = w16(s);
    put_string(buffer, 10, 10, "00000000000000000000");
    buffer[20] = 3;
    buffer[21] = 0x0040;
    buffer[22] = 4;
    put_string(buffer, 23, 4, "1.00");
    put_string(buffer, 27, 20, "ST9150AG");
    buffer[47] = 0x8010;
    buffer[49] = 0x0200;
    buffer[51] = 0x0200;
    buffer[53] = 0x0001;
    buffer[54] = cur_cyl;
    buffer[55] = w16(ch);
    buffer[56] = w16(cs);
    // The 32-bit totals go low word first: 256,009 is stored as 0xE809, then 0x0003.
    buffer[57] = w16(capacity);
    buffer[58] = w16(capacity >> 16);
    buffer[59] = w16(0x0100 | multiple);
    buffer[60] = w16(t);
    buffer[61] = w16(t >> 16);
    pos = 0;
    len = kSectorWords;
}
