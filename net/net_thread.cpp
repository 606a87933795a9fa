// Winsock's header must come before windows.h, which net_thread.h brings.
#include "net/transport/winsock_link.h"

#include "net/net_thread.h"

#include <atomic>

#include "diag/trace.h"
#include "diag/user_output.h"
#include "net/protocol/receiver.h"
#include "net/lookup/winsock_names.h"
#include "net/transport/winsock_session.h"

namespace {

std::atomic<LONG> g_netThreadRunning{0};

constexpr DWORD kJoinPollMs = 20;

// Releases g_netThreadRunning on every way out of the thread.
class CRunningClaim {
  public:
    ~CRunningClaim() { g_netThreadRunning.store(0); }
};

} // namespace

bool NetThreadRunning() {
    return g_netThreadRunning.load() != 0;
}

DWORD WINAPI NetThreadProc(LPVOID pHost) {
    CRunningClaim claim;
    LUX5_TRACE("receiver thread starts");
    CWinsockSession winsock; // once per run, ended after the socket is closed
    CWinsockLink link;
    CWinsockNames names;
    RunReceiver(*static_cast<IReceiverHost*>(pHost), link, names);
    LUX5_TRACE("receiver thread ends");
    return 0;
}

bool CNetThread::Start(IReceiverHost* host) {
    LONG expected = 0;
    if (m_hThread || !g_netThreadRunning.compare_exchange_strong(expected, 1))
        return false;
    m_hThread = CreateThread(nullptr, 0, NetThreadProc, host, 0, &m_threadId);
    if (!m_hThread) {
        g_netThreadRunning.store(0);
        return false;
    }
    return true;
}

void CNetThread::Join() {
    if (!m_hThread)
        return;
    // A message box holds the thread until someone closes it; we do.
    while (WaitForSingleObject(m_hThread, kJoinPollMs) == WAIT_TIMEOUT)
        diag::CloseMessagesOfThread(m_threadId);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}
