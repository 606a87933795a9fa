#pragma once

// A UDP relay on the loopback address between clients and one server, whose
// link misbehaves as told, each direction on its own (link_model.h). The
// server tells clients apart by their address, so each client gets a socket
// of its own towards the server. One thread: a poll() loop, bounded in the
// clients it takes and the datagrams it holds.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/relay/link_model.h"
#include "tools/server/peer_address.h"
#include "tools/server/unique_fd.h"

enum class Direction { ToServer, ToClient };

struct DirectionCounts {
    std::uint64_t received = 0; // datagrams that came this way
    std::uint64_t sent = 0;     // copies that went on, the second of a duplicate too
    std::uint64_t lost = 0;     // outside bursts
    std::uint64_t lostInBurst = 0;
    std::uint64_t queueFull = 0;  // dropped by the rate limit's queue
    std::uint64_t overflow = 0;   // dropped at the relay's own bounds: held bytes, clients
    std::uint64_t duplicated = 0; // datagrams that went on twice
    std::uint64_t delayed = 0;    // datagrams held before they went on
    std::uint64_t reordered = 0;  // copies that went on after a datagram that came after them
    std::uint64_t failed = 0;     // sends the system refused
    std::uint64_t unsent = 0;     // still held when the relay stopped
};

struct RelayCounts {
    DirectionCounts toServer, toClient;
    const DirectionCounts& Of(Direction d) const {
        return d == Direction::ToServer ? toServer : toClient;
    }
};

// "received 100, sent 99, lost 1, ..." of one direction.
std::string DirectionCountsText(const DirectionCounts& counts);

struct RelayOptions {
    std::string listenHost = "127.0.0.1"; // an IPv4 or IPv6 address, never resolved
    std::uint16_t listenPort = 0;         // 0 takes a free one
    std::string serverHost = "127.0.0.1"; // on this machine
    std::uint16_t serverPort = 0;
    std::uint64_t seed = 1;
    LinkConditions toServer, toClient;
    std::uint32_t maxClients = 16;
    // A client silent for this long loses its socket towards the server (and
    // to the server becomes a new client when it comes back).
    double idleSeconds = 30;
};

// One datagram's fate, for a test that watches the relay work. index counts
// the datagrams of one direction from 0, in the order they came.
struct RelayDecision {
    Direction direction;
    std::uint64_t index;
    std::size_t bytes;
    RelayClock::time_point arrivedAt;
    LinkDecision decision;
};

// Told on the relay's thread.
class IRelayWatcher {
  public:
    virtual void Decided(const RelayDecision& decision) = 0;
    virtual void Sent(Direction direction, std::uint64_t index, RelayClock::time_point at) = 0;

  protected:
    ~IRelayWatcher() = default;
};

class CUdpRelay {
  public:
    // watcher, if any, must outlive Run().
    explicit CUdpRelay(const RelayOptions& options, IRelayWatcher* watcher = nullptr);

    // Binds the listening socket; false with a message if not.
    bool Open(std::string& error);
    std::uint16_t Port() const { return m_bound.Port(); }
    std::string ListenAddress() const { return m_bound.Text(); } // "127.0.0.1:9002"
    std::string ServerAddress() const { return m_server.Text(); }

    // Relays until RequestStop(); what is still held then is dropped.
    void Run();
    // Safe from any thread and from a signal handler.
    void RequestStop() const;
    int StopFd() const { return m_stopWrite.Get(); }

    // Safe from any thread: the counts as of the loop's last turn.
    RelayCounts Counts() const;
    // The seed and each direction's conditions, one line each.
    std::string ConditionsText() const;
    // The seed and each direction's counts, one line each.
    std::string Summary() const;

  private:
    struct Client {
        CPeerAddress address;
        CUniqueFd upstream; // towards the server
        RelayClock::time_point lastHeard;
    };
    struct Held {
        Direction direction;
        std::uint64_t index;
        CPeerAddress client;
        std::vector<std::uint8_t> bytes;
    };
    // When it is due, then in the order it was scheduled.
    using HeldKey = std::pair<RelayClock::time_point, std::uint64_t>;

    bool OpenSocket(const CPeerAddress& address, CUniqueFd& socket, std::string& error) const;
    int PollTimeoutMs() const;
    void ReceiveFromClients();
    void ReceiveFromServer(Client& client);
    Client* ClientFor(const CPeerAddress& address, RelayClock::time_point now);
    void Admit(Direction direction, const CPeerAddress& client, const std::uint8_t* bytes,
               std::size_t length, RelayClock::time_point now);
    void SendDue();
    void Send(const Held& held);
    void ForgetIdleClients();
    void PublishCounts();
    DirectionCounts& CountsOf(Direction d) { return m_counts[d == Direction::ToServer ? 0 : 1]; }

    const RelayOptions m_options;
    IRelayWatcher* const m_watcher;
    CLinkModel m_links[2]; // to server, to client
    CPeerAddress m_server;
    CPeerAddress m_bound;
    CUniqueFd m_socket; // the clients' side
    CUniqueFd m_stopRead, m_stopWrite;
    std::map<CPeerAddress, std::unique_ptr<Client>> m_clients;
    std::vector<std::uint8_t> m_buffer; // one datagram as it comes
    std::map<HeldKey, Held> m_held;
    std::uint64_t m_scheduled = 0;
    std::size_t m_heldBytes[2] = {0, 0};
    std::uint64_t m_nextIndex[2] = {0, 0};
    std::uint64_t m_latestSent[2] = {0, 0}; // one past the latest index sent
    DirectionCounts m_counts[2];

    mutable std::mutex m_publishedLock;
    RelayCounts m_published;
};
