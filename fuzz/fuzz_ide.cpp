// The ATA device's state record (Ide::State, as in snapshots and state
// files): Ide::validate and Ide::load, then the device driven from the
// loaded state through its registers and clock over a small disk.
//
// Input: the record's first 44 bytes (its fields; the 8 KiB buffer is
// filled with a pattern), then a script of 3-byte steps for the device.
// A refused record changes nothing; an accepted one is the device's state;
// after every step the device holds a state its own check accepts, with its
// transfer inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/disk.h"
#include "board/ide.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr size_t kFields = offsetof(Ide::State, buffer);
constexpr uint32_t kSectors = 64;

struct Rig {
    Disk disk;
    Rig() {
        std::vector<uint8_t> image(size_t{kSectors} * Disk::kSectorSize);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i ^ (i >> 9));
        const std::string path = (fuzz::scratch() / "disk.img").string();
        fuzz::write_file(path, image);
        std::string err;
        if (!disk.open(path, "", &err)) {
            std::fprintf(stderr, "fuzz: disk: %s\n", err.c_str());
            std::exit(2);
        }
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

bool same_state(const Ide& ide, const Ide::State& s) {
    auto now = std::make_unique<Ide::State>();
    ide.save(*now);
    return std::memcmp(now.get(), &s, sizeof s) == 0;
}

void check_device(const Ide& ide) {
    auto s = std::make_unique<Ide::State>();
    ide.save(*s);
    std::string why;
    if (!Ide::validate(*s, &why)) std::fprintf(stderr, "fuzz: the device reached: %s\n", why.c_str());
    FUZZ_CHECK(why.empty());
    FUZZ_CHECK(ide.pos <= Ide::kBufferWords && ide.len <= Ide::kBufferWords);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& r = rig();
    auto in = std::make_unique<Ide::State>();
    std::memset(static_cast<void*>(in.get()), 0, sizeof *in);
    std::memcpy(in.get(), data, size < kFields ? size : kFields);
    for (uint32_t w = 0; w < Ide::kBufferWords; ++w) in->buffer[w] = uint16_t(w * 0x9E37u);

    Ide ide;
    ide.disk = &r.disk;
    ide.reset();
    auto before = std::make_unique<Ide::State>();
    ide.save(*before);
    const bool valid = Ide::validate(*in);
    std::string err;
    if (!ide.load(*in, &err)) {
        FUZZ_CHECK(!valid && !err.empty());
        FUZZ_CHECK(same_state(ide, *before));
        return 0;
    }
    FUZZ_CHECK(valid);
    in->reserved = 0;  // not kept
    in->intrq = in->intrq != 0;
    in->writing = in->writing != 0;
    FUZZ_CHECK(same_state(ide, *in));

    // Steps: kind, register or amount, value.
    for (size_t at = kFields; at + 3 <= size && at < kFields + 3 * 512; at += 3) {
        const uint8_t kind = data[at] % 6, reg = data[at + 1], value = data[at + 2];
        switch (kind) {
            case 0:
                ide.cs0_read(reg & 7);
                break;
            case 1:
                ide.cs0_write(reg & 7, value);
                break;
            case 2:
                ide.cs1_read(reg & 7);
                break;
            case 3:
                ide.cs1_write(reg & 7, value);
                break;
            case 4:
                ide.tick(int(reg) * 64 + 1);
                break;
            default:  // a whole sector through the data port
                for (int w = 0; w < 256; ++w) ide.cs0_read(0), ide.cs0_write(0, unsigned(w * value));
                break;
        }
        check_device(ide);
    }
    r.disk.overlay.clear();
    return 0;
}
