#pragma once

// Bare UDP clients of the reference server on 127.0.0.1, each talking to it
// as the filter's receiver does: a register request (code 10, zero echo),
// then one data request (code 30) per datagram received, echoing that
// datagram's first four bytes, and the same request again after a second
// without an answer. One thread drives a group of clients with poll().

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "net/protocol/wire_format.h"
#include "tools/server/unique_fd.h"

class CClientGroup {
  public:
    // Registers count clients with the server and starts their thread; see Registered().
    CClientGroup(std::uint16_t serverPort, int count);
    ~CClientGroup(); // stops and joins
    CClientGroup(const CClientGroup&) = delete;
    CClientGroup& operator=(const CClientGroup&) = delete;

    // false when a client was refused or got no reply.
    bool Registered() const { return m_bRegistered; }
    // Data datagrams and their bytes received so far, by all clients of the group.
    std::uint64_t Datagrams() const { return m_datagrams.load(std::memory_order_relaxed); }
    std::uint64_t Bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    std::uint64_t Resends() const { return m_resends.load(std::memory_order_relaxed); }

  private:
    struct Client {
        CUniqueFd socket;
        std::uint8_t buffer[kReceiveBufferSize] = {}; // bytes 0..3: the echo of what came last
        std::chrono::steady_clock::time_point askedAt;
    };

    bool Connect(Client& client, std::uint16_t serverPort);
    bool Register(Client& client);
    void Ask(Client& client);
    void Run();
    void OnReadable(Client& client);

    std::vector<Client> m_clients;
    bool m_bRegistered = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_datagrams{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<std::uint64_t> m_resends{0};
    std::thread m_thread;
};
