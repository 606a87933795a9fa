#pragma once

// The fastest request/response client of the reference server this platform
// has: one socket connected to the server on 127.0.0.1, a blocking recv with
// a 100 ms receive timeout, one data request per datagram echoing its first
// four bytes, the same request again after a second without an answer, and
// nothing done with what came. A thread of its own runs it.

#include <atomic>
#include <cstdint>
#include <thread>

#include "net/protocol/wire_format.h"
#include "tools/server/unique_fd.h"

class CBareClient {
  public:
    explicit CBareClient(std::uint16_t serverPort); // registers and starts its thread
    ~CBareClient();                                 // stops and joins
    CBareClient(const CBareClient&) = delete;
    CBareClient& operator=(const CBareClient&) = delete;

    // false when the server did not accept it.
    bool Registered() const { return m_bRegistered; }
    std::uint64_t Datagrams() const { return m_datagrams.load(std::memory_order_relaxed); }

  private:
    bool Register();
    void Run();

    CUniqueFd m_socket;
    std::uint8_t m_buffer[kReceiveBufferSize] = {};
    bool m_bRegistered = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_datagrams{0};
    std::thread m_thread;
};
