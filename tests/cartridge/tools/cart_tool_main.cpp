// Build helper of the test cartridge:
//   cart_tool pad <in.bin> <out.bin>     pad a program image with BREAK to 512 KiB
//   cart_tool disk <raw.img> <ag.img>     write the disk image, raw and behind an "AG" line
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cartridge/cart_layout.h"
#include "tests/cartridge/rom/cart_shared.h"

namespace {

// Appends the file to `out` in chunks of up to 64 KiB, so callers pass an empty vector; false
// means the file could not be opened.
bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

bool write_file(const char* path, const std::string& head, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Closing comes first in the condition so that it happens even after a failed write; its
    // result counts because buffered bytes may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

int pad(const char* in, const char* out) {
    std::vector<uint8_t> img;
    if (!read_file(in, img)) {
        std::fprintf(stderr, "cart_tool: cannot read %s\n", in);
        return 1;
    }
    if (img.size() > kCartRomSize) {
        std::fprintf(stderr, "cart_tool: %s is %zu bytes, more than the ROM holds\n", in, img.size());
        return 1;
    }
    // Zeros fill the last partial word, so each BREAK starts on a four-byte boundary: 5 bytes
    // become (5 + 3) & ~3 = 8.
    img.resize((img.size() + 3) & ~size_t{3}, 0);
    while (img.size() < kCartRomSize) {
        const uint8_t brk[4] = {0x0D, 0x00, 0x00, 0x00};  // BREAK, little-endian
        img.insert(img.end(), brk, brk + 4);
    }
    return write_file(out, "", img) ? 0 : 1;
}

int disk(const char* raw, const char* ag) {
    std::vector<uint8_t> img = cart_disk_image();
    char head[64];
    // Three 32-bit numbers of up to ten digits make at most 36 characters and the terminator,
    // which fits `head`.
    std::snprintf(head, sizeof head, "AG %u %u %u\n", kCartDiskCylinders, kCartDiskHeads, kCartDiskSpt);
    // If the raw image fails, the second file is not attempted.
    if (!write_file(raw, "", img) || !write_file(ag, head, img)) {
        std::fprintf(stderr, "cart_tool: cannot write the disk images\n");
        return 1;
    }
    return 0;
}

}  // namespace

// Exit codes: 0 for success, 1 for a failed read, write or size check, 2 for wrong arguments.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "pad") == 0) return pad(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "disk") == 0) return disk(argv[2], argv[3]);
    std::fprintf(stderr, "usage: cart_tool pad IN OUT | disk RAW AG\n");
    return 2;
}
