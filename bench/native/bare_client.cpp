#include "bench/native/bare_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kResendAfter = std::chrono::seconds(1);
constexpr auto kRegisterWait = std::chrono::seconds(3);

} // namespace

CBareClient::CBareClient(std::uint16_t serverPort)
    : m_socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)) {
    const timeval slice{0, 100 * 1000};
    setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(serverPort);
    if (connect(m_socket.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
        return;
    m_bRegistered = Register();
    if (m_bRegistered)
        m_thread = std::thread([this] { Run(); });
}

CBareClient::~CBareClient() {
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool CBareClient::Register() {
    PrepareRequest(m_buffer, REQ_REGISTER);
    send(m_socket.Get(), m_buffer, kRequestSize, 0);
    const auto until = SteadyClock::now() + kRegisterWait;
    while (SteadyClock::now() < until) {
        const ssize_t n = recv(m_socket.Get(), m_buffer, sizeof m_buffer, 0);
        RegisterReply reply{};
        if (n >= 0)
            return ReadRegisterReply(m_buffer, int(n), reply) && reply.status != REPLY_REFUSED;
    }
    return false;
}

void CBareClient::Run() {
    while (!m_bStop.load(std::memory_order_relaxed)) {
        PrepareRequest(m_buffer, REQ_DATA);
        send(m_socket.Get(), m_buffer, kRequestSize, 0);
        auto askedAt = SteadyClock::now();
        while (recv(m_socket.Get(), m_buffer, sizeof m_buffer, 0) < 0) {
            if (m_bStop.load(std::memory_order_relaxed))
                return;
            if (SteadyClock::now() - askedAt >= kResendAfter) {
                send(m_socket.Get(), m_buffer, kRequestSize, 0);
                askedAt = SteadyClock::now();
            }
        }
        m_datagrams.fetch_add(1, std::memory_order_relaxed);
    }
}
