#include "net/transport/posix_link.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kReceiveBufferBytes = 0x800000;

socklen_t AddressLength(int family) {
    return family == AF_INET6 ? socklen_t(sizeof(sockaddr_in6)) : socklen_t(sizeof(sockaddr_in));
}

} // namespace

void CPosixLink::Open(const HostAddress& server, std::uint16_t port) {
    Close();
    sockaddr_storage address{};
    std::memcpy(&address, server.bytes, sizeof address);
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);

    const int family = address.ss_family;
    m_socket = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    const int reuse = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_storage local{};
    local.ss_family = sa_family_t(family);
    bind(m_socket, reinterpret_cast<const sockaddr*>(&local), AddressLength(family));
    const int size = kReceiveBufferBytes;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    m_waitMs = 0;
    SetWait(kReceiveSliceMs);
    // Connected, the socket takes datagrams from the server only.
    connect(m_socket, reinterpret_cast<const sockaddr*>(&address), socklen_t(server.length));
}

void CPosixLink::Close() {
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
}

bool CPosixLink::Send(const std::uint8_t* bytes, int length) {
    return send(m_socket, bytes, std::size_t(length), MSG_NOSIGNAL) == length;
}

void CPosixLink::SetWait(std::uint32_t waitMs) {
    if (!ReceiveTimeoutToSet(m_waitMs, waitMs))
        return;
    m_waitMs = waitMs;
    const timeval wait{long(waitMs / 1000), long(waitMs % 1000) * 1000};
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

LinkReceive CPosixLink::Receive(std::uint8_t* buffer, int capacity, int* pLength,
                                std::uint32_t waitMs) {
    // 0 would wait for ever.
    SetWait(std::clamp<std::uint32_t>(waitMs, 1, kReceiveSliceMs));
    // MSG_TRUNC returns the datagram's whole length, so that one longer than
    // the buffer shows instead of arriving cut short.
    const ssize_t received = recv(m_socket, buffer, std::size_t(capacity), MSG_TRUNC);
    *pLength = int(received > capacity ? capacity : received);
    if (received > capacity)
        return LinkReceive::TooLong;
    if (received >= 0)
        return LinkReceive::Datagram;
    // A signal ends the slice early; the caller looks at the stop flag and
    // waits again, as after a slice.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return LinkReceive::TimedOut;
    return LinkReceive::Failed;
}

bool CPosixLink::Readable(std::uint32_t timeoutMs) {
    pollfd readable{m_socket, POLLIN, 0};
    return poll(&readable, 1, int(timeoutMs)) > 0 && (readable.revents & POLLNVAL) == 0;
}

std::uint32_t CPosixLink::NowMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void CPosixLink::SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
