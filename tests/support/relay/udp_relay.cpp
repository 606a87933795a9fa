#include "tests/support/relay/udp_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kSocketBufferBytes = 4 << 20; // bursts of a fast server, held back then let go
constexpr int kDatagramsPerWake = 256;      // then the other sockets and the timers get their turn
constexpr int kLongestPollMs = 1000;
// What the relay holds at most in each direction: a second of a fast
// stream at the longest delay, and far less memory than a test machine has.
constexpr std::size_t kMostHeldBytes = 32 << 20;
constexpr std::size_t kMostHeldDatagrams = 65536; // of both directions
constexpr std::size_t kLargestDatagram = 65536;

int Index(Direction d) {
    return d == Direction::ToServer ? 0 : 1;
}

bool SameAddress(const CPeerAddress& a, const CPeerAddress& b) {
    return !(a < b) && !(b < a);
}

// Where a socket towards the server binds: the loopback address of its family.
const char* LoopbackOf(int family) {
    return family == AF_INET6 ? "::1" : "127.0.0.1";
}

} // namespace

std::string DirectionCountsText(const DirectionCounts& c) {
    auto n = [](std::uint64_t value) { return std::to_string(value); };
    return "received " + n(c.received) + ", sent " + n(c.sent) + ", lost " + n(c.lost) +
           ", lost in bursts " + n(c.lostInBurst) + ", queue full " + n(c.queueFull) +
           ", overflow " + n(c.overflow) + ", duplicated " + n(c.duplicated) + ", delayed " +
           n(c.delayed) + ", reordered " + n(c.reordered) + ", failed " + n(c.failed) +
           ", unsent " + n(c.unsent);
}

CUdpRelay::CUdpRelay(const RelayOptions& options, IRelayWatcher* watcher)
    : m_options(options),
      m_watcher(watcher), m_links{CLinkModel(options.toServer, options.seed, 0),
                                  CLinkModel(options.toClient, options.seed, 1)},
      m_buffer(kLargestDatagram) {}

bool CUdpRelay::OpenSocket(const CPeerAddress& address, CUniqueFd& socket,
                           std::string& error) const {
    socket = CUniqueFd(::socket(address.Family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!socket.Valid()) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int size = kSocketBufferBytes;
    setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(socket.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (bind(socket.Get(), address.Get(), address.Length()) != 0) {
        error = "cannot bind " + address.Text() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CUdpRelay::Open(std::string& error) {
    const auto server = CPeerAddress::FromText(m_options.serverHost, m_options.serverPort);
    const auto listen = CPeerAddress::FromText(m_options.listenHost, m_options.listenPort);
    if (!server || !listen) {
        error = "not an IPv4 or IPv6 address: " +
                (server ? m_options.listenHost : m_options.serverHost);
        return false;
    }
    m_server = *server;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_stopRead = CUniqueFd(pipeEnds[0]);
    m_stopWrite = CUniqueFd(pipeEnds[1]);
    if (!OpenSocket(*listen, m_socket, error))
        return false;
    if (getsockname(m_socket.Get(), m_bound.Room(), m_bound.RoomLength()) != 0) {
        error = std::string("getsockname: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void CUdpRelay::RequestStop() const {
    const char byte = 1;
    // Nothing to do if it fails: the pipe is full, so a stop is pending anyway.
    [[maybe_unused]] const ssize_t written = write(m_stopWrite.Get(), &byte, 1);
}

void CUdpRelay::Run() {
    for (;;) {
        // The stop pipe, the clients' side, then each client's socket towards the server.
        std::vector<pollfd> fds = {{m_stopRead.Get(), POLLIN, 0}, {m_socket.Get(), POLLIN, 0}};
        std::vector<Client*> polled;
        for (auto& [address, client] : m_clients) {
            fds.push_back({client->upstream.Get(), POLLIN, 0});
            polled.push_back(client.get());
        }
        const int ready = poll(fds.data(), fds.size(), PollTimeoutMs());
        if ((ready < 0 && errno != EINTR) || fds[0].revents != 0)
            break;
        for (std::size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 2].revents & POLLIN)
                ReceiveFromServer(*polled[i]);
        // Not before the pointers above are done with; before a new client
        // would find the places of idle ones taken.
        ForgetIdleClients();
        if (fds[1].revents & POLLIN)
            ReceiveFromClients();
        SendDue();
        PublishCounts();
    }
    for (const auto& [key, held] : m_held)
        ++CountsOf(held.direction).unsent;
    m_held.clear();
    PublishCounts();
}

int CUdpRelay::PollTimeoutMs() const {
    if (m_held.empty())
        return kLongestPollMs;
    const RelayClock::time_point now = RelayClock::now();
    const RelayClock::time_point due = m_held.begin()->first.first;
    if (due <= now)
        return 0;
    // Rounded up: waking a little early would only mean polling again at once.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    return int(std::min<std::int64_t>(wait.count(), kLongestPollMs));
}

void CUdpRelay::ReceiveFromClients() {
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        CPeerAddress from;
        const ssize_t length = recvfrom(m_socket.Get(), m_buffer.data(), m_buffer.size(),
                                        MSG_DONTWAIT, from.Room(), from.RoomLength());
        if (length < 0)
            return;
        const RelayClock::time_point now = RelayClock::now();
        if (!ClientFor(from, now)) {
            ++CountsOf(Direction::ToServer).received;
            ++CountsOf(Direction::ToServer).overflow;
            continue;
        }
        Admit(Direction::ToServer, from, m_buffer.data(), std::size_t(length), now);
    }
}

void CUdpRelay::ReceiveFromServer(Client& client) {
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        CPeerAddress from;
        const ssize_t length = recvfrom(client.upstream.Get(), m_buffer.data(), m_buffer.size(),
                                        MSG_DONTWAIT, from.Room(), from.RoomLength());
        if (length < 0)
            return;
        // Only the server's answers go back; anything else sent to this port is not ours.
        if (SameAddress(from, m_server))
            Admit(Direction::ToClient, client.address, m_buffer.data(), std::size_t(length),
                  RelayClock::now());
    }
}

CUdpRelay::Client* CUdpRelay::ClientFor(const CPeerAddress& address, RelayClock::time_point now) {
    if (const auto known = m_clients.find(address); known != m_clients.end()) {
        known->second->lastHeard = now;
        return known->second.get();
    }
    if (m_clients.size() >= m_options.maxClients)
        return nullptr;
    auto client = std::make_unique<Client>();
    client->address = address;
    client->lastHeard = now;
    std::string error;
    const auto loopback = CPeerAddress::FromText(LoopbackOf(m_server.Family()), 0);
    if (!OpenSocket(*loopback, client->upstream, error))
        return nullptr;
    return m_clients.emplace(address, std::move(client)).first->second.get();
}

void CUdpRelay::Admit(Direction direction, const CPeerAddress& client, const std::uint8_t* bytes,
                      std::size_t length, RelayClock::time_point now) {
    const int d = Index(direction);
    DirectionCounts& counts = m_counts[d];
    const std::uint64_t index = m_nextIndex[d]++;
    ++counts.received;
    const LinkDecision decision = m_links[d].Admit(length, now);
    if (m_watcher)
        m_watcher->Decided({direction, index, length, now, decision});
    switch (decision.fate) {
    case Fate::Lost:
        ++counts.lost;
        return;
    case Fate::LostInBurst:
        ++counts.lostInBurst;
        return;
    case Fate::QueueFull:
        ++counts.queueFull;
        return;
    case Fate::Forwarded:
        break;
    }
    const std::size_t held = m_heldBytes[d] + length * std::size_t(decision.copies);
    if (held > kMostHeldBytes ||
        m_held.size() + std::size_t(decision.copies) > kMostHeldDatagrams) {
        ++counts.overflow;
        return;
    }
    m_heldBytes[d] = held;
    if (decision.copies == 2)
        ++counts.duplicated;
    if (decision.due[0] > now)
        ++counts.delayed;
    for (int copy = 0; copy < decision.copies; ++copy)
        m_held.emplace(
            HeldKey{decision.due[copy], m_scheduled++},
            Held{direction, index, client, std::vector<std::uint8_t>(bytes, bytes + length)});
}

void CUdpRelay::SendDue() {
    const RelayClock::time_point now = RelayClock::now();
    for (int sent = 0; sent < kDatagramsPerWake && !m_held.empty(); ++sent) {
        const auto first = m_held.begin();
        if (first->first.first > now)
            return;
        Send(first->second);
        m_heldBytes[Index(first->second.direction)] -= first->second.bytes.size();
        m_held.erase(first);
    }
}

void CUdpRelay::Send(const Held& held) {
    const int d = Index(held.direction);
    DirectionCounts& counts = m_counts[d];
    int socket = m_socket.Get();
    const CPeerAddress* to = &held.client;
    if (held.direction == Direction::ToServer) {
        const auto client = m_clients.find(held.client);
        if (client == m_clients.end()) {
            ++counts.unsent; // forgotten while its datagram was held
            return;
        }
        socket = client->second->upstream.Get();
        to = &m_server;
    }
    if (sendto(socket, held.bytes.data(), held.bytes.size(), 0, to->Get(), to->Length()) < 0) {
        ++counts.failed;
        return;
    }
    ++counts.sent;
    if (held.index + 1 < m_latestSent[d])
        ++counts.reordered;
    m_latestSent[d] = std::max(m_latestSent[d], held.index + 1);
    if (m_watcher)
        m_watcher->Sent(held.direction, held.index, RelayClock::now());
}

void CUdpRelay::ForgetIdleClients() {
    const RelayClock::time_point now = RelayClock::now();
    const auto idle = std::chrono::duration_cast<RelayClock::duration>(
        std::chrono::duration<double>(m_options.idleSeconds));
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (now - it->second->lastHeard < idle)
            ++it;
        else
            it = m_clients.erase(it);
    }
}

void CUdpRelay::PublishCounts() {
    std::lock_guard<std::mutex> lock(m_publishedLock);
    m_published.toServer = m_counts[0];
    m_published.toClient = m_counts[1];
}

RelayCounts CUdpRelay::Counts() const {
    std::lock_guard<std::mutex> lock(m_publishedLock);
    return m_published;
}

std::string CUdpRelay::ConditionsText() const {
    return "seed " + std::to_string(m_options.seed) +
           "\nto server: " + LinkConditionsText(m_options.toServer) +
           "\nto client: " + LinkConditionsText(m_options.toClient);
}

std::string CUdpRelay::Summary() const {
    const RelayCounts counts = Counts();
    return "seed " + std::to_string(m_options.seed) +
           "\nto server: " + DirectionCountsText(counts.toServer) +
           "\nto client: " + DirectionCountsText(counts.toClient);
}
