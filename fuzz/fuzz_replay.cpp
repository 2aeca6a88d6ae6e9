// Input recordings ("ZV1INPUT") read back for --replay: the magic, then
// whole 24-byte records to the end; a cut last record ends the replay.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/record.h"
#include "fuzz/fuzz_util.h"

namespace {

uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (fuzz::scratch() / "input.rec").string();
    fuzz::write_file(path, data, size);
    FILE* f = open_replay(path);
    bool magic = size >= sizeof kInputMagic && std::memcmp(data, kInputMagic, sizeof kInputMagic) == 0;
    FUZZ_CHECK((f != nullptr) == magic);
    if (!f) return 0;
    size_t n = 0;
    InputRecord r;
    while (read_input_record(f, &r)) {
        const uint8_t* b = data + sizeof kInputMagic + n * kInputRecordBytes;
        FUZZ_CHECK(r.frame == le(b, 8) && r.p1 == le(b + 8, 4) && r.p2 == le(b + 12, 4) &&
                   r.test == le(b + 16, 4));
        ++n;
    }
    std::fclose(f);
    FUZZ_CHECK(n == (size - sizeof kInputMagic) / kInputRecordBytes);
    return 0;
}
