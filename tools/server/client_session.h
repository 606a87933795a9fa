#pragma once

// One registered client: its place in the media, the answer it is owed, and
// the faults injected into its stream. The echo rule keeps one datagram in
// flight per request, also after faults. A client that took the pipelined
// offer (docs/protocol.md) reports its window instead: it gets the stream
// paced as ever, up to the window past its cumulative point, and the seqs it
// names again first.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "tools/server/datagram_encoding.h"
#include "tools/server/fault_dice.h"
#include "tools/server/fault_log.h"
#include "tools/server/peer_address.h"
#include "tools/server/playlist.h"
#include "tools/server/server_options.h"
#include "tools/server/server_stats.h"

using Clock = std::chrono::steady_clock;
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>; // 100 ns

class ISessionHost {
  public:
    virtual void SendDatagram(const CPeerAddress& to, const Bytes& datagram) = 0;
    virtual void Event(const std::string& line) = 0;

  protected:
    ~ISessionHost() = default;
};

// What every session of one server shares.
struct SessionContext {
    const CPlaylist& playlist;
    const ServerOptions& options;
    CFaultLog& faultLog;
    ServerStats& stats;
    ISessionHost& host;
};

class CClientSession {
  public:
    CClientSession(const SessionContext& context, std::uint32_t number, const CPeerAddress& address,
                   Clock::time_point registeredAt);

    std::uint32_t Number() const { return m_number; }
    std::uint32_t Token() const { return m_token; }
    Clock::time_point LastRequestAt() const { return m_lastRequestAt; }

    void OnDataRequest(std::uint32_t echo, Clock::time_point now);
    void OnWindowReport(const WindowReport& report, Clock::time_point now);
    // Sends the held answer when its time has come.
    void OnTimer(Clock::time_point now);
    // When the held answer is due; empty when nothing is held.
    std::optional<Clock::time_point> DueAt() const;

  private:
    // Chosen by the first datagram after the register reply.
    enum class Exchange { Undecided, StopAndWait, Pipelined };

    struct HeldAnswer {
        Bytes datagram;
        Clock::time_point due;
        bool lastFragment;
        Fragment fragment; // what the fault log says of it
    };

    void Owe();
    Clock::time_point DueTime(std::int64_t start) const;
    bool Stalled(Clock::time_point now) const;
    void SendHeld(Clock::time_point now);
    void Resend(Clock::time_point now);
    void Transmit(const Bytes& datagram);
    void AfterSend(Clock::time_point now);
    void SendOverlong();
    void StartStall(Clock::time_point now);
    std::uint32_t LastSentSeq() const { return ReadEcho(m_lastSent.data()); }
    bool Decide(Exchange exchange);
    bool TakeReport(const WindowReport& report);
    void ResendMissing(const WindowReport& report);
    void Prepare();
    bool WindowFull() const;
    void FillWindow(Clock::time_point now);
    void SendNextInWindow(Clock::time_point now);

    const SessionContext& m_context;
    const std::uint32_t m_number;
    const CPeerAddress m_address;
    const Clock::time_point m_registeredAt;
    CFaultDice m_dice;
    std::uint32_t m_token;
    CPlaylistCursor m_cursor;
    Clock::time_point m_lastRequestAt;

    std::uint32_t m_nextSeq = 1;
    std::optional<std::uint32_t> m_previousEcho;
    std::optional<HeldAnswer> m_held;
    Bytes m_lastSent; // empty until a data datagram was sent
    std::uint64_t m_duplicateCredits = 0;
    bool m_bEnded = false;
    Exchange m_exchange = Exchange::Undecided;

    // Pipelined: every datagram after the cumulative point, sent or lost on
    // its first sending, the oldest first.
    std::deque<Bytes> m_unacknowledged;
    std::uint32_t m_cumulative = 0;
    std::uint32_t m_window = 0;

    std::uint64_t m_sent = 0; // data datagrams sent to this client
    std::uint64_t m_nextStallAt;
    std::optional<Clock::time_point> m_stalledUntil;
    bool m_bStalledForGood = false;
    bool m_bOverlongSent = false;
};
