/*
 * Turns stored code lengths into a prefix-code lookup table. Both tree readers fill lengths from
 * the bit stream, one from run-length fields and one through a small 24-symbol code, then finish
 * with build(), which gives longer codes the lower values and fills the table for every
 * max_bits_-wide pattern that starts with a code.
 */
#include <algorithm>

#include "gamedata/chd_bits.h"

ChdHuffman::ChdHuffman(int symbols, int max_bits)
    : lengths(size_t(symbols), 0), symbols_(symbols), max_bits_(max_bits), table_(size_t(1) << max_bits, 0) {}

bool ChdHuffman::build() {
    uint32_t count[33] = {};
    for (uint8_t l : lengths) {
        if (l > max_bits_) return false;
        count[l]++;
    }
    uint32_t first[33] = {};
    uint32_t start = 0;
    // Two codes of length l share one prefix of length l - 1, so an odd total above length 1 is
    // refused. Lengths 1, 2, 2 give first[2] = 0 and first[1] = 1.
    for (int l = 32; l >= 1; --l) {
        first[l] = start;
        if (l >= 2 && ((start + count[l]) & 1)) return false;
        start = (start + count[l]) / 2;
    }
    std::fill(table_.begin(), table_.end(), 0);
    for (int s = 0; s < symbols_; ++s) {
        int l = lengths[size_t(s)];
        if (l == 0) continue;
        uint32_t code = first[l]++;
        // With max_bits_ 3, the 1-bit code 1 fills slots 4 to 7.
        uint32_t lo = code << (max_bits_ - l);
        uint32_t hi = (code + 1) << (max_bits_ - l);
        if (hi > table_.size()) return false;
        std::fill(table_.begin() + lo, table_.begin() + hi, uint16_t((s << 5) | l));
    }
    return true;
}

bool ChdHuffman::read_tree_rle(ChdBitReader& bits) {
    int w = max_bits_ >= 16 ? 5 : max_bits_ >= 8 ? 4 : 3;
    int cur = 0;
    while (cur < symbols_) {
        uint32_t v = bits.read(w);
        if (v != 1) {
            lengths[size_t(cur++)] = uint8_t(v);
            continue;
        }
        // 1 is the escape: 1, 1 stores a single 1, while 1, 5, 2 stores five lengths of 5.
        uint32_t v2 = bits.read(w);
        if (v2 == 1) {
            lengths[size_t(cur++)] = 1;
            continue;
        }
        int run = int(bits.read(w)) + 3;
        if (cur + run > symbols_) return false;
        std::fill(lengths.begin() + cur, lengths.begin() + cur + run, uint8_t(v2));
        cur += run;
    }
    return !bits.overflow() && build();
}

bool ChdHuffman::read_tree_huffman(ChdBitReader& bits) {
    ChdHuffman small(24, 6);
    small.lengths[0] = uint8_t(bits.read(3));
    int start = int(bits.read(3)) + 1;
    bool ended = false;
    for (int i = 1; i < 24; ++i) {
        if (i < start || ended) continue;
        uint32_t v = bits.read(3);
        if (v == 7)
            ended = true;
        else
            small.lengths[size_t(i)] = uint8_t(v);
    }
    if (!small.build()) return false;
    int fullbits = 0;
    for (int v = symbols_ - 9; v > 0; v >>= 1) ++fullbits;
    int cur = 0;
    uint8_t last = 0;
    while (cur < symbols_) {
        int t = small.decode(bits);
        if (t < 0 || bits.overflow()) return false;
        if (t >= 1) {
            if (t - 1 > 32) return false;
            last = uint8_t(t - 1);
            lengths[size_t(cur++)] = last;
            continue;
        }
        int c = int(bits.read(3)) + 2;
        // Three bits give runs of 2 to 8; 9 adds a longer field, 8 bits wide for 256 symbols.
        if (c == 9) c += int(bits.read(fullbits));
        c = std::min(c, symbols_ - cur);
        std::fill(lengths.begin() + cur, lengths.begin() + cur + c, last);
        cur += c;
    }
    return !bits.overflow() && build();
}
