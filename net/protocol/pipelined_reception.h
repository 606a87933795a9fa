#pragma once

// The receiver's side of the pipelined exchange (docs/protocol.md), without
// socket or clock: takes the datagrams as they come, in any order, and hands
// them on in seq order, once each; says when a window report is due and
// writes it; gives a gap up once it has been open too long. The loop that
// owns the socket (pipelined_stream.h) drives it.

#include <cstdint>
#include <vector>

#include "net/protocol/pipeline_timing.h"
#include "net/protocol/reorder_buffer.h"

// Where the datagrams go, in seq order.
class IInOrder {
  public:
    // bAskedAgain when its seq was named missing before it came.
    virtual void InOrder(const std::uint8_t* datagram, int length, bool bAskedAgain) = 0;
    // Held already, or at or before the cumulative point.
    virtual void Duplicate(int length) = 0;

  protected:
    ~IInOrder() = default;
};

class CPipelinedReception {
  public:
    // The reorder buffer's seqs past the point, and so the largest window.
    static constexpr std::uint32_t kReorderSlots = 256;

    // token: the register reply's; windowBound: the offer's largest window
    // and what the rings take, in datagrams.
    CPipelinedReception(std::uint32_t token, std::uint32_t windowBound, int frameRate);

    // The register exchange's round trip: the first measure.
    void Registered(std::uint32_t roundTripMs) { m_timing.Measure(roundTripMs); }
    void OnDatagram(std::uint32_t nowMs, const std::uint8_t* datagram, int length, IInOrder& sink);
    // Gives up the gap before what is held once it has been open the timing's
    // bound, and hands on what follows it; seqs given up.
    std::uint32_t GiveUpStaleGaps(std::uint32_t nowMs, IInOrder& sink);

    bool ReportDue(std::uint32_t nowMs) const;
    // Writes the report due into out (kReportLargestSize bytes); its length.
    int WriteReport(std::uint32_t nowMs, std::uint8_t* out);
    // How long until a report or a give-up may be due; at least 1.
    std::uint32_t WaitMs(std::uint32_t nowMs) const;

    std::uint32_t Window() const { return m_reportedWindow; } // as last reported
    std::uint32_t Depth() const { return m_reorder.Depth(); }
    std::uint64_t AskedAgain() const { return m_askedAgain; } // seqs named missing
    const CPipelineTiming& Timing() const { return m_timing; }

  private:
    // What became of a seq found missing: when it was, when and how often it was named.
    struct Missing {
        std::uint32_t seq = 0; // 0: no entry (seqs start at 1)
        std::uint32_t seenAtMs = 0, namedAtMs = 0;
        std::uint32_t times = 0;
    };
    Missing& EntryOf(std::uint32_t seq) { return m_missing[seq % kReorderSlots]; }
    bool WasNamed(std::uint32_t seq) const;
    void SeenMissing(std::uint32_t fromSeq, std::uint32_t toSeq, std::uint32_t nowMs);
    void Measured(std::uint32_t seq, std::uint32_t nowMs);
    void Deliver(IInOrder& sink);
    // When a missing seq next wants naming: once the reorder allowance has
    // passed, then after the ask-again time, doubled each time.
    std::uint32_t NextNamingMs(const Missing& entry) const;
    std::uint32_t KeepAliveMs() const;

    const std::uint32_t m_token;
    const std::uint32_t m_windowBound;
    CPipelineTiming m_timing;
    CReorderBuffer m_reorder;
    std::vector<Missing> m_missing;
    std::uint32_t m_highestSeen = 0; // the furthest seq that came

    bool m_bReportNow = true; // the first report goes at once
    bool m_bNameDue = false;  // a missing seq wants naming at m_nameDueMs
    std::uint32_t m_nameDueMs = 0;
    std::uint32_t m_reportedAtMs = 0, m_reportedPoint = 0, m_reportedWindow = 0;
    std::uint32_t m_silentReports = 0; // since a datagram came: the keep-alive backs off
    std::uint64_t m_askedAgain = 0;
};
