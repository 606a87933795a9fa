#include "tools/server/client_session.h"

#include <algorithm>

namespace {

constexpr int kOverlongSize = 5000; // more than the client's receive buffer takes
// With --lose near 1 a request could otherwise use up seqs for ever.
constexpr int kMostLossesPerAnswer = 10000;
// Times beyond this (about 3.5 years) would overflow the clock's arithmetic.
constexpr std::int64_t kLatestStart = std::int64_t(1) << 50;

DataHeader HeaderOf(const Fragment& fragment, std::uint32_t seq) {
    DataHeader header{};
    header.seq = seq;
    const bool video = fragment.frame->stream == MediaStream::Video;
    header.streamType = video ? STREAM_VIDEO : STREAM_AUDIO;
    header.keyFlag = video && fragment.frame->key ? 1 : 0;
    header.frameId = std::uint32_t(fragment.frameNumber + 1);
    header.startTime = fragment.start;
    header.stopTime = fragment.stop;
    header.fragIndex = std::int8_t(fragment.index);
    header.fragCount = std::int8_t(fragment.count);
    return header;
}

} // namespace

CClientSession::CClientSession(const SessionContext& context, std::uint32_t number,
                               const CPeerAddress& address, Clock::time_point registeredAt)
    : m_context(context), m_number(number), m_address(address), m_registeredAt(registeredAt),
      m_dice(context.options.seed, number), m_token(m_dice.Token()), m_cursor(context.playlist),
      m_lastRequestAt(registeredAt), m_nextStallAt(context.options.faults.stallEvery) {}

void CClientSession::OnDataRequest(std::uint32_t echo, Clock::time_point now) {
    if (!Decide(Exchange::StopAndWait))
        return;
    m_lastRequestAt = now;
    // Requests during a stall are dropped, not held: the client's re-send
    // after the stall is what gets answered.
    if (m_bEnded || Stalled(now))
        return;
    const bool bRepeated = m_previousEcho == echo;
    const bool bSent = !m_lastSent.empty();
    if (m_held && bRepeated) {
        // The client's re-send of the request we hold: it is answered once.
    } else if (bSent && echo == LastSentSeq()) {
        Owe();
    } else if (bSent && bRepeated) {
        if (m_duplicateCredits != 0) {
            // The echo of an extra datagram we sent. The answer to the
            // request before is already on its way and answers this one too;
            // anything sent now would stay in flight beside it for ever.
            --m_duplicateCredits;
        } else {
            Resend(now); // the last answer did not arrive
        }
    } else {
        Owe(); // the first request
    }
    m_previousEcho = echo;
    OnTimer(now);
}

void CClientSession::OnWindowReport(const WindowReport& report, Clock::time_point now) {
    if (!Decide(Exchange::Pipelined) || !TakeReport(report)) {
        ++m_context.stats.ignoredReports;
        return;
    }
    m_lastRequestAt = now;
    if (Stalled(now))
        return;
    ResendMissing(report);
    FillWindow(now);
}

void CClientSession::OnTimer(Clock::time_point now) {
    if (m_exchange == Exchange::Pipelined) {
        FillWindow(now);
        return;
    }
    if (m_held && !Stalled(now) && (m_context.options.fast || m_held->due <= now))
        SendHeld(now);
}

std::optional<Clock::time_point> CClientSession::DueAt() const {
    // A full window waits for a report, not for the clock.
    if (!m_held || m_bStalledForGood || WindowFull())
        return std::nullopt;
    Clock::time_point due = m_context.options.fast ? m_registeredAt : m_held->due;
    if (m_stalledUntil)
        due = std::max(due, *m_stalledUntil);
    return due;
}

void CClientSession::Owe() {
    if (m_held)
        return; // owed already
    for (int losses = 0; losses < kMostLossesPerAnswer; ++losses) {
        const std::optional<Fragment> fragment = m_cursor.Next();
        if (!fragment) {
            m_bEnded = true;
            m_context.host.Event("client=" + std::to_string(m_number) +
                                 " reached the end of the media");
            return;
        }
        const std::uint32_t seq = m_nextSeq++;
        if (m_dice.Roll(m_context.options.faults.lose)) {
            ++m_context.stats.lost;
            m_context.faultLog.Lost(m_number, seq, fragment->frame->stream, fragment->frameNumber,
                                    fragment->index, fragment->count);
            continue;
        }
        m_held = HeldAnswer{
            EncodeDataDatagram(HeaderOf(*fragment, seq), fragment->payload, fragment->payloadSize),
            DueTime(fragment->start), fragment->index == fragment->count, *fragment};
        return;
    }
}

Clock::time_point CClientSession::DueTime(std::int64_t start) const {
    const std::int64_t bounded = std::clamp(start, -kLatestStart, kLatestStart);
    return m_registeredAt + std::chrono::duration_cast<Clock::duration>(Ticks(bounded));
}

bool CClientSession::Stalled(Clock::time_point now) const {
    return m_bStalledForGood || (m_stalledUntil && now < *m_stalledUntil);
}

void CClientSession::SendHeld(Clock::time_point now) {
    HeldAnswer answer = std::move(*m_held);
    m_held.reset();
    Transmit(answer.datagram);
    if (answer.lastFragment)
        ++m_context.stats.framesServed;
    m_lastSent = std::move(answer.datagram);
    if (m_dice.Roll(m_context.options.faults.duplicate)) {
        Transmit(m_lastSent);
        ++m_duplicateCredits;
        ++m_context.stats.duplicates;
        m_context.faultLog.Duplicate(m_number, LastSentSeq());
    }
    AfterSend(now);
}

void CClientSession::Resend(Clock::time_point now) {
    Transmit(m_lastSent);
    AfterSend(now);
}

void CClientSession::Transmit(const Bytes& datagram) {
    m_context.host.SendDatagram(m_address, datagram);
    ++m_sent;
    ++m_context.stats.dataDatagrams;
    m_context.stats.dataBytes += datagram.size();
}

void CClientSession::AfterSend(Clock::time_point now) {
    const FaultOptions& faults = m_context.options.faults;
    if (faults.overlongAfter && !m_bOverlongSent && m_sent >= *faults.overlongAfter)
        SendOverlong();
    if (faults.stallEvery != 0 && m_sent >= m_nextStallAt)
        StartStall(now);
}

void CClientSession::SendOverlong() {
    m_bOverlongSent = true;
    const std::uint64_t after = m_sent;
    // The header of the datagram just sent, under the seq that comes next.
    Bytes datagram(kOverlongSize, 0);
    std::copy(m_lastSent.begin(), m_lastSent.begin() + kDataHeaderSize, datagram.begin());
    WriteU32(datagram.data() + kSeqOffset, m_nextSeq);
    m_context.host.SendDatagram(m_address, datagram);
    ++m_context.stats.dataDatagrams;
    m_context.stats.dataBytes += datagram.size();
    // A client that survives it echoes it, like a duplicate.
    ++m_duplicateCredits;
    ++m_context.stats.overlong;
    m_context.faultLog.Overlong(m_number, after);
}

void CClientSession::StartStall(Clock::time_point now) {
    const std::uint32_t forMs = m_context.options.faults.stallForMs;
    ++m_context.stats.stalls;
    m_context.faultLog.Stall(m_number, m_sent, forMs);
    if (forMs == 0)
        m_bStalledForGood = true;
    else
        m_stalledUntil = now + std::chrono::milliseconds(forMs);
    m_nextStallAt = m_sent + m_context.options.faults.stallEvery;
}

bool CClientSession::Decide(Exchange exchange) {
    if (m_exchange == Exchange::Undecided) {
        m_exchange = exchange;
        if (exchange == Exchange::Pipelined)
            ++m_context.stats.pipelinedClients;
    }
    return m_exchange == exchange;
}

bool CClientSession::TakeReport(const WindowReport& report) {
    const std::uint32_t highestSent = m_cumulative + std::uint32_t(m_unacknowledged.size());
    if (report.token != m_token || report.cumulative > highestSent)
        return false;
    for (int i = 0; i < report.count; ++i) {
        if (report.missing[i] > highestSent)
            return false;
    }
    // A late report takes back neither the point nor the window of a newer one.
    if (report.cumulative < m_cumulative)
        return true;
    while (m_cumulative < report.cumulative) {
        m_unacknowledged.pop_front();
        ++m_cumulative;
    }
    m_window = std::min<std::uint32_t>(report.window, m_context.options.largestWindow);
    return true;
}

void CClientSession::ResendMissing(const WindowReport& report) {
    for (int i = 0; i < report.count; ++i) {
        if (report.missing[i] <= m_cumulative)
            continue; // acknowledged by a newer report
        Transmit(m_unacknowledged[report.missing[i] - m_cumulative - 1]);
        ++m_context.stats.resent;
    }
}

// The next fragment, held until it is due; a seq is given only when it goes.
void CClientSession::Prepare() {
    if (m_held || m_bEnded)
        return;
    const std::optional<Fragment> fragment = m_cursor.Next();
    if (!fragment) {
        m_bEnded = true;
        m_context.host.Event("client=" + std::to_string(m_number) +
                             " reached the end of the media");
        return;
    }
    m_held = HeldAnswer{EncodeDataDatagram(HeaderOf(*fragment, m_nextSeq++), fragment->payload,
                                           fragment->payloadSize),
                        DueTime(fragment->start), fragment->index == fragment->count, *fragment};
}

bool CClientSession::WindowFull() const {
    return m_exchange == Exchange::Pipelined && m_unacknowledged.size() >= m_window;
}

void CClientSession::FillWindow(Clock::time_point now) {
    for (;;) {
        Prepare();
        if (!m_held || WindowFull() || Stalled(now) ||
            (!m_context.options.fast && m_held->due > now))
            return;
        SendNextInWindow(now);
    }
}

void CClientSession::SendNextInWindow(Clock::time_point now) {
    HeldAnswer answer = std::move(*m_held);
    m_held.reset();
    const std::uint32_t seq = ReadEcho(answer.datagram.data());
    if (m_dice.Roll(m_context.options.faults.lose)) {
        // Lost on its first sending only: the client names it, and it goes again.
        ++m_context.stats.lost;
        const Fragment& f = answer.fragment;
        m_context.faultLog.Lost(m_number, seq, f.frame->stream, f.frameNumber, f.index, f.count);
    } else {
        Transmit(answer.datagram);
        if (m_dice.Roll(m_context.options.faults.duplicate)) {
            Transmit(answer.datagram);
            ++m_context.stats.duplicates;
            m_context.faultLog.Duplicate(m_number, seq);
        }
    }
    if (answer.lastFragment)
        ++m_context.stats.framesServed;
    m_lastSent = answer.datagram;
    m_unacknowledged.push_back(std::move(answer.datagram));
    AfterSend(now);
}
