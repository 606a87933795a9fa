#include "tests/e2e/relayed_server.h"

#include <gtest/gtest.h>

#include <fstream>

namespace e2e {

CRelayedServer::CRelayedServer(const std::string& clip,
                               const std::vector<std::string>& serverOptions,
                               const RelayOptions& relay)
    : m_server(clip, serverOptions) {
    if (!m_server.Listening())
        return;
    RelayOptions options = relay;
    options.serverHost = "127.0.0.1";
    options.serverPort = std::uint16_t(m_server.Port());
    m_relay = std::make_unique<CRunningRelay>(options);
    EXPECT_TRUE(m_relay->Running()) << m_relay->Error();
}

std::string CRelayedServer::Address() const {
    return "LUX5://127.0.0.1:" + std::to_string(m_relay ? m_relay->Port() : 0);
}

RelayCounts CRelayedServer::StopRelay() {
    if (!m_relay)
        return {};
    const RelayCounts counts = m_relay->Stop();
    std::ofstream(WorkDirectory() + "/relay.txt") << m_relay->Summary() << "\n";
    return counts;
}

} // namespace e2e
