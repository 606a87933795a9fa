#pragma once

// The relay on a thread of the test program, stopped when it goes.

#include <string>
#include <thread>

#include "tests/support/relay/udp_relay.h"

class CRunningRelay {
  public:
    // watcher, if any, is told on the relay's thread and must outlive it.
    explicit CRunningRelay(const RelayOptions& options, IRelayWatcher* watcher = nullptr);
    ~CRunningRelay(); // stops it
    CRunningRelay(const CRunningRelay&) = delete;
    CRunningRelay& operator=(const CRunningRelay&) = delete;

    // false when it could not open, and Error() says why.
    bool Running() const { return m_thread.joinable(); }
    const std::string& Error() const { return m_error; }
    std::uint16_t Port() const { return m_relay.Port(); }
    RelayCounts Counts() const { return m_relay.Counts(); }
    std::string Summary() const { return m_relay.Summary(); }
    // Stops it (what it still holds is counted unsent) and returns its counts.
    RelayCounts Stop();

  private:
    CUdpRelay m_relay;
    std::string m_error;
    std::thread m_thread;
};
