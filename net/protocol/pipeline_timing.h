#pragma once

// The pipelined exchange's arithmetic (docs/protocol.md), on the receiver's
// millisecond clock: the round trip, smoothed as TCP does (RFC 6298, gains
// 1/8 and 1/4), the stream's datagram rate, and what follows from them:
//
//   window    = rate x SRTT x 4, at least kSmallestWindow, at most the bound
//               (the offer, the reorder buffer and the rings): a round trip
//               of datagrams, room for a lost one to be asked again and for a
//               re-send lost as well, and the jitter;
//   ask again = SRTT + max(1 ms, 4 RTTVAR) + kSlackMs, kept within
//               kResendFloorMs to kResendCeilingMs: a missing seq named once
//               is named again after it, then after twice as long;
//   reorder   = min(2 RTTVAR, kMostReorderMs): a seq missing that long is
//               named missing (a datagram only late by the jitter is not);
//   latency   = reorder + 2 x ask again + a frame + kDeliveryMs: a gap named
//               and named once again has been answered by then, and the
//               frames behind it reach the pins within it; never above
//               3 x SRTT + 100 ms (a jitter as large as the round trip then
//               leaves room for one ask only);
//   give up   = latency - a frame - kDeliveryMs (at most half the latency
//               taken off), from when the gap was seen: a gap open that long
//               is lost.

#include <cstdint>

#include "net/protocol/round_trip_estimate.h"

class CPipelineTiming {
  public:
    static constexpr std::uint32_t kSmallestWindow = 16;
    static constexpr std::uint32_t kRatePeriodMs = 250;
    static constexpr std::uint32_t kSlackMs = 10;       // a timer tick late, each side
    static constexpr std::uint32_t kDeliveryMs = 20;    // gathered, then the pin's look: < 12 ms
    static constexpr std::uint32_t kMostReorderMs = 20; // later than that is lost for us

    // frameRate as the server announced it (none for 0 or less).
    explicit CPipelineTiming(int frameRate);

    // A round trip measured: the register exchange, or a seq asked for once
    // and its datagram back (Karn: never one asked twice).
    void Measure(std::uint32_t sampleMs);
    // A datagram came.
    void Arrived(std::uint32_t nowMs);

    std::uint32_t Window(std::uint32_t bound) const;
    std::uint32_t ReorderMs() const;
    std::uint32_t AskAgainMs() const;
    std::uint32_t LatencyMs() const;
    std::uint32_t GiveUpMs() const;

    std::uint32_t RoundTripUs() const {
        return std::uint32_t(m_roundTrip.SmoothedUs());
    } // 0 until measured
    std::uint32_t DatagramsPerSecond() const { return m_rate; }

  private:
    std::uint32_t FrameMs() const { return m_frameMs; }

    const std::uint32_t m_frameMs;
    CRoundTripEstimate m_roundTrip;
    // The rate: datagrams of the period under way, the largest period's
    // rate fading by an eighth each period.
    bool m_bPeriodStarted = false;
    std::uint32_t m_periodStartMs = 0, m_periodCount = 0;
    std::uint32_t m_rate = 0;
};
