#include "net/transport/winsock_link.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "net/transport/performance_clock.h"

namespace {

constexpr int kReceiveBufferBytes = 0x800000;

} // namespace

void CWinsockLink::Open(const HostAddress& server, std::uint16_t port) {
    Close();
    sockaddr_storage address{};
    std::memcpy(&address, server.bytes, sizeof address);
    const u_short networkPort = htons(port);
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = networkPort;
    else
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = networkPort;

    // Overlapped, because Wine honours SO_RCVTIMEO only on overlapped sockets.
    const int family = address.ss_family;
    m_socket = WSASocketA(family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    const BOOL reuse = TRUE;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
               sizeof reuse);
    sockaddr_storage local{};
    local.ss_family = ADDRESS_FAMILY(family);
    bind(m_socket, reinterpret_cast<const sockaddr*>(&local),
         family == AF_INET6 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in)));
    const int size = kReceiveBufferBytes;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    m_waitMs = 0;
    SetWait(kReceiveSliceMs);
    // Connected, the socket takes datagrams from the server only: the system
    // drops every other sender's before we see them.
    connect(m_socket, reinterpret_cast<const sockaddr*>(&address), server.length);
}

void CWinsockLink::Close() {
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

bool CWinsockLink::Send(const std::uint8_t* bytes, int length) {
    return send(m_socket, reinterpret_cast<const char*>(bytes), length, 0) == length;
}

void CWinsockLink::SetWait(std::uint32_t waitMs) {
    if (!ReceiveTimeoutToSet(m_waitMs, waitMs))
        return;
    m_waitMs = waitMs;
    const DWORD wait = waitMs;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
               sizeof wait);
}

LinkReceive CWinsockLink::Receive(std::uint8_t* buffer, int capacity, int* pLength,
                                  std::uint32_t waitMs) {
    // 0 would wait for ever.
    SetWait(std::clamp<std::uint32_t>(waitMs, 1, kReceiveSliceMs));
    *pLength = recv(m_socket, reinterpret_cast<char*>(buffer), capacity, 0);
    if (*pLength >= 0)
        return LinkReceive::Datagram;
    switch (WSAGetLastError()) {
    case WSAETIMEDOUT:
        return LinkReceive::TimedOut;
    case WSAEMSGSIZE:
        return LinkReceive::TooLong;
    default:
        return LinkReceive::Failed;
    }
}

bool CWinsockLink::Readable(std::uint32_t timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_socket, &readable);
    timeval wait{long(timeoutMs / 1000), long(timeoutMs % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &wait) > 0;
}

std::uint32_t CWinsockLink::NowMs() {
    return PerformanceCounterMs();
}

void CWinsockLink::SleepMs(std::uint32_t ms) {
    Sleep(ms);
}
