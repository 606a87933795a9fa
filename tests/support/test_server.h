#pragma once

// A streaming server of the tests' own: one UDP socket on 127.0.0.1 (or ::1)
// and a thread that answers each request as the test's script says. It
// records every request with its sender.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct ReceivedRequest {
    Bytes bytes;
    sockaddr_in from;   // the sender, on a server of 127.0.0.1
    sockaddr_in6 from6; // the sender, on a server of ::1
};

class CTestServer {
  public:
    // Called for the n-th request (from 0); returns the datagrams to send
    // back, none for silence.
    using Script = std::function<std::vector<Bytes>(const Bytes& request, int n)>;

    // port 0 takes a free one; AF_INET6 listens on ::1.
    explicit CTestServer(Script script, std::uint16_t port = 0, int family = AF_INET);
    ~CTestServer();
    CTestServer(const CTestServer&) = delete;
    CTestServer& operator=(const CTestServer&) = delete;

    bool Listening() const { return m_socket != INVALID_SOCKET; }
    std::uint16_t Port() const { return m_port; }
    std::vector<ReceivedRequest> Requests();
    // Waits until n requests have come; false on timeout.
    bool WaitForRequests(std::size_t n, DWORD timeoutMs);
    // Sends a datagram to where the last request came from.
    void SendToClient(const Bytes& datagram);

  private:
    void Serve();
    int AddressLength() const {
        return m_family == AF_INET6 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in));
    }

    Script m_script;
    int m_family;
    SOCKET m_socket = INVALID_SOCKET;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;
    std::vector<ReceivedRequest> m_requests;
    std::thread m_thread;
};

// A register reply: bytes 0 to 4 as given, then status, width, height, rate.
Bytes RegisterReplyBytes(std::uint8_t status, std::uint16_t width, std::uint16_t height,
                         std::int8_t frameRate, std::uint32_t token = 0xDDCCBBAA);
