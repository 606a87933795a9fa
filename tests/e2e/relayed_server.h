#pragma once

// The reference server behind the test relay: a recorder given Address()
// reaches the server over the relay's link, which loses, delays and
// duplicates as the relay's options say.

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/relay/running_relay.h"

namespace e2e {

class CRelayedServer {
  public:
    // The server as CReferenceServer starts it, on 127.0.0.1; the relay on
    // a free port there, towards it (its server address is set here).
    CRelayedServer(const std::string& clip, const std::vector<std::string>& serverOptions,
                   const RelayOptions& relay);

    bool Listening() const { return m_server.Listening() && m_relay && m_relay->Running(); }
    std::string Address() const; // LUX5://127.0.0.1:port of the relay
    CReferenceServer& Server() { return m_server; }
    // Stops the relay and writes its seed and counts to relay.txt in the
    // work directory; those counts.
    RelayCounts StopRelay();
    std::string RelaySummary() const { return m_relay ? m_relay->Summary() : "no relay"; }

  private:
    CReferenceServer m_server;
    std::unique_ptr<CRunningRelay> m_relay;
};

} // namespace e2e
