// BSD sockets behind the UdpSocket seam (Linux and other POSIX systems).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "net/udp_socket.h"

namespace {

sockaddr_in to_sockaddr(const UdpAddr& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.ip);
    s.sin_port = htons(a.port);
    return s;
}

}  // namespace

UdpSocket::~UdpSocket() {
    close();
}

void UdpSocket::close() {
    if (handle_ == kNone) return;
    ::close(int(handle_));
    // Clearing the handle makes a second close a no-op, so the destructor may follow an explicit
    // close without closing a descriptor number since reused elsewhere.
    handle_ = kNone;
}

UdpSocket::OpenResult UdpSocket::open(uint16_t port) {
    // Reopening drops any earlier socket first, otherwise its descriptor would leak.
    close();
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return OpenResult::kCreateFailed;
    // Stored before the bind, so the object owns the descriptor on each later failure return and
    // close releases it.
    handle_ = fd;
    sockaddr_in any = to_sockaddr({INADDR_ANY, port});
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return OpenResult::kBindFailed;
    // F_SETFL replaces the whole flag set, so the current flags are read and kept.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return OpenResult::kCreateFailed;
    return OpenResult::kOk;
}

uint16_t UdpSocket::local_port() const {
    if (handle_ == kNone) return 0;
    sockaddr_in s{};
    socklen_t n = sizeof s;
    // Asking the kernel gives the real port even after open(0), where the system chose it.
    if (::getsockname(int(handle_), reinterpret_cast<sockaddr*>(&s), &n) != 0) return 0;
    return ntohs(s.sin_port);
}

void UdpSocket::send_to(const UdpAddr& to, const void* data, int len) {
    // A negative length would turn into a huge size_t in the call below.
    if (handle_ == kNone || len < 0) return;
    sockaddr_in s = to_sockaddr(to);
    (void)::sendto(int(handle_), data, size_t(len), 0, reinterpret_cast<const sockaddr*>(&s), sizeof s);
}

int UdpSocket::recv_from(void* buf, int cap, UdpAddr* from) {
    if (handle_ == kNone || cap < 0) return kWouldBlock;
    sockaddr_in s{};
    socklen_t n = sizeof s;
    // MSG_TRUNC: the result is the datagram's full length even when it did
    // not fit, so an oversized datagram is recognised and not taken cut.
    ssize_t got = ::recvfrom(int(handle_), buf, size_t(cap), MSG_TRUNC, reinterpret_cast<sockaddr*>(&s), &n);
    // An empty datagram returns 0, distinct from the -1 given here.
    if (got < 0) return kWouldBlock;
    if (from) {
        from->ip = s.sin_family == AF_INET ? ntohl(s.sin_addr.s_addr) : 0;
        from->port = s.sin_family == AF_INET ? ntohs(s.sin_port) : 0;
    }
    return got > 0x7FFFFFFF ? 0x7FFFFFFF : int(got);
}

bool UdpSocket::resolve(const std::string& host, uint16_t port, UdpAddr* out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    // Passing the port as the service string makes getaddrinfo fill in sin_port.
    std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) return false;
    bool ok = false;
    // Stops at the first usable IPv4 entry; with none, out stays untouched.
    for (addrinfo* r = res; r && !ok; r = r->ai_next) {
        if (r->ai_family != AF_INET || r->ai_addrlen < sizeof(sockaddr_in)) continue;
        const auto* s = reinterpret_cast<const sockaddr_in*>(r->ai_addr);
        out->ip = ntohl(s->sin_addr.s_addr);
        out->port = ntohs(s->sin_port);
        ok = true;
    }
    ::freeaddrinfo(res);
    return ok;
}
