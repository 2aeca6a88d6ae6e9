// The MSB-first bit reader and the canonical Huffman decoder shared by the
// CHD v5 hunk map and the "huff" codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ChdBitReader {
  public:
    ChdBitReader(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    // Next k bits (k <= 32) without consuming them; zero bits past the end.
    uint32_t peek(int k) {
        if (have_ < k) refill();
        return k == 0 ? 0 : uint32_t(acc_ >> (64 - k));
    }
    void skip(int k) {
        if (have_ < k) refill();
        acc_ = k == 0 ? acc_ : acc_ << k;
        have_ -= k;
        consumed_ += uint64_t(k);
    }
    uint32_t read(int k) {
        uint32_t v = peek(k);
        skip(k);
        return v;
    }
    // Up to 64 bits, in pieces.
    uint64_t read_wide(int k) {
        uint64_t v = 0;
        while (k > 0) {
            int piece = k > 32 ? 32 : k;
            v = (v << piece) | read(piece);
            k -= piece;
        }
        return v;
    }
    // More bits consumed than the buffer holds.
    bool overflow() const { return consumed_ > uint64_t(n_) * 8; }

  private:
    void refill() {
        while (have_ <= 56) {
            uint64_t b = next_ < n_ ? p_[next_] : 0;
            ++next_;
            acc_ |= b << (56 - have_);
            have_ += 8;
        }
    }

    const uint8_t* p_;
    size_t n_;
    size_t next_ = 0;
    uint64_t acc_ = 0;
    int have_ = 0;
    uint64_t consumed_ = 0;
};

// Codes are assigned longest first, so the all-zero code is a longest code;
// within one length codes rise with the symbol. Decoding is one lookup in a
// table of 2^max_bits entries.
class ChdHuffman {
  public:
    ChdHuffman(int symbols, int max_bits);

    // The map's tree: 4-bit fields with run-length escapes.
    bool read_tree_rle(ChdBitReader& bits);
    // The huff codec's tree: lengths coded with a small 24-symbol tree.
    bool read_tree_huffman(ChdBitReader& bits);

    // The next symbol, or -1 for a code that no symbol has.
    int decode(ChdBitReader& bits) {
        uint16_t e = table_[bits.peek(max_bits_)];
        if (e == 0) return -1;
        bits.skip(e & 31);
        return e >> 5;
    }

    std::vector<uint8_t> lengths;

  private:
    bool build();

    int symbols_;
    int max_bits_;
    std::vector<uint16_t> table_;  // symbol << 5 | length; 0 = no code
};
