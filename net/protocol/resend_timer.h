#pragma once

// When the receiver asks again for an answer that has not come, and when it
// asks for the next one: pure arithmetic on the receiver's millisecond
// clock, which wraps around (docs/resend.md says why each rule is there).
//
// The silence allowed is TCP's retransmission timeout (RFC 6298) plus the
// stream's pace: SRTT + max(G, 4 RTTVAR), smoothed from the time between a
// request and the datagram back, counting only requests sent once (Karn's
// rule: after a re-send either copy may have been answered); plus, when the
// next answer may start a later time of the stream, the pace: a live server
// holds such an answer until it is due, so it may come as late as the
// stream's time moves on from one answer to the next, and the largest of
// those steps of late (at first one frame at the announced rate) is the pace. Never below
// kResendFloorMs nor above kResendCeilingMs. Each re-send of one request doubles it, and it stays
// doubled until a request sent once is answered.
//
// After re-sends every copy may be answered, by a server that does not take
// a repeated echo for a re-send, or that was only slow. So the answer after
// a re-send is not followed by the next request at once: for one timeout
// (before the back-off) more answers may come, one for each re-send, and
// none of them is answered either. Without that, each re-send answered
// twice would leave one more datagram in flight for good.

#include <cstdint>

#include "net/protocol/round_trip_estimate.h"

// Above one tick of the platform's timers (15.6 ms), so that a receiver or a
// server woken a tick late costs no re-send; at 163 datagrams a second it is
// three datagrams' time.
constexpr std::uint32_t kResendFloorMs = 20;
// What the receiver waited before it measured anything: never slower.
constexpr std::uint32_t kResendCeilingMs = 1000;

// What the timer reads of a datagram.
struct AnswerHeader {
    bool bData = false;     // a data datagram of either stream: the rest means something
    std::int64_t start = 0; // its startTime, 100 ns
    bool bEndsFrame = true; // its frame's last fragment: the next one may start a later time
};

// What the receiver does next.
enum class Ask {
    Wait,  // nothing: an answer may still come
    Next,  // the next request, echoing the datagram received last
    Again, // the request before, once more
};

class CResendTimer {
  public:
    // The pace starts at one frame's time at the frame rate the server
    // announced (none for 0 or less): before the stream has shown its steps,
    // the next frame may be held that long.
    explicit CResendTimer(int frameRate = 0);

    // A request went out, as the timer said (Next or Again).
    void Sent(std::uint32_t nowMs, Ask ask);
    // A datagram came: Next, or Wait while re-sends may still be answered.
    Ask Arrived(std::uint32_t nowMs, const AnswerHeader& header);
    // Nothing came: Wait until the silence allowed has passed; then Again,
    // or Next when the re-sends' further answers did not come.
    Ask Due(std::uint32_t nowMs) const;
    // How long until Due stops saying Wait; at least 1.
    std::uint32_t WaitMs(std::uint32_t nowMs) const;
    // Whether the datagram that came last answered a request sent again.
    bool AnsweredAgain() const { return m_bAnsweredAgain; }

    std::uint32_t RoundTripUs() const {
        return std::uint32_t(m_roundTrip.SmoothedUs());
    } // 0 until measured
    std::uint32_t PaceUs() const { return std::uint32_t(m_paceUs); }
    // The silence allowed after the request last sent, back-off included.
    std::uint32_t TimeoutUs() const { return std::uint32_t(m_timeoutUs); }

  private:
    void Measure(std::int64_t sampleUs);
    void FollowTime(const AnswerHeader& header);
    std::int64_t BaseUs() const; // before the back-off
    // How long the silence so far lasts, and how long it may: while the
    // answer is awaited, since the request and for the timeout; after it,
    // since the answer and for one timeout before the back-off.
    std::int64_t SilentUs(std::uint32_t nowMs) const;
    std::int64_t AllowedUs() const { return m_bAwaiting ? m_timeoutUs : m_baseUs; }

    CRoundTripEstimate m_roundTrip;
    // The stream's time: the latest start seen, and the pace.
    bool m_bStartKnown = false;
    std::int64_t m_latestStart = 0;
    std::int64_t m_paceUs = 0;
    bool m_bHoldExpected = true; // the next answer may start a later time

    // The request last sent.
    std::uint32_t m_sentAtMs = 0, m_answeredAtMs = 0;
    std::int64_t m_baseUs = 0, m_timeoutUs = std::int64_t(kResendCeilingMs) * 1000;
    int m_backoff = 0;          // doublings
    bool m_bAwaiting = false;   // its answer has not come
    std::uint32_t m_extras = 0; // re-sends since the request before, whose answers may still come
    bool m_bAnsweredAgain = false;
};
