/*
 * Runs a small UDP server on the loopback address for tests. A worker thread records each datagram
 * with its sender and sends back whatever datagrams the test's script returns for it. Construction
 * binds the socket and starts the worker, and destruction joins the worker before closing the
 * socket. The worker and the test share the list of requests, which is read and written under the
 * lock.
 */
#include "tests/net/test_server.h"

#include <ws2tcpip.h>

CTestServer::CTestServer(Script script, std::uint16_t port) : m_script(std::move(script)) {
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == INVALID_SOCKET)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int length = sizeof address;
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
        return;
    }
    // For port 0 the system picks a free port at bind, and getsockname has written the real one
    // into address.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&CTestServer::Serve, this);
}

CTestServer::~CTestServer() {
    // Serve sees the flag after at most one 20 ms select slice once it is idle. The socket must
    // stay open until the join, as the worker still uses it.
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
        sockaddr_in from{};
        int fromLength = sizeof from;
        int received =
            recvfrom(m_socket, reinterpret_cast<char*>(request.data()), int(request.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0)
            continue;
        request.resize(std::size_t(received));
        int n;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The script gets a zero-based index: the first request is 0.
            n = int(m_requests.size());
            m_requests.push_back({request, from});
        }
        // Runs outside the lock, so a slow script does not block Requests. An empty result sends
        // nothing.
        for (const Bytes& answer : m_script(request, n))
            sendto(m_socket, reinterpret_cast<const char*>(answer.data()), int(answer.size()), 0,
                   reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
}

std::vector<ReceivedRequest> CTestServer::Requests() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

bool CTestServer::WaitForRequests(std::size_t n, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (Requests().size() < n) {
        // Unsigned subtraction survives the counter's wrap: 0x10 - 0xFFFFFFF0 is 32 ms.
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

// Goes to the sender of the latest request; before the first request nothing is sent.
void CTestServer::SendToClient(const Bytes& datagram) {
    sockaddr_in to;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_requests.empty())
            return;
        to = m_requests.back().from;
    }
    sendto(m_socket, reinterpret_cast<const char*>(datagram.data()), int(datagram.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

Bytes RegisterReplyBytes(std::uint8_t status, std::uint16_t width, std::uint16_t height,
                         std::int8_t frameRate, std::uint32_t token) {
    // Numbers go low byte first: width 320 (0x0140) becomes 40 01.
    return {std::uint8_t(token),
            std::uint8_t(token >> 8),
            std::uint8_t(token >> 16),
            std::uint8_t(token >> 24),
            0x00,
            status,
            std::uint8_t(width),
            std::uint8_t(width >> 8),
            std::uint8_t(height),
            std::uint8_t(height >> 8),
            std::uint8_t(frameRate)};
}
