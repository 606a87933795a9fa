// Winsock's header must come before windows.h, which net_thread.h brings.
#include <winsock2.h>

#include "net/net_thread.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>

#include "diag/message_setting.h"
#include "diag/user_output.h"
#include "net/counted_reassembly.h"
#include "net/name_lookup.h"
#include "net/server_address.h"
#include "net/wire_format.h"

namespace {

std::atomic<LONG> g_netThreadRunning{0};

constexpr int kAddressWaits = 50;
constexpr DWORD kAddressWaitMs = 100;
constexpr int kReplyPolls = 300;
constexpr DWORD kReplyPollMs = 10;
constexpr DWORD kReceiveSliceMs = 100; // how long a receive waits before it looks at the stop flag
constexpr DWORD kResendAfterMs = 1000; // a request whose answer was lost is asked again
constexpr int kReceiveBufferBytes = 0x800000;
constexpr DWORD kJoinPollMs = 20;

// The acceptance line, in the code page 936 text the debugger shows.
constexpr char kAcceptedLine[] =
    "<%d, %d x %d> \xB6\xD4\xB7\xBD\xBD\xD3\xCA\xDC\xC1\xAC\xBD\xD3!\n";

// Releases g_netThreadRunning on every way out of the thread.
class CRunningClaim {
  public:
    ~CRunningClaim() { g_netThreadRunning.store(0); }
};

class CSocket {
  public:
    CSocket() : m_socket(WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0)) {}
    ~CSocket() { Close(); }
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    SOCKET Get() const { return m_socket; }
    void Close() {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }

  private:
    SOCKET m_socket;
};

enum class Receive { Datagram, Failed, Stopped };

class CReceiver {
  public:
    explicit CReceiver(IReceiverHost& host) : m_host(host), m_statistics(host.Statistics()) {}
    void Run();

  private:
    void Enter(ReceiverState state) { m_statistics.PublishState(state); }
    // The run ends before streaming: failed, with the failure told and shown
    // unless the filter stops or gave up the connect meanwhile...
    void Fail(ReceiverState failure, const wchar_t* message);
    // ...or stopped, aborted or without an address in time, silently.
    void GiveUp();
    bool WaitForAddress();
    LookupResult Resolve(const ServerAddress& address);
    void OpenSocket();
    bool WaitForReply();
    bool Readable(DWORD timeoutMs) const;
    bool Register();
    void Stream(CCountedReassembly& reassembly);
    // *pAskedAgain: whether the request had to be sent again first.
    Receive ReceiveDatagram(CCountedReassembly& reassembly, int* pLength, bool* pAskedAgain);
    bool Send() {
        return send(m_socket->Get(), reinterpret_cast<const char*>(m_buffer), kRequestSize, 0) ==
               kRequestSize;
    }

    IReceiverHost& m_host;
    CReceiverStatistics& m_statistics;
    sockaddr_in m_server{};
    std::unique_ptr<CSocket> m_socket;
    std::uint8_t m_buffer[kReceiveBufferSize] = {};
};

void CReceiver::Run() {
    m_statistics.Reset();
    if (!WaitForAddress())
        return GiveUp();
    const ServerAddress address = CurrentServerAddress();
    m_statistics.PublishServer(address.szHost, std::uint16_t(address.lPort));
    Enter(ReceiverState::Resolving);
    const LookupResult lookup = Resolve(address);
    if (lookup == LookupResult::GaveUp)
        return GiveUp();
    if (lookup == LookupResult::NotFound) {
        wchar_t host[kServerHostSize];
        MultiByteToWideChar(CP_ACP, 0, address.szHost, -1, host, int(kServerHostSize));
        wchar_t text[64];
        std::swprintf(text, 64, L"无法解析主机名：%ls", host);
        return Fail(ReceiverState::HostNotFound, text);
    }
    m_server.sin_port = htons(std::uint16_t(address.lPort)); // the low 16 bits
    OpenSocket();
    Enter(ReceiverState::Registering);
    if (!Register())
        return;

    std::unique_ptr<CCountedReassembly> reassembly =
        CCountedReassembly::Create(m_host.VideoRing(), m_host.AudioRing(), m_statistics);
    if (reassembly) {
        Enter(ReceiverState::Streaming);
        Stream(*reassembly);
    }
    m_host.EndStreams();
    m_socket->Close();
    Enter(ReceiverState::Ended);
    diag::DebugLine("NetThread is over!\n");
}

void CReceiver::Fail(ReceiverState failure, const wchar_t* message) {
    if (m_host.StopRequested())
        return GiveUp();
    Enter(failure);
    // The user's box first, then the host: a host that watches for our box
    // still finds it, and a player's own error does not come on top of it.
    // Hosts that show their own errors turn the boxes off and hear at once.
    if (diag::MessageBoxesWanted())
        diag::ShowMessage(message);
    m_host.NotifyFailure(failure);
}

void CReceiver::GiveUp() {
    // The pins are left as they are: stopping, or aborting, ends their
    // streams itself, and a filter never loaded keeps its pins waiting.
    Enter(ReceiverState::Ended);
}

bool CReceiver::WaitForAddress() {
    for (int waits = 0; !m_host.AddressLoaded(); ++waits) {
        if (waits == kAddressWaits || m_host.StopRequested())
            return false;
        Sleep(kAddressWaitMs);
    }
    return true;
}

LookupResult CReceiver::Resolve(const ServerAddress& address) {
    m_server.sin_family = AF_INET;
    m_server.sin_addr.s_addr = inet_addr(address.szHost);
    if (m_server.sin_addr.s_addr != INADDR_NONE)
        return LookupResult::Found;
    // A lookup may take longer than the filter lives: it gives up when the
    // filter stops, and its late result is dropped.
    const auto stopping = [](void* pHost) {
        return static_cast<IReceiverHost*>(pHost)->StopRequested();
    };
    std::uint32_t found = 0;
    const LookupResult result = LookUpHost(address.szHost, &found, stopping, &m_host);
    m_server.sin_addr.s_addr = found;
    return result;
}

void CReceiver::OpenSocket() {
    m_socket = std::make_unique<CSocket>();
    const SOCKET s = m_socket->Get();
    const BOOL reuse = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const int size = kReceiveBufferBytes;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    // Connected, the socket takes datagrams from the server only: the system
    // drops every other sender's before we see them.
    connect(s, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
}

bool CReceiver::Register() {
    diag::DebugLine("Begin register to server...\n");
    PrepareRequest(m_buffer, REQ_REGISTER);
    Send();
    if (!WaitForReply()) {
        m_socket->Close();
        Fail(ReceiverState::NoAnswer, L"连接超时");
        return false;
    }
    const int received =
        recv(m_socket->Get(), reinterpret_cast<char*>(m_buffer), sizeof m_buffer, 0);
    RegisterReply reply{};
    // An empty, failed or short reply is no server of ours: it did not
    // accept us either, which is all a player needs to know.
    if (received <= 0 || !ReadRegisterReply(m_buffer, received, reply)) {
        m_socket->Close();
        Fail(ReceiverState::Refused, L"服务器不存在");
        return false;
    }
    if (reply.status == REPLY_REFUSED) {
        m_socket->Close();
        Fail(ReceiverState::Refused, L"连接数太多，拒绝连接");
        return false;
    }
    m_host.SetVideoFormat(reply.frameRate, reply.width, reply.height);
    m_statistics.PublishFormat(reply.frameRate, reply.width, reply.height);
    diag::DebugLineF(kAcceptedLine, int(reply.frameRate), int(std::int16_t(reply.width)),
                     int(std::int16_t(reply.height)));
    return true;
}

bool CReceiver::WaitForReply() {
    for (int poll = 0; poll < kReplyPolls; ++poll) {
        // Readable, not "bytes waiting": an empty reply must end the wait
        // too, so that it counts as no server rather than as silence.
        if (Readable(0))
            return true;
        if (m_host.StopRequested())
            return false;
        Sleep(kReplyPollMs);
    }
    return false;
}

bool CReceiver::Readable(DWORD timeoutMs) const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_socket->Get(), &readable);
    timeval wait{0, long(timeoutMs) * 1000};
    return select(0, &readable, nullptr, nullptr, &wait) > 0;
}

void CReceiver::Stream(CCountedReassembly& reassembly) {
    while (!m_host.StopRequested()) {
        // Bytes 0 to 3 still hold the start of the datagram received last:
        // they go back to the server as the request's echo.
        PrepareRequest(m_buffer, REQ_DATA);
        Send();
        int length = 0;
        bool bAskedAgain = false;
        if (ReceiveDatagram(reassembly, &length, &bAskedAgain) != Receive::Datagram)
            return;
        reassembly.OnDatagram(m_buffer, length, bAskedAgain);
    }
}

Receive CReceiver::ReceiveDatagram(CCountedReassembly& reassembly, int* pLength,
                                   bool* pAskedAgain) {
    DWORD silentSince = GetTickCount();
    for (;;) {
        if (Readable(kReceiveSliceMs)) {
            // A datagram longer than the buffer fails here (WSAEMSGSIZE).
            *pLength = recv(m_socket->Get(), reinterpret_cast<char*>(m_buffer), sizeof m_buffer, 0);
            return *pLength >= 0 ? Receive::Datagram : Receive::Failed;
        }
        if (m_host.StopRequested())
            return Receive::Stopped;
        // UDP loses datagrams: without this, one lost answer (or request)
        // would stop the exchange for good.
        if (GetTickCount() - silentSince >= kResendAfterMs) {
            Send();
            silentSince = GetTickCount();
            *pAskedAgain = true;
            reassembly.OnResent();
        }
    }
}

} // namespace

bool NetThreadRunning() {
    return g_netThreadRunning.load() != 0;
}

DWORD WINAPI NetThreadProc(LPVOID pHost) {
    CRunningClaim claim;
    CReceiver(*static_cast<IReceiverHost*>(pHost)).Run();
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
