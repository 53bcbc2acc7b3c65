/*
 * Opens, uses and closes non-blocking IPv4 UDP sockets through POSIX calls. An address is one
 * 64-bit value in host byte order, with the IPv4 part in the low 32 bits and the port in the 16
 * above. Sending unpacks it and receiving packs it the same way, so a received source can be used
 * directly as a destination. Failures come back as an invalid socket, false or 0, without the
 * cause.
 */
#include "host/network/lan/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in to_sockaddr(uint64_t address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(static_cast<uint32_t>(address));
    sa.sin_port = htons(static_cast<uint16_t>(address >> 32));
    return sa;
}

}  // namespace

bool wsa_start() { return true; }

lan_socket udp_open(uint16_t port, bool reuse)
{
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return lan_invalid_socket;
    int one = 1;
    bool ok = ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
    // Address reuse has to be set before bind, which is the call it affects.
    if (ok && reuse) ok = ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
    if (ok) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        sa.sin_port = htons(port);
        ok = ::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    if (ok) {
        // F_SETFL replaces the status flags, so the current ones are read first and kept.
        int flags = ::fcntl(s, F_GETFL, 0);
        ok = flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    if (!ok) {
        ::close(s);
        return lan_invalid_socket;
    }
    return s;
}

bool udp_send(lan_socket s, uint64_t address, const uint8_t* bytes, size_t length)
{
    if (s == lan_invalid_socket || static_cast<uint32_t>(address) == 0 || length > lan_max_datagram)
        return false;
    sockaddr_in sa = to_sockaddr(address);
    for (;;) {
        ssize_t n = ::sendto(s, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        // A signal interrupted the call before anything was sent, so it is tried again. A full
        // send buffer is not retried and ends in false.
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(length);
    }
}

size_t udp_receive(lan_socket s, uint8_t* buffer, uint64_t* source)
{
    if (s == lan_invalid_socket) return 0;
    for (;;) {
        sockaddr_in sa{};
        socklen_t sa_len = sizeof sa;
        // MSG_TRUNC makes the call answer the datagram's real length, so one
        // that did not fit is known and dropped rather than read cut short.
        ssize_t n = ::recvfrom(s, buffer, lan_max_datagram, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &sa_len);
        if (n < 0) {
            // Refused and reset errors report the fate of an earlier send, not an empty queue, so
            // stopping here could leave waiting datagrams unread.
            if (errno == EINTR || errno == ECONNREFUSED || errno == ECONNRESET || errno == EMSGSIZE) continue;
            return 0;  // nothing waiting, or an error
        }
        if (n == 0 || static_cast<size_t>(n) > lan_max_datagram) continue;
        if (sa_len < sizeof sa || sa.sin_family != AF_INET) continue;
        if (source)
            *source = static_cast<uint64_t>(ntohl(sa.sin_addr.s_addr)) |
                      (static_cast<uint64_t>(ntohs(sa.sin_port)) << 32);
        return static_cast<size_t>(n);
    }
}

void udp_close(lan_socket s)
{
    if (s != lan_invalid_socket) ::close(s);
}

uint16_t udp_local_port(lan_socket s)
{
    if (s == lan_invalid_socket) return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // After udp_open with port 0 this is how to learn which port the system chose.
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}
