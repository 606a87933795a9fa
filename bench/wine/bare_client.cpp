#include "bench/wine/bare_client.h"

#include <ws2tcpip.h>

#include "bench/wine/perf_counter.h"

namespace {

constexpr DWORD kReceiveSliceMs = 100;
constexpr DWORD kResendAfterMs = 1000; // as the receiver: a lost answer is asked again
constexpr DWORD kReplyWaitMs = 3000;
constexpr int kReceiveBufferBytes = 0x800000; // the receiver's socket buffer

} // namespace

CBareClient::~CBareClient() {
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
}

bool CBareClient::Open(const std::string& host, std::uint16_t port, std::string* pFailure) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = inet_addr(host.c_str());
    if (server.sin_addr.s_addr == INADDR_NONE) {
        *pFailure = "not an IPv4 address: " + host;
        return false;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == INVALID_SOCKET) {
        *pFailure = "no socket";
        return false;
    }
    const int size = kReceiveBufferBytes;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        *pFailure = "connect failed";
        return false;
    }
    return true;
}

bool CBareClient::Send() {
    return send(m_socket, reinterpret_cast<const char*>(m_buffer), kRequestSize, 0) == kRequestSize;
}

bool CBareClient::Readable(DWORD timeoutMs) const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_socket, &readable);
    timeval wait{0, long(timeoutMs) * 1000};
    return select(0, &readable, nullptr, nullptr, &wait) > 0;
}

bool CBareClient::Register(std::string* pFailure) {
    PrepareRequest(m_buffer, REQ_REGISTER);
    if (!Send() || !Readable(kReplyWaitMs)) {
        *pFailure = "no server answered the registration";
        return false;
    }
    const int received = recv(m_socket, reinterpret_cast<char*>(m_buffer), sizeof m_buffer, 0);
    RegisterReply reply{};
    if (received <= 0 || !ReadRegisterReply(m_buffer, received, reply)) {
        *pFailure = "the reply was not a server's";
        return false;
    }
    if (reply.status == REPLY_REFUSED) {
        *pFailure = "the server refused the registration";
        return false;
    }
    return true;
}

BareCounts CBareClient::Stream(double seconds) {
    BareCounts counts;
    const std::int64_t start = PerfCounterNow();
    const auto timeIsUp = [&] { return PerfCounterSeconds(PerfCounterNow() - start) >= seconds; };
    while (!timeIsUp()) {
        // Bytes 0 to 3 still hold the start of the datagram received last.
        PrepareRequest(m_buffer, REQ_DATA);
        Send();
        DWORD silentSince = GetTickCount();
        bool bReadable = Readable(kReceiveSliceMs);
        for (; !bReadable && !timeIsUp(); bReadable = Readable(kReceiveSliceMs)) {
            if (GetTickCount() - silentSince >= kResendAfterMs) {
                Send();
                ++counts.resends;
                silentSince = GetTickCount();
            }
        }
        if (!bReadable)
            break;
        const int received = recv(m_socket, reinterpret_cast<char*>(m_buffer), sizeof m_buffer, 0);
        if (received < 0)
            break;
        ++counts.datagrams;
        counts.bytes += std::uint64_t(received);
    }
    return counts;
}
