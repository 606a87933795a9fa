#pragma once

// A bare client of a server on this machine's loopback address, streaming on
// a thread of its own from its registration until it is destroyed.

#include <atomic>
#include <cstdint>
#include <thread>

#include "tools/bare_client/bare_client.h"
#include "tools/bare_client/platform_link.h"

class CBareClientThread {
  public:
    // Registers with the server at 127.0.0.1 (or ::1) and port, and streams
    // if it was accepted.
    explicit CBareClientThread(std::uint16_t serverPort, bool bIPv6 = false);
    ~CBareClientThread(); // stops and joins
    CBareClientThread(const CBareClientThread&) = delete;
    CBareClientThread& operator=(const CBareClientThread&) = delete;

    // false when the server did not accept it.
    bool Registered() const { return m_bRegistered; }
    BareCounts Counts() const { return m_client.Counts(); }

  private:
    CPlatformLink m_link;
    CBareClient m_client{m_link};
    bool m_bRegistered = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
