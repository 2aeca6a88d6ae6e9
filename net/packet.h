// The one datagram of the online protocol ("ZV1N", version 2): a 48-byte
// header and up to 256 payload bytes, little-endian, unused bytes zero.
// Which header fields a type uses:
//   HELLO     build_id
//   WELCOME   build_id, dsw, delay, zone size (hash_frame), zone hash (hash)
//   INPUTS    count, first frame, acknowledgement, hash frame, state hash, words
//   DATA      chunk offset (first), total size (ack), chunk bytes
//   REJECT    why (dsw, RejectReason); 0 from builds that give no reason
//   BYE, DATA_ACK: nothing beyond magic, type and version
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

enum class PacketType : uint8_t {
    kHello = 1,
    kWelcome = 2,
    kInputs = 3,
    kBye = 4,
    kReject = 5,
    kData = 6,
    kDataAck = 7,
};

// Why a host refused a guest, carried in a REJECT's dsw field. Builds that
// give no reason send 0 there, and read nothing of it: to them every
// refusal is one of another build.
enum class RejectReason : uint32_t {
    kOtherBuild = 0,  // the guest's build id differs from the host's
    kMatchFull = 1,   // the host is already playing (or starting) a match with another guest
};

struct Packet {
    static constexpr int kHeaderBytes = 48;
    static constexpr int kPayloadBytes = 256;
    static constexpr int kMaxBytes = kHeaderBytes + kPayloadBytes;
    static constexpr int kMaxWords = 64;
    static constexpr uint8_t kVersion = 2;

    char magic[4] = {'Z', 'V', '1', 'N'};
    uint8_t type = 0;
    uint8_t version = kVersion;
    uint8_t count = 0;  // INPUTS: input words in the payload, 1..64
    uint8_t zero = 0;
    uint64_t build_id = 0;   // HELLO, WELCOME
    uint32_t dsw = 0;        // WELCOME: the host's DIP-switch word
    int32_t delay = 0;       // WELCOME: the host's input delay
    uint32_t first = 0;      // INPUTS: first frame (low 32 bits); DATA: chunk offset
    uint32_t ack = 0;        // INPUTS: next frame the sender lacks; DATA: total size
    int64_t hash_frame = 0;  // INPUTS: frame of the latest state hash, -1 none; WELCOME: zone size
    uint64_t hash = 0;       // INPUTS: that state hash; WELCOME: FNV-1a of the zone
    uint8_t payload[kPayloadBytes] = {};

    explicit Packet(PacketType t = PacketType::kBye) : type(uint8_t(t)) {}

    // Magic and protocol version are ours.
    bool ours() const { return std::memcmp(magic, "ZV1N", 4) == 0 && version == kVersion; }
    PacketType kind() const { return PacketType(type); }
    uint32_t word(int k) const {
        uint32_t w;
        std::memcpy(&w, payload + 4 * k, 4);
        return w;
    }
    void set_word(int k, uint32_t w) { std::memcpy(payload + 4 * k, &w, 4); }
    uint64_t zone_size() const { return uint64_t(hash_frame); }
    RejectReason reject_reason() const { return RejectReason(dsw); }
};
static_assert(sizeof(Packet) == Packet::kMaxBytes);
static_assert(offsetof(Packet, magic) == 0 && offsetof(Packet, type) == 4 && offsetof(Packet, version) == 5);
static_assert(offsetof(Packet, count) == 6 && offsetof(Packet, zero) == 7 && offsetof(Packet, build_id) == 8);
static_assert(offsetof(Packet, dsw) == 16 && offsetof(Packet, delay) == 20 && offsetof(Packet, first) == 24);
static_assert(offsetof(Packet, ack) == 28 && offsetof(Packet, hash_frame) == 32 &&
              offsetof(Packet, hash) == 40);
static_assert(offsetof(Packet, payload) == Packet::kHeaderBytes);

// Reads a received datagram of `len` bytes (48..304) into a packet.
inline Packet packet_from(const uint8_t* data, int len) {
    Packet p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    std::memcpy(static_cast<void*>(&p), data, size_t(len));
    return p;
}
