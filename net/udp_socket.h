// The one seam between online play and the operating system's sockets: a
// non-blocking IPv4 UDP socket. udp_socket_posix.cpp implements it with
// BSD sockets; a port to another system supplies its own file.
#pragma once

#include <cstdint>
#include <string>

// An IPv4 address and port, both in host byte order.
struct UdpAddr {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const UdpAddr&) const = default;
};

class UdpSocket {
  public:
    enum class OpenResult { kOk, kStartupFailed, kCreateFailed, kBindFailed };
    // What one receive found.
    static constexpr int kWouldBlock = -1;  // nothing waiting (or a socket error)

    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates the socket, binds it to `port` on every local IPv4 address
    // (0: the system chooses) and makes it non-blocking. After kBindFailed
    // the socket stays open until close or destruction.
    OpenResult open(uint16_t port);
    void close();
    bool is_open() const { return handle_ != kNone; }
    // The bound port (host order); 0 when not bound.
    uint16_t local_port() const;

    // Sends one datagram; errors are ignored.
    void send_to(const UdpAddr& to, const void* data, int len);
    // Receives one datagram into `buf` (at most `cap` bytes). Returns the
    // datagram's real length, which is larger than `cap` when it did not
    // fit (its bytes are then lost), or kWouldBlock.
    int recv_from(void* buf, int cap, UdpAddr* from);

    // Resolves a host name or dotted address to its first IPv4 address.
    static bool resolve(const std::string& host, uint16_t port, UdpAddr* out);

  private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;
};
