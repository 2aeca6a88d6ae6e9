/*
 * Reads CHD images hunk by hunk from a stream that the caller owns. The calls go in order: open()
 * measures the file, parses the header and applies the size limits; load_map() turns the map of
 * whichever version into one table of entries and checks where each stored hunk lies; read_hunk()
 * then follows an entry, decompresses if needed and checks the CRC. The three map readers differ
 * only in how they fill entries_ and map_end_, so the later steps need not know the version, and
 * the limits set by open() bound what load_map() allocates.
 */
#include "gamedata/chd_file.h"

#include <array>
#include <cstring>

#include "gamedata/chd_bits.h"
#include "gamedata/checksum.h"

namespace {

// Reads an n-byte big-endian number, n being at most 8. The callers also use odd widths such as
// the 6-byte offset of the v5 map.
uint64_t be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Eight tables: table k advances a byte followed by k zero bytes, so eight
// bytes are folded in with eight independent lookups.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16_tables() {
    std::array<std::array<uint16_t, 256>, 8> t{};
    // Table 0 is the plain bytewise table for the polynomial 0x1021; its entry 1 is 0x1021.
    for (int i = 0; i < 256; ++i) {
        uint16_t v = uint16_t(i << 8);
        for (int k = 0; k < 8; ++k) v = (v & 0x8000) ? uint16_t((v << 1) ^ 0x1021) : uint16_t(v << 1);
        t[0][size_t(i)] = v;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            uint16_t v = t[size_t(k - 1)][size_t(i)];
            // Pushes the previous table's value through one more zero byte. For i = 1 and k = 1:
            // 0x1021 shifted gives 0x2100, combined with t[0][0x10] = 0x1231 it gives 0x3331.
            t[size_t(k)][size_t(i)] = uint16_t((v << 8) ^ t[0][v >> 8]);
        }
    return t;
}

constexpr auto kCrc16 = make_crc16_tables();

// Takes and returns the running value, so data can be fed in pieces; the v5 map check relies on
// this to add one record at a time.
uint16_t crc16_update(uint16_t crc, const uint8_t* p, size_t n) {
    const auto& t = kCrc16;
    while (n >= 8) {
        // The running CRC is 16 bits wide, so it mixes into the first two bytes only. The first
        // byte has seven more after it in the group and therefore uses table 7, and the last uses
        // table 0.
        uint32_t a = uint32_t(crc >> 8) ^ p[0], b = uint32_t(crc & 0xFF) ^ p[1];
        crc = uint16_t(t[7][a] ^ t[6][b] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^
                       t[0][p[7]]);
        p += 8;
        n -= 8;
    }
    while (n--) crc = uint16_t((crc << 8) ^ t[0][((crc >> 8) ^ *p++) & 0xFF]);
    return crc;
}

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

const uint8_t kMagic[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
// Closes a v3/v4 map. The terminating zero is part of the 16 bytes compared.
const uint8_t kEndOfList[16] = {'E', 'n', 'd', 'O', 'f', 'L', 'i', 's', 't', 'C', 'o', 'o', 'k', 'i', 'e', 0};

}  // namespace

const char* chd_error_text(ChdError e) {
    switch (e) {
        case ChdError::none:
            return "sin error";
        case ChdError::read:
            return "error de lectura";
        case ChdError::too_short:
            return "archivo demasiado corto";
        case ChdError::signature:
            return "firma no válida";
        case ChdError::version:
            return "versión no soportada";
        case ChdError::header:
            return "cabecera no válida";
        case ChdError::needs_parent:
            return "necesita un CHD padre";
        case ChdError::limits:
            return "tamaños fuera de los límites";
        case ChdError::map:
            return "mapa de bloques dañado";
        case ChdError::map_crc:
            return "el CRC del mapa no coincide";
        case ChdError::codec:
            return "compresión no soportada";
        case ChdError::out_of_file:
            return "datos fuera del archivo";
        case ChdError::reference:
            return "referencia a un bloque no válida";
        case ChdError::decompress:
            return "error de descompresión";
        case ChdError::hunk_crc:
            return "el CRC del bloque no coincide";
        case ChdError::inside_map:
            return "datos dentro de la cabecera o del mapa";
    }
    // Reached only by a value that is not in the enum. No default label is used in the switch
    // above.
    return "error desconocido";
}

uint16_t chd_crc16(const uint8_t* data, size_t size) {
    return crc16_update(0xFFFF, data, size);
}

// Works on bytes in memory and touches no file. h is reset first and filled as parsing goes on, so
// after an error it may hold some fields; use it only when the result is none.
ChdError chd_parse_header(const uint8_t* b, size_t count, uint64_t file_size, ChdHeader& h) {
    h = ChdHeader{};
    // 16 bytes cover the signature, the header length and the version, which are needed before the
    // full header size is known.
    if (count < 16 || file_size < 16) return ChdError::too_short;
    if (std::memcmp(b, kMagic, 8) != 0) return ChdError::signature;
    h.length = uint32_t(be(b + 8, 4));
    h.version = uint32_t(be(b + 12, 4));
    // Each version has one fixed header length, and a header that states another is refused. Zero
    // marks a version that is not read here.
    uint32_t want = h.version == 3 ? 120 : h.version == 4 ? 108 : h.version == 5 ? 124 : 0;
    if (want == 0) return ChdError::version;
    if (h.length != want) return ChdError::header;
    if (count < want || file_size < want) return ChdError::too_short;
    if (h.version == 5) {
        for (int i = 0; i < 4; ++i) h.compressors[i] = uint32_t(be(b + 16 + 4 * i, 4));
        h.logical_bytes = be(b + 32, 8);
        h.map_offset = be(b + 40, 8);
        h.meta_offset = be(b + 48, 8);
        h.hunk_bytes = uint32_t(be(b + 56, 4));
        h.unit_bytes = uint32_t(be(b + 60, 4));
        std::memcpy(h.raw_sha1, b + 64, 20);
        // The parent's SHA-1: all zero bytes mean the image stands alone.
        h.needs_parent = !all_zero(b + 104, 20);
        // Rounds up so that a partial last hunk counts: 10000 bytes in hunks of 4096 give 2 full
        // ones and 1 more, so 3. A hunk size of zero gives a count of zero instead of a division
        // by zero.
        h.hunk_count =
            h.hunk_bytes ? (h.logical_bytes / h.hunk_bytes) + (h.logical_bytes % h.hunk_bytes != 0) : 0;
        return ChdError::none;
    }
    h.flags = uint32_t(be(b + 16, 4));
    h.compression = uint32_t(be(b + 20, 4));
    h.hunk_count = be(b + 24, 4);
    h.logical_bytes = be(b + 28, 8);
    h.meta_offset = be(b + 36, 8);
    // In v3 and v4 the map follows the header directly, so no offset is stored.
    h.map_offset = h.length;
    // Only the two lowest flag bits are accepted; the lowest one says that a parent is needed.
    if (h.flags & ~3u) return ChdError::header;
    h.needs_parent = (h.flags & 1) != 0;
    if (h.version == 3) {
        h.hunk_bytes = uint32_t(be(b + 76, 4));
        std::memcpy(h.raw_sha1, b + 80, 20);
    } else {
        h.hunk_bytes = uint32_t(be(b + 44, 4));
        std::memcpy(h.raw_sha1, b + 88, 20);
    }
    // v3 and v4 headers have no unit field, so this value is fixed.
    h.unit_bytes = 512;
    return ChdError::none;
}

bool ChdFile::read_at(uint64_t offset, void* dst, size_t size) {
    // Compares by subtraction, because offset + size could wrap for an offset taken from a damaged
    // file. file_size_ must already be set by open().
    if (offset > file_size_ || size > file_size_ - offset) return false;
    if (fseeko(f_, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, size, f_) == size;
}

ChdError ChdFile::open(FILE* file, uint64_t max_logical_bytes) {
    f_ = file;
    // Emptying the table makes read_hunk refuse every index until load_map succeeds for the new
    // file.
    entries_.clear();
    bad_hunk_ = kNoHunk;
    if (fseeko(f_, 0, SEEK_END) != 0) return ChdError::read;
    off_t end = ftello(f_);
    if (end < 0) return ChdError::read;
    file_size_ = uint64_t(end);
    uint8_t head[kChdMaxHeader] = {};
    size_t n = file_size_ < sizeof head ? size_t(file_size_) : sizeof head;
    if (!read_at(0, head, n)) return ChdError::read;
    ChdError e = chd_parse_header(head, n, file_size_, h_);
    if (e != ChdError::none) return e;
    if (h_.needs_parent) return ChdError::needs_parent;
    // The zero test must come first, since the remainder below divides by unit_bytes.
    if (h_.version == 5 && (h_.unit_bytes == 0 || (h_.hunk_bytes % h_.unit_bytes) != 0))
        return ChdError::header;
    if (h_.map_offset < h_.length) return ChdError::header;  // a map laid over the header
    // Everything below sizes memory: hold it to what an image of ours can be.
    if (h_.logical_bytes > max_logical_bytes || h_.hunk_bytes > kMaxHunkBytes || h_.hunk_count > kMaxHunks)
        return ChdError::limits;
    return ChdError::none;
}

// Needs a successful open(). On failure the table is emptied, so no half-read map can be used,
// while bad_hunk_ keeps the entry that check_extents refused.
ChdError ChdFile::load_map() {
    entries_.assign(size_t(h_.hunk_count), Entry{});
    // One buffer for the compressed bytes of any hunk. It is large enough because the map readers
    // refuse a compressed length above hunk_bytes.
    stored_.assign(h_.hunk_bytes, 0);
    bad_hunk_ = kNoHunk;
    // A v5 image whose first compressor slot is empty has the plain map.
    ChdError e = h_.version < 5 ? map_v34() : h_.compressors[0] == 0 ? map_v5_plain() : map_v5_compressed();
    // Must follow the map reader, which sets both the entries and map_end_.
    if (e == ChdError::none) e = check_extents();
    if (e != ChdError::none) entries_.clear();
    return e;
}

// Where every hunk stored in the file lies: within the file, and clear of
// the header and the map. Without this a hunk could be read from the
// header's or the map's own bytes, which a header without a data SHA-1
// would never show.
ChdError ChdFile::check_extents() {
    const uint64_t map_start = h_.map_offset, header_end = h_.length;
    for (uint64_t i = 0; i < entries_.size(); ++i) {
        const Entry& en = entries_[size_t(i)];
        // An entry that repeats another hunk carries that hunk's source, which is checked at its
        // own index. Pattern and zero hunks take no data from the file.
        if (en.source != i || (en.kind != Kind::stored && en.kind != Kind::raw)) continue;
        const uint64_t length = en.kind == Kind::raw ? h_.hunk_bytes : en.length;
        ChdError e = ChdError::none;
        // Once this test has passed, offset + length is at most the file size, so the sum in the
        // next test cannot wrap. With a map from 1000 to 1400, a hunk at 900 of length 100 just
        // fits before it, while length 101 is refused as inside_map.
        if (en.offset > file_size_ || length > file_size_ - en.offset)
            e = ChdError::out_of_file;
        else if (length > 0 &&
                 (en.offset < header_end || (en.offset < map_end_ && en.offset + length > map_start)))
            e = ChdError::inside_map;
        if (e != ChdError::none) {
            bad_hunk_ = i;
            return e;
        }
    }
    return ChdError::none;
}

ChdError ChdFile::map_v34() {
    const uint64_t count = h_.hunk_count;
    // 16 bytes per hunk and 16 for the closing marker. open() has limited the count to kMaxHunks,
    // which keeps this near 16 MiB at most.
    std::vector<uint8_t> raw(size_t(count * 16 + 16));
    if (!read_at(h_.map_offset, raw.data(), raw.size())) return ChdError::out_of_file;
    map_end_ = h_.map_offset + raw.size();
    if (std::memcmp(raw.data() + count * 16, kEndOfList, 16) != 0) return ChdError::map;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = raw.data() + i * 16;
        Entry& en = entries_[size_t(i)];
        en.offset = be(p, 8);
        en.crc = uint32_t(be(p + 8, 4));
        // The length is 24 bits in an unusual order: two big-endian low bytes, then the high byte.
        // Bytes 0x34 0x56 0x01 give 0x13456.
        en.length = uint32_t(be(p + 12, 2)) | (uint32_t(p[14]) << 16);
        en.source = i;
        // Bit 0x10 says the entry has no CRC; otherwise the CRC-32 covers the decompressed data.
        en.check = (p[15] & 0x10) ? 0 : 32;
        switch (p[15] & 0x0F) {
            case 1:
                if (h_.compression == 0) return ChdError::map;
                if (en.length > h_.hunk_bytes) return ChdError::map;
                en.kind = Kind::stored;
                en.codec =
                    (h_.compression == 1 || h_.compression == 2) ? ChdCodec::zlib : ChdCodec::unsupported;
                break;
            case 2:
                // The length given in the entry is not used for raw hunks: they take hunk_bytes
                // both in check_extents and in read_hunk.
                en.kind = Kind::raw;
                break;
            case 3:
                // The offset field is no position here but the 8-byte pattern that fills the hunk.
                en.kind = Kind::mini;
                break;
            case 4:
                // For this kind the offset field is a hunk number. It must be lower than i, so the
                // entry copied below is already complete and cycles cannot arise. A reference to a
                // reference also ends at the original, since source is copied too.
                if (en.offset >= i) return ChdError::reference;
                en = entries_[size_t(en.offset)];
                break;
            case 5:
                return ChdError::needs_parent;
            default:
                return ChdError::map;
        }
    }
    return ChdError::none;
}

ChdError ChdFile::map_v5_plain() {
    const uint64_t count = h_.hunk_count;
    std::vector<uint8_t> raw(size_t(count * 4));
    if (!read_at(h_.map_offset, raw.data(), raw.size())) return ChdError::out_of_file;
    map_end_ = h_.map_offset + raw.size();
    for (uint64_t i = 0; i < count; ++i) {
        Entry& en = entries_[size_t(i)];
        // Positions are counted in whole hunks: block 3 with hunks of 4096 bytes lies at 12288.
        // Block 0 would be the start of the file, where the header is, so it stands for a hunk of
        // zeros.
        uint64_t block = be(raw.data() + i * 4, 4);
        en.source = i;
        // The plain map holds no CRCs, so read_hunk has nothing to compare for these hunks.
        en.check = 0;
        en.kind = block ? Kind::raw : Kind::zero;
        en.offset = block * h_.hunk_bytes;
        en.length = h_.hunk_bytes;
    }
    return ChdError::none;
}

ChdError ChdFile::map_v5_compressed() {
    uint8_t mh[16];
    if (!read_at(h_.map_offset, mh, 16)) return ChdError::out_of_file;
    uint64_t map_bytes = be(mh, 4);
    // File position of the first hunk's data. Compressed and raw hunks lie one after another in
    // map order, so the map gives only lengths and this position is advanced by each.
    uint64_t cur = be(mh + 4, 6);
    uint16_t map_crc = uint16_t(be(mh + 10, 2));
    int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
    // A length must fit the 32-bit variable it is read into, and read_wide returns at most 64
    // bits.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 64) return ChdError::map;
    // The 16 bytes just read prove that the file reaches past them, so the subtraction cannot go
    // below zero. The test comes before the allocation, so a false size cannot claim more memory
    // than the file has bytes.
    if (map_bytes > file_size_ - h_.map_offset - 16) return ChdError::out_of_file;
    std::vector<uint8_t> stream(static_cast<size_t>(map_bytes));
    if (!read_at(h_.map_offset + 16, stream.data(), stream.size())) return ChdError::out_of_file;
    map_end_ = h_.map_offset + 16 + map_bytes;

    // One bit stream holds three parts in sequence: the code tree, the kinds of all hunks, then
    // the fields of each hunk. The reader must stay the same object throughout, since each part
    // starts at the bit where the last one ended.
    ChdBitReader bits(stream.data(), stream.size());
    ChdHuffman tree(16, 8);
    if (!tree.read_tree_rle(bits)) return ChdError::map;

    const uint64_t count = h_.hunk_count;
    std::vector<uint8_t> kinds(static_cast<size_t>(count));
    int last = 0;
    uint32_t repeat = 0;
    for (uint64_t h = 0; h < count; ++h) {
        if (repeat > 0) {
            kinds[size_t(h)] = uint8_t(last);
            --repeat;
            continue;
        }
        int s = tree.decode(bits);
        if (s < 0) return ChdError::map;
        // Short run: this hunk and 2 + n more take the last kind, so n = 0 covers 3 hunks. If no
        // kind came before, the run is of kind 0.
        if (s == 7) {
            int n = tree.decode(bits);
            if (n < 0) return ChdError::map;
            kinds[size_t(h)] = uint8_t(last);
            // A run that goes beyond the last hunk is simply cut off by the loop.
            repeat = uint32_t(2 + n);
        } else if (s == 8) {
            // Long run, with the high digit read first. hi = 1 and lo = 2 give repeat = 36, so 37
            // hunks with this one.
            int hi = tree.decode(bits);
            int lo = tree.decode(bits);
            if (hi < 0 || lo < 0) return ChdError::map;
            kinds[size_t(h)] = uint8_t(last);
            repeat = uint32_t(2 + 16 + 16 * hi + lo);
        } else {
            kinds[size_t(h)] = uint8_t(s);
            last = s;
        }
        if (bits.overflow()) return ChdError::map;
    }

    // The map's CRC covers the expanded map, not the packed bits. The second pass therefore
    // rebuilds a 12-byte record for each hunk and adds it to the CRC as it fills the entries.
    uint16_t crc = 0xFFFF;
    uint64_t last_self = 0;
    const uint32_t hb = h_.hunk_bytes;
    for (uint64_t h = 0; h < count; ++h) {
        Entry& en = entries_[size_t(h)];
        uint8_t type = kinds[size_t(h)];
        uint32_t length = 0;
        uint64_t offset = 0;
        uint16_t hcrc = 0;
        switch (type) {
            case 0:
            case 1:
            case 2:
            case 3:
                // The order of the reads is the order in the stream: length first, then CRC.
                length = uint32_t(bits.read_wide(length_bits));
                hcrc = uint16_t(bits.read(16));
                offset = cur;
                cur += length;
                if (length > hb) return ChdError::map;
                en = Entry{offset, h, length, hcrc, Kind::stored, chd_codec_from_tag(h_.compressors[type]),
                           16};
                // none is kept for hunks that are not compressed. The map still loads with such an
                // entry, and read_hunk reports the codec error if the hunk is asked for.
                if (en.codec == ChdCodec::none) en.codec = ChdCodec::unsupported;
                break;
            case 4:
                hcrc = uint16_t(bits.read(16));
                // No length is stored for a raw hunk; it is a full hunk by definition.
                length = hb;
                offset = cur;
                cur += hb;
                en = Entry{offset, h, length, hcrc, Kind::raw, ChdCodec::none, 16};
                break;
            case 5:
            case 9:
            case 10:
                // Kind 5 gives the hunk number in full, 9 repeats the last one and 10 takes the
                // one after it: 5 with 40, then 10, then 9 refer to 40, 41 and 41.
                if (type == 5) last_self = bits.read_wide(self_bits);
                if (type == 10) ++last_self;
                // The CRC record below contains the plain kind 5 for all three forms, with length
                // and CRC left at zero.
                type = 5;
                offset = last_self;
                if (offset >= h) return ChdError::reference;
                // Copies the finished entry of the earlier hunk, with its source and CRC, so
                // reading this hunk needs no second lookup.
                en = entries_[size_t(offset)];
                break;
            case 6:
            case 11:
            case 12:
            case 13:
                // Needs the parent image, which this one says it has not.
                return ChdError::needs_parent;
            default:
                return ChdError::map;
        }
        uint8_t ex[12] = {type,
                          uint8_t(length >> 16),
                          uint8_t(length >> 8),
                          uint8_t(length),
                          uint8_t(offset >> 40),
                          uint8_t(offset >> 32),
                          uint8_t(offset >> 24),
                          uint8_t(offset >> 16),
                          uint8_t(offset >> 8),
                          uint8_t(offset),
                          uint8_t(hcrc >> 8),
                          uint8_t(hcrc)};
        crc = crc16_update(crc, ex, sizeof ex);
    }
    // Checked once after the loop, which the hunk count already bounds; zero bits read past the
    // end would otherwise pass as fields.
    if (bits.overflow()) return ChdError::map;
    if (crc != map_crc) return ChdError::map_crc;
    return ChdError::none;
}

// Hunks can be read in any order, but not from two threads: the file position, stored_ and the
// decoders are shared. out needs room for hunk_bytes, and after an error its content must not be
// used.
ChdError ChdFile::read_hunk(uint64_t index, uint8_t* out) {
    if (index >= entries_.size()) return ChdError::reference;
    const Entry& en = entries_[size_t(index)];
    const uint32_t hb = h_.hunk_bytes;
    switch (en.kind) {
        case Kind::zero:
            std::memset(out, 0, hb);
            break;
        case Kind::mini:
            // Repeats the pattern with its top byte first: i = 0 shifts by 56, i = 7 by 0, and i =
            // 8 starts over at 56.
            for (uint32_t i = 0; i < hb; ++i) out[i] = uint8_t(en.offset >> (56 - 8 * (i & 7)));
            break;
        case Kind::raw:
            // The bounds are tested here as well as in read_at so that data beyond the end and a
            // failed read give different errors.
            if (en.offset > file_size_ || hb > file_size_ - en.offset) return ChdError::out_of_file;
            if (!read_at(en.offset, out, hb)) return ChdError::read;
            break;
        case Kind::stored:
            if (en.codec == ChdCodec::unsupported) return ChdError::codec;
            if (en.offset > file_size_ || en.length > file_size_ - en.offset) return ChdError::out_of_file;
            if (!read_at(en.offset, stored_.data(), en.length)) return ChdError::read;
            if (!decoders_.decode(en.codec, stored_.data(), en.length, out, hb)) return ChdError::decompress;
            break;
    }
    // Both checks cover the decompressed data, so they also catch a codec that succeeds with wrong
    // output. check is 16 for v5 entries from the compressed map and 32 for v3/v4 entries with a
    // CRC.
    if (en.check == 16 && chd_crc16(out, hb) != uint16_t(en.crc)) return ChdError::hunk_crc;
    if (en.check == 32 && crc32(out, hb, 0) != en.crc) return ChdError::hunk_crc;
    return ChdError::none;
}
