#include "tests/support/relay/running_relay.h"

CRunningRelay::CRunningRelay(const RelayOptions& options, IRelayWatcher* watcher)
    : m_relay(options, watcher) {
    if (m_relay.Open(m_error))
        m_thread = std::thread([this] { m_relay.Run(); });
}

CRunningRelay::~CRunningRelay() {
    Stop();
}

RelayCounts CRunningRelay::Stop() {
    if (m_thread.joinable()) {
        m_relay.RequestStop();
        m_thread.join();
    }
    return m_relay.Counts();
}
