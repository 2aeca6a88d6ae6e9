// The hunk decompressors behind chd_extract, fed one stored hunk directly
// (a whole image rarely gets a mutated hunk past its map): each either
// fills exactly one hunk or fails, and a decoder reused for the next hunk
// gives the same answer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "gamedata/chd_codecs.h"

// Input: codec (byte 0), hunk size 512 << (byte 1 % 6), then the stored hunk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const ChdCodec kCodecs[] = {ChdCodec::zlib, ChdCodec::lzma, ChdCodec::huff, ChdCodec::flac,
                                       ChdCodec::zstd};
    const ChdCodec codec = kCodecs[data[0] % 5];
    const uint32_t hunk = 512u << (data[1] % 6);
    const uint8_t* src = data + 2;
    const size_t n = size - 2;
    ChdDecoders dec;
    std::vector<uint8_t> a(hunk, 0xA5), b(hunk, 0x5A);
    bool ok_a = dec.decode(codec, src, n, a.data(), hunk);
    bool ok_b = dec.decode(codec, src, n, b.data(), hunk);
    FUZZ_CHECK(ok_a == ok_b);
    if (ok_a) FUZZ_CHECK(a == b);
    return 0;
}
