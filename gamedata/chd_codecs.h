// Hunk decompressors of CHD images: raw deflate, raw LZMA1, Zstandard,
// FLAC (16-bit stereo) and the 8-bit static Huffman codec. Each produces
// exactly one hunk or fails; nothing is ever padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum class ChdCodec : uint8_t { none, zlib, lzma, huff, flac, zstd, unsupported };

// The codec named by a v5 tag ('zlib', 'lzma', ...); `unsupported` for
// CD-ROM and laserdisc codecs and anything unknown.
ChdCodec chd_codec_from_tag(uint32_t tag);

// Decoder state reused from hunk to hunk; one per open image.
class ChdDecoders {
  public:
    ChdDecoders();
    ~ChdDecoders();
    ChdDecoders(const ChdDecoders&) = delete;
    ChdDecoders& operator=(const ChdDecoders&) = delete;

    // Decodes `size` stored bytes into exactly `hunk_bytes` bytes at `out`.
    bool decode(ChdCodec codec, const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes);

  private:
    bool inflate_raw(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes);
    bool lzma(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes);
    bool zstd(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes);
    bool flac(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes);
    bool huff(const uint8_t* src, size_t size, uint8_t* out, uint32_t hunk_bytes);

    struct State;
    std::unique_ptr<State> s_;
};
