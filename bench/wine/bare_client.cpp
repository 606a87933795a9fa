#include "bench/wine/bare_client.h"

#include <ws2tcpip.h>

#include "bench/wine/perf_counter.h"

namespace {

constexpr DWORD kReceiveTimeoutMs = 100;
constexpr int kResendAfterSilences = 10; // a second, as the receiver: a lost answer is asked again
constexpr int kReplySilences = 30;       // the registration waits about 3 s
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
    // A blocking receive that gives up after the timeout: one call per
    // datagram, and silence still noticed.
    const DWORD timeout = kReceiveTimeoutMs;
    if (setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout) != 0) {
        *pFailure = "no receive timeout";
        return false;
    }
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        *pFailure = "connect failed";
        return false;
    }
    return true;
}

bool CBareClient::Send() {
    return send(m_socket, reinterpret_cast<const char*>(m_buffer), kRequestSize, 0) == kRequestSize;
}

CBareClient::Outcome CBareClient::Receive(int* pLength) {
    *pLength = recv(m_socket, reinterpret_cast<char*>(m_buffer), sizeof m_buffer, 0);
    if (*pLength >= 0)
        return Outcome::Datagram;
    return WSAGetLastError() == WSAETIMEDOUT ? Outcome::Silence : Outcome::Failed;
}

bool CBareClient::Register(std::string* pFailure) {
    PrepareRequest(m_buffer, REQ_REGISTER);
    if (!Send()) {
        *pFailure = "the registration could not be sent";
        return false;
    }
    // An empty reply ends the wait too: it is a reply, just not a server's.
    int received = 0;
    Outcome outcome = Receive(&received);
    for (int silences = 1; outcome == Outcome::Silence && silences < kReplySilences; ++silences)
        outcome = Receive(&received);
    if (outcome != Outcome::Datagram) {
        *pFailure = "no server answered the registration";
        return false;
    }
    RegisterReply reply{};
    if (!ReadRegisterReply(m_buffer, received, reply)) {
        *pFailure = "the reply was not a server's";
        return false;
    }
    if (reply.status == REPLY_REFUSED) {
        *pFailure = "the server refused the registration";
        return false;
    }
    return true;
}

BareCounts CBareClient::Stream(double seconds, std::uint64_t maxDatagrams) {
    BareCounts counts;
    const std::int64_t start = PerfCounterNow();
    const auto timeIsUp = [&] { return PerfCounterSeconds(PerfCounterNow() - start) >= seconds; };
    while (counts.datagrams < maxDatagrams && !timeIsUp()) {
        // Bytes 0 to 3 still hold the start of the datagram received last.
        PrepareRequest(m_buffer, REQ_DATA);
        Send();
        int received = 0;
        Outcome outcome = Receive(&received);
        for (int silences = 1; outcome == Outcome::Silence && !timeIsUp(); ++silences) {
            if (silences % kResendAfterSilences == 0) {
                Send();
                ++counts.resends;
            }
            outcome = Receive(&received);
        }
        if (outcome != Outcome::Datagram)
            break;
        ++counts.datagrams;
        counts.bytes += std::uint64_t(received);
    }
    return counts;
}
