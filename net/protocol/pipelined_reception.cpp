#include "net/protocol/pipelined_reception.h"

#include <algorithm>

#include "net/protocol/resend_timer.h"
#include "net/protocol/wire_format.h"

namespace {

// Whether the clock has reached atMs: its differences, not its values, count.
bool Reached(std::uint32_t nowMs, std::uint32_t atMs) {
    return std::int32_t(nowMs - atMs) >= 0;
}

std::uint32_t MsUntil(std::uint32_t nowMs, std::uint32_t atMs) {
    return Reached(nowMs, atMs) ? 0 : atMs - nowMs;
}

// Half the seq space ahead counts as newer, as the reorder buffer has it.
bool Newer(std::uint32_t seq, std::uint32_t than) {
    const std::uint32_t step = seq - than;
    return step != 0 && step < 0x80000000u;
}

constexpr std::uint32_t kMostBackoffs = 6; // the floor doubled that often passes the ceiling

} // namespace

CPipelinedReception::CPipelinedReception(std::uint32_t token, std::uint32_t windowBound,
                                         int frameRate)
    : m_token(token), m_windowBound(std::clamp<std::uint32_t>(windowBound, 1, kReorderSlots)),
      m_timing(frameRate), m_reorder(kReorderSlots, kReceiveBufferSize), m_missing(kReorderSlots) {}

void CPipelinedReception::OnDatagram(std::uint32_t nowMs, const std::uint8_t* datagram, int length,
                                     IInOrder& sink) {
    m_timing.Arrived(nowMs);
    m_silentReports = 0;
    // Too short for a seq: no part of the sequence, as reassembly sees it.
    if (length < kDataHeaderSize) {
        sink.InOrder(datagram, length, false);
        return;
    }
    const std::uint32_t seq = ReadEcho(datagram);
    if (m_reorder.TakeInOrder(seq)) {
        const bool bNamed = WasNamed(seq);
        Measured(seq, nowMs);
        EntryOf(seq).seq = 0;
        m_highestSeen = seq;
        sink.InOrder(datagram, length, bNamed);
        return;
    }
    switch (m_reorder.Take(seq, datagram, length)) {
    case CReorderBuffer::Taken::Duplicate:
        sink.Duplicate(length);
        return;
    case CReorderBuffer::Taken::BeyondTheWindow:
        return; // sent past the window: named missing once the window gets there
    case CReorderBuffer::Taken::Held:
        break;
    }
    if (Newer(seq, m_highestSeen)) {
        SeenMissing(m_highestSeen + 1, seq, nowMs);
        m_highestSeen = seq;
    }
    Measured(seq, nowMs);
    Deliver(sink);
}

std::uint32_t CPipelinedReception::GiveUpStaleGaps(std::uint32_t nowMs, IInOrder& sink) {
    std::uint32_t given = 0;
    while (m_reorder.Depth() > 0) {
        const std::uint32_t front = m_reorder.Cumulative() + 1;
        const Missing& entry = EntryOf(front);
        const std::uint32_t seenAtMs = entry.seq == front ? entry.seenAtMs : nowMs;
        if (!Reached(nowMs, seenAtMs + m_timing.GiveUpMs()))
            break;
        given += m_reorder.GiveUpGap();
        Deliver(sink);
    }
    return given;
}

bool CPipelinedReception::ReportDue(std::uint32_t nowMs) const {
    if (m_bReportNow || (m_bNameDue && Reached(nowMs, m_nameDueMs)))
        return true;
    const std::uint32_t quarter = std::max<std::uint32_t>(m_reportedWindow / 4, 1);
    // The server may be held at the window: the point moved, or it grew.
    if (m_reorder.Cumulative() - m_reportedPoint >= quarter ||
        m_timing.Window(m_windowBound) >= m_reportedWindow + quarter)
        return true;
    return Reached(nowMs, m_reportedAtMs + KeepAliveMs());
}

int CPipelinedReception::WriteReport(std::uint32_t nowMs, std::uint8_t* out) {
    WindowReport report{};
    report.token = m_token;
    report.window = std::uint16_t(m_timing.Window(m_windowBound));
    report.cumulative = m_reorder.Cumulative();
    std::uint32_t missing[kReorderSlots];
    const int count = m_reorder.Missing(missing, int(kReorderSlots));
    m_bNameDue = false;
    for (int i = 0; i < count; ++i) {
        Missing& entry = EntryOf(missing[i]);
        if (entry.seq != missing[i])
            entry = {missing[i], nowMs, 0, 0};
        std::uint32_t atMs = NextNamingMs(entry);
        if (Reached(nowMs, atMs) && report.count < kReportMostMissing) {
            report.missing[report.count++] = missing[i];
            entry.namedAtMs = nowMs;
            ++entry.times;
            ++m_askedAgain;
            atMs = NextNamingMs(entry);
        }
        if (!m_bNameDue || !Reached(atMs, m_nameDueMs)) {
            m_bNameDue = true;
            m_nameDueMs = atMs;
        }
    }
    m_bReportNow = false;
    m_reportedAtMs = nowMs;
    m_reportedPoint = report.cumulative;
    m_reportedWindow = report.window;
    m_silentReports = std::min(m_silentReports + 1, kMostBackoffs);
    return WriteWindowReport(out, report);
}

std::uint32_t CPipelinedReception::WaitMs(std::uint32_t nowMs) const {
    std::uint32_t waitMs = MsUntil(nowMs, m_reportedAtMs + KeepAliveMs());
    if (m_bNameDue)
        waitMs = std::min(waitMs, MsUntil(nowMs, m_nameDueMs));
    if (m_reorder.Depth() > 0) {
        const std::uint32_t front = m_reorder.Cumulative() + 1;
        const Missing& entry = m_missing[front % kReorderSlots];
        if (entry.seq == front)
            waitMs = std::min(waitMs, MsUntil(nowMs, entry.seenAtMs + m_timing.GiveUpMs()));
    }
    return std::max<std::uint32_t>(waitMs, 1);
}

bool CPipelinedReception::WasNamed(std::uint32_t seq) const {
    const Missing& entry = m_missing[seq % kReorderSlots];
    return entry.seq == seq && entry.times > 0;
}

void CPipelinedReception::SeenMissing(std::uint32_t fromSeq, std::uint32_t toSeq,
                                      std::uint32_t nowMs) {
    for (std::uint32_t seq = fromSeq; seq != toSeq; ++seq)
        EntryOf(seq) = {seq, nowMs, 0, 0};
    const std::uint32_t atMs = nowMs + m_timing.ReorderMs();
    if (!m_bNameDue || !Reached(atMs, m_nameDueMs)) {
        m_bNameDue = true;
        m_nameDueMs = atMs;
    }
}

void CPipelinedReception::Measured(std::uint32_t seq, std::uint32_t nowMs) {
    const Missing& entry = EntryOf(seq);
    if (entry.seq != seq || entry.times != 1)
        return; // never named, or named twice: whichever it answers is unknown
    // Back within half a round trip: the datagram first sent, late, not
    // the one sent again.
    const std::uint32_t sampleMs = nowMs - entry.namedAtMs;
    if (std::uint64_t(sampleMs) * 2000 >= m_timing.RoundTripUs())
        m_timing.Measure(sampleMs);
}

void CPipelinedReception::Deliver(IInOrder& sink) {
    const std::uint8_t* datagram = nullptr;
    int length = 0;
    while (m_reorder.Next(datagram, length)) {
        const std::uint32_t seq = ReadEcho(datagram);
        const bool bNamed = WasNamed(seq);
        EntryOf(seq).seq = 0;
        sink.InOrder(datagram, length, bNamed);
    }
}

std::uint32_t CPipelinedReception::NextNamingMs(const Missing& entry) const {
    if (entry.times == 0)
        return entry.seenAtMs + m_timing.ReorderMs();
    const std::uint32_t afterMs = std::uint32_t(std::min<std::uint64_t>(
        std::uint64_t(m_timing.AskAgainMs()) << std::min(entry.times - 1, kMostBackoffs),
        kResendCeilingMs));
    return entry.namedAtMs + afterMs;
}

std::uint32_t CPipelinedReception::KeepAliveMs() const {
    return std::uint32_t(std::min<std::uint64_t>(
        std::uint64_t(m_timing.AskAgainMs()) << m_silentReports, kResendCeilingMs));
}
