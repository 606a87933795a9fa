#include "tools/bare_client/bare_client_thread.h"

namespace {

constexpr std::uint32_t kRegisterWaitMs = 3000; // as the receiver waits

} // namespace

CBareClientThread::CBareClientThread(std::uint16_t serverPort, bool bIPv6) {
    if (!OpenLoopback(m_link, serverPort, bIPv6))
        return;
    m_bRegistered = m_client.Register(kRegisterWaitMs) == BareRegistration::Accepted;
    if (!m_bRegistered)
        return;
    m_thread = std::thread([this] {
        BareStream stream;
        stream.keepGoing = [this] { return !m_bStop.load(std::memory_order_relaxed); };
        m_client.Stream(stream);
    });
}

CBareClientThread::~CBareClientThread() {
    m_bStop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}
