#pragma once

// The server's one thread: a UDP socket, a poll() loop, the registered
// clients, and the events and summary it reports.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/server/client_session.h"
#include "tools/server/fault_log.h"
#include "tools/server/media.h"
#include "tools/server/peer_address.h"
#include "tools/server/playlist.h"
#include "tools/server/server_options.h"
#include "tools/server/server_stats.h"
#include "tools/server/unique_fd.h"

class CStreamServer final : private ISessionHost {
  public:
    using EventSink = std::function<void(const std::string& line)>;

    // media and options must outlive the server. Events come from Run(), on
    // its thread.
    CStreamServer(const Media& media, const ServerOptions& options, EventSink events);

    // Binds the socket and opens the fault log; false with a message if not.
    bool Open(std::string& error);
    std::string ListenAddress() const; // "127.0.0.1:9001" or "[::1]:9001"
    std::uint16_t Port() const { return m_port; }

    // Serves until RequestStop(). The summary is in Summary() afterwards.
    void Run();
    // Safe from any thread and from a signal handler.
    void RequestStop() const;
    int StopFd() const { return m_stopWrite.Get(); }

    std::string MediaLine() const;
    // One line for each frame too big to send.
    const std::vector<std::string>& Warnings() const { return m_playlist.Warnings(); }
    std::string Summary() const;
    const ServerStats& Stats() const { return m_stats; }

  private:
    void SendDatagram(const CPeerAddress& to, const Bytes& datagram) override;
    void Event(const std::string& line) override { m_events(line); }

    void ReceiveRequests();
    void OnRequest(const std::uint8_t* request, long length, const CPeerAddress& from);
    void OnWindowReport(const std::uint8_t* datagram, long length, const CPeerAddress& from);
    void OnRegister(const CPeerAddress& from);
    void SendDueAnswers();
    void ForgetIdleClients();
    int PollTimeoutMs() const;

    const ServerOptions& m_options;
    CPlaylist m_playlist;
    EventSink m_events;
    ServerStats m_stats;
    CFaultLog m_faultLog;
    SessionContext m_context;
    CUniqueFd m_socket;
    CUniqueFd m_stopRead, m_stopWrite;
    CPeerAddress m_bound;
    std::uint16_t m_port = 0;
    std::uint32_t m_lastClientNumber = 0;
    std::map<CPeerAddress, std::unique_ptr<CClientSession>> m_clients;
};
