/*
 * Turns one stored hunk of a CHD image into its hunk_bytes of data, through zlib, liblzma,
 * libzstd, libFLAC or the in-house Huffman decoder. decode() picks the method by codec, and each
 * method reports success only when the output came to exactly hunk_bytes. The zlib, LZMA,
 * Zstandard and FLAC state lives in State and is carried from one hunk to the next, so one
 * ChdDecoders must not serve two calls at once. FLAC works through callbacks, which share a
 * FlacJob on the stack of flac().
 */
#include "gamedata/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

#include "gamedata/chd_bits.h"

namespace {

// Packs four characters with the first in the top byte, so "zlib" becomes 0x7A6C6962, the same
// value a big-endian read of the header field gives. The array has five elements because the
// literal's closing NUL counts. Being constexpr, the result can serve as a case label.
constexpr uint32_t tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// What the FLAC read and write callbacks see of one hunk.
struct FlacJob {
    uint8_t head[42];
    const uint8_t* frames = nullptr;
    size_t frames_size = 0;
    size_t pos = 0;  // over head then frames
    uint8_t* out = nullptr;
    // Samples are counted per channel pair: one is 4 bytes of output, 16 bits for left and 16 for
    // right.
    uint32_t samples_wanted = 0;
    uint32_t samples_done = 0;
    bool big_endian = false;
    bool failed = false;
};

// Presents head and frames to libFLAC as one continuous stream, with pos running across both. One
// call may cross the border: with pos 40 and 100 bytes asked for, it copies the last 2 of head and
// then up to 98 of frames. End of stream is reported only by a call that finds nothing left.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* data) {
    FlacJob& j = *static_cast<FlacJob*>(data);
    size_t total = sizeof j.head + j.frames_size;
    if (j.pos >= total) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    size_t n = 0;
    while (n < *bytes && j.pos < total) {
        if (j.pos < sizeof j.head) {
            size_t take = std::min(*bytes - n, sizeof j.head - j.pos);
            std::memcpy(buffer + n, j.head + j.pos, take);
            n += take;
            j.pos += take;
        } else {
            size_t off = j.pos - sizeof j.head;
            size_t take = std::min(*bytes - n, j.frames_size - off);
            std::memcpy(buffer + n, j.frames + off, take);
            n += take;
            j.pos += take;
        }
    }
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data) {
    FlacJob& j = *static_cast<FlacJob*>(data);
    uint32_t n = frame->header.blocksize;
    // samples_done never passes samples_wanted, so the subtraction cannot wrap. This test is what
    // keeps a frame with too many samples from writing beyond the hunk.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
        n > j.samples_wanted - j.samples_done) {
        j.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* p = j.out + size_t(j.samples_done) * 4;
    for (uint32_t i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            uint16_t v = uint16_t(int16_t(buffer[c][i]));
            // The bytes are placed by shifts, so the result does not depend on the byte order of
            // the host.
            if (j.big_endian) {
                p[0] = uint8_t(v >> 8);
                p[1] = uint8_t(v);
            } else {
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            }
            p += 2;
        }
    }
    j.samples_done += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC can resynchronise after an error and go on decoding. Setting failed makes the whole hunk
// fail instead of leaving a gap in its data.
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<FlacJob*>(data)->failed = true;
}

}  // namespace

ChdCodec chd_codec_from_tag(uint32_t t) {
    switch (t) {
        // An empty compressor slot. The map reader turns it into unsupported when a compressed
        // hunk points at it.
        case 0:
            return ChdCodec::none;
        case tag("zlib"):
            return ChdCodec::zlib;
        case tag("lzma"):
            return ChdCodec::lzma;
        case tag("huff"):
            return ChdCodec::huff;
        case tag("flac"):
            return ChdCodec::flac;
        case tag("zstd"):
            return ChdCodec::zstd;
        default:
            return ChdCodec::unsupported;
    }
}

struct ChdDecoders::State {
    z_stream z{};
    // Set once inflateInit2 has succeeded; until then the destructor must not call inflateEnd.
    bool z_ready = false;
    // This initial value lets lzma_end run in the destructor even when no LZMA hunk was decoded.
    lzma_stream lz = LZMA_STREAM_INIT;
    ZSTD_DCtx* zstd = nullptr;
    FLAC__StreamDecoder* flac = nullptr;
};

ChdDecoders::ChdDecoders() : s_(new State) {}

ChdDecoders::~ChdDecoders() {
    if (s_->z_ready) inflateEnd(&s_->z);
    lzma_end(&s_->lz);
    if (s_->zstd) ZSTD_freeDCtx(s_->zstd);
    if (s_->flac) FLAC__stream_decoder_delete(s_->flac);
}

bool ChdDecoders::decode(ChdCodec codec, const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes) {
    switch (codec) {
        case ChdCodec::zlib:
            return inflate_raw(src, size, out, hunk_bytes);
        case ChdCodec::lzma:
            return lzma(src, size, out, hunk_bytes);
        case ChdCodec::zstd:
            return zstd(src, size, out, hunk_bytes);
        case ChdCodec::flac:
            return flac(src, size, out, hunk_bytes);
        case ChdCodec::huff:
            return huff(src, size, out, hunk_bytes);
        // none and unsupported land here: neither has a decompressor.
        default:
            return false;
    }
}

bool ChdDecoders::inflate_raw(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes) {
    z_stream& z = s_->z;
    if (!s_->z_ready) {
        // Negative window bits select raw deflate, without zlib header or checksum, with a 32 KiB
        // window. Later hunks only reset the stream and keep its memory.
        if (inflateInit2(&z, -15) != Z_OK) return false;
        s_->z_ready = true;
    } else if (inflateReset(&z) != Z_OK) {
        return false;
    }
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = uInt(size);
    z.next_out = out;
    z.avail_out = hunk_bytes;
    int r = inflate(&z, Z_FINISH);
    // A stream that ends early fails on total_out, and one that holds more than the hunk never
    // reaches Z_STREAM_END because the output space runs out. inflateReset sets total_out back to
    // zero for each hunk.
    return r == Z_STREAM_END && z.total_out == hunk_bytes;
}

bool ChdDecoders::lzma(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes) {
    // Raw LZMA1 without end marker (lc 3, lp 0, pb 2): the decoder is told
    // the hunk size and stops there. Any dictionary that covers the hunk does.
    lzma_options_lzma opt{};
    // Returns true on failure. The preset fills in the match finder and other fields; those that
    // matter for this format are overwritten below.
    if (lzma_lzma_preset(&opt, 0)) return false;
    // 4096 is the smallest dictionary liblzma accepts, so a 512-byte hunk gets 4096 and a
    // 16384-byte hunk gets 16384.
    opt.dict_size = hunk_bytes < 4096 ? 4096 : hunk_bytes;
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.ext_flags = 0;
    opt.ext_size_low = hunk_bytes;
    opt.ext_size_high = 0;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream& lz = s_->lz;
    if (lzma_raw_decoder(&lz, filters) != LZMA_OK) return false;
    lz.next_in = src;
    lz.avail_in = size;
    lz.next_out = out;
    lz.avail_out = hunk_bytes;
    lzma_ret r = lzma_code(&lz, LZMA_FINISH);
    return r == LZMA_STREAM_END && lz.avail_out == 0;
}

bool ChdDecoders::zstd(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes) {
    if (!s_->zstd && !(s_->zstd = ZSTD_createDCtx())) return false;
    // Each call decodes from a fresh start, so a hunk that failed leaves nothing behind for the
    // next. The result is either an error code or the number of bytes written, hence the two
    // tests.
    size_t r = ZSTD_decompressDCtx(s_->zstd, out, hunk_bytes, src, size);
    return !ZSTD_isError(r) && r == hunk_bytes;
}

bool ChdDecoders::flac(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes) {
    // The first stored byte gives the byte order of the output samples, L for little-endian and B
    // for big-endian. The frames follow it directly.
    if (hunk_bytes % 4 != 0 || size < 1 || (src[0] != 'L' && src[0] != 'B')) return false;
    if (!s_->flac && !(s_->flac = FLAC__stream_decoder_new())) return false;
    FlacJob j;
    uint32_t block = hunk_bytes / 4;
    while (block > 2048) block /= 2;
    // The hunk holds bare FLAC frames, but libFLAC expects a stream header first, so one is made
    // up here. Only the block size, at bytes 8 to 11, varies with the hunk: a hunk of 16384 bytes
    // has 4096 samples, halved once to 2048, which is written as 0x08 0x00 for both the minimum
    // and the maximum.
    static const uint8_t kHead[42] = {'f', 'L', 'a', 'C', 0x80, 0,    0,    0x22, 0,    0, 0, 0, 0,
                                      0,   0,   0,   0,   0,    0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0};
    std::memcpy(j.head, kHead, sizeof kHead);
    j.head[8] = j.head[10] = uint8_t(block >> 8);
    j.head[9] = j.head[11] = uint8_t(block);
    j.frames = src + 1;
    j.frames_size = size - 1;
    j.out = out;
    j.samples_wanted = hunk_bytes / 4;
    j.big_endian = src[0] == 'B';
    FLAC__StreamDecoder* d = s_->flac;
    if (FLAC__stream_decoder_init_stream(d, flac_read, nullptr, nullptr, nullptr, nullptr, flac_write,
                                         nullptr, flac_error, &j) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    // Each step handles one metadata block or one frame, so the first one consumes the made-up
    // header and yields no samples. The loop stops as soon as the hunk is full.
    while (!j.failed && j.samples_done < j.samples_wanted) {
        if (!FLAC__stream_decoder_process_single(d)) break;
        FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(d);
        if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
    }
    // Returns the decoder to its uninitialised state; without this the init call for the next hunk
    // would be refused.
    FLAC__stream_decoder_finish(d);
    return !j.failed && j.samples_done == j.samples_wanted;
}

bool ChdDecoders::huff(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes) {
    ChdBitReader bits(src, size);
    ChdHuffman h(256, 16);
    if (!h.read_tree_huffman(bits)) return false;
    for (uint32_t i = 0; i < hunk_bytes; ++i) {
        int s = h.decode(bits);
        if (s < 0) return false;
        out[i] = uint8_t(s);
    }
    // The reader supplies zero bits past the end, so a truncated hunk may still decode to valid
    // symbols. Only this test exposes it.
    return !bits.overflow();
}
