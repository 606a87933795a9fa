#include "tests/support/test_server.h"

#include <cstring>

#include "net/protocol/wire_format.h"

namespace {

// The loopback address of the family, with the port.
sockaddr_storage Loopback(int family, std::uint16_t port) {
    sockaddr_storage address{};
    if (family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(port);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4.sin_port = htons(port);
    }
    return address;
}

// Both families' ports sit at the same place.
std::uint16_t PortOf(const sockaddr_storage& address) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

} // namespace

CTestServer::CTestServer(Script script, std::uint16_t port, int family)
    : m_script(std::move(script)), m_family(family) {
    m_socket = socket(family, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == INVALID_SOCKET)
        return;
    sockaddr_storage address = Loopback(family, port);
    int length = sizeof address;
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), AddressLength()) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
        return;
    }
    m_port = PortOf(address);
    m_thread = std::thread(&CTestServer::Serve, this);
}

CTestServer::~CTestServer() {
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
}

void CTestServer::Serve() {
    while (!m_bStop) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval slice{0, 20000};
        if (select(0, &readable, nullptr, nullptr, &slice) <= 0)
            continue;
        Bytes request(65536);
        sockaddr_storage from{};
        int fromLength = sizeof from;
        int received =
            recvfrom(m_socket, reinterpret_cast<char*>(request.data()), int(request.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0)
            continue;
        request.resize(std::size_t(received));
        ReceivedRequest entry{request, {}, {}};
        if (m_family == AF_INET6)
            std::memcpy(&entry.from6, &from, sizeof entry.from6);
        else
            std::memcpy(&entry.from, &from, sizeof entry.from);
        int n;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            n = int(m_requests.size());
            m_requests.push_back(entry);
        }
        for (const Bytes& answer : m_script(request, n))
            sendto(m_socket, reinterpret_cast<const char*>(answer.data()), int(answer.size()), 0,
                   reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
}

std::vector<ReceivedRequest> CTestServer::Requests() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

bool CTestServer::WaitForRequests(std::size_t n, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (Requests().size() < n) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

void CTestServer::SendToClient(const Bytes& datagram) {
    sockaddr_storage to{};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_requests.empty())
            return;
        if (m_family == AF_INET6)
            std::memcpy(&to, &m_requests.back().from6, sizeof m_requests.back().from6);
        else
            std::memcpy(&to, &m_requests.back().from, sizeof m_requests.back().from);
    }
    sendto(m_socket, reinterpret_cast<const char*>(datagram.data()), int(datagram.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), AddressLength());
}

Bytes RegisterReplyBytes(std::uint8_t status, std::uint16_t width, std::uint16_t height,
                         std::int8_t frameRate, std::uint32_t token) {
    Bytes reply(kRegisterReplySize);
    WriteRegisterReply(reply.data(), {status, width, height, frameRate, token});
    return reply;
}
