#include "tests/support/script_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

CScriptPeer::CScriptPeer(Script script)
    : m_script(std::move(script)), m_socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "the peer's socket could not be bound";
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

CScriptPeer::~CScriptPeer() {
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<CScriptPeer::Request> CScriptPeer::Requests() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

bool CScriptPeer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (Requests().size() < n) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void CScriptPeer::Serve() {
    std::uint8_t buffer[65536];
    while (!m_bStop) {
        pollfd readable{m_socket.Get(), POLLIN, 0};
        if (poll(&readable, 1, 20) <= 0)
            continue;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(m_socket.Get(), buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        Bytes request(buffer, buffer + n);
        int index = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            index = int(m_requests.size());
            m_requests.push_back({request, Clock::now()});
        }
        for (const Bytes& answer : m_script(request, index))
            sendto(m_socket.Get(), answer.data(), answer.size(), 0,
                   reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
}
