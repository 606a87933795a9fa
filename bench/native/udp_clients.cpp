#include "bench/native/udp_clients.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollSliceMs = 50;
constexpr auto kResendAfter = std::chrono::seconds(1); // as the receiver does
constexpr int kRegisterWaitMs = 2000;

bool Readable(int socket, int timeoutMs) {
    pollfd readable{socket, POLLIN, 0};
    return poll(&readable, 1, timeoutMs) > 0;
}

} // namespace

CClientGroup::CClientGroup(std::uint16_t serverPort, int count) : m_clients(std::size_t(count)) {
    for (Client& client : m_clients) {
        if (!Connect(client, serverPort) || !Register(client))
            return;
    }
    m_bRegistered = true;
    m_thread = std::thread([this] { Run(); });
}

CClientGroup::~CClientGroup() {
    m_bStop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

bool CClientGroup::Connect(Client& client, std::uint16_t serverPort) {
    client.socket = CUniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!client.socket.Valid())
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(client.socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    address.sin_port = htons(serverPort);
    return connect(client.socket.Get(), reinterpret_cast<const sockaddr*>(&address),
                   sizeof address) == 0;
}

bool CClientGroup::Register(Client& client) {
    PrepareRequest(client.buffer, REQ_REGISTER);
    if (send(client.socket.Get(), client.buffer, kRequestSize, 0) != kRequestSize ||
        !Readable(client.socket.Get(), kRegisterWaitMs))
        return false;
    const ssize_t length = recv(client.socket.Get(), client.buffer, sizeof client.buffer, 0);
    RegisterReply reply{};
    // The reply's first four bytes, the token, are the first data request's echo.
    return length > 0 && ReadRegisterReply(client.buffer, int(length), reply) &&
           reply.status != REPLY_REFUSED;
}

void CClientGroup::Ask(Client& client) {
    PrepareRequest(client.buffer, REQ_DATA);
    // A request lost here is asked again after the silence, as a lost answer is.
    send(client.socket.Get(), client.buffer, kRequestSize, 0);
    client.askedAt = Clock::now();
}

void CClientGroup::Run() {
    std::vector<pollfd> fds;
    for (Client& client : m_clients) {
        fds.push_back({client.socket.Get(), POLLIN, 0});
        Ask(client);
    }
    while (!m_bStop.load(std::memory_order_relaxed)) {
        if (poll(fds.data(), fds.size(), kPollSliceMs) < 0)
            return;
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) {
                OnReadable(m_clients[i]);
            } else if (now - m_clients[i].askedAt >= kResendAfter) {
                m_resends.fetch_add(1, std::memory_order_relaxed);
                Ask(m_clients[i]);
            }
        }
    }
}

void CClientGroup::OnReadable(Client& client) {
    const ssize_t length =
        recv(client.socket.Get(), client.buffer, sizeof client.buffer, MSG_DONTWAIT);
    if (length < 0)
        return;
    DataHeader header{};
    if (ReadDataHeader(client.buffer, int(length), header)) {
        m_datagrams.fetch_add(1, std::memory_order_relaxed);
        m_bytes.fetch_add(std::uint64_t(length), std::memory_order_relaxed);
    }
    Ask(client);
}
