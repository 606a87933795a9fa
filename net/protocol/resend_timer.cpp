#include "net/protocol/resend_timer.h"

#include <algorithm>

namespace {

constexpr std::int64_t kFloorUs = std::int64_t(kResendFloorMs) * 1000;
constexpr std::int64_t kCeilingUs = std::int64_t(kResendCeilingMs) * 1000;
constexpr std::int64_t kClockTickUs = 1000; // G: the clock counts milliseconds
constexpr int kMostDoublings = 10;          // the floor doubled that often is past the ceiling
// A start this far before the latest one: the stream's times began again.
constexpr std::uint64_t kTimesRestartTicks = std::uint64_t(kResendCeilingMs) * 10000;

} // namespace

CResendTimer::CResendTimer(int frameRate) : m_paceUs(frameRate > 0 ? 1000000 / frameRate : 0) {}

void CResendTimer::Sent(std::uint32_t nowMs, Ask ask) {
    m_sentAtMs = nowMs;
    m_bAwaiting = true;
    if (ask == Ask::Again) {
        ++m_extras;
        m_backoff = std::min(m_backoff + 1, kMostDoublings);
    } else {
        m_extras = 0;
    }
    m_baseUs = BaseUs();
    m_timeoutUs = std::min(m_baseUs << m_backoff, kCeilingUs);
}

Ask CResendTimer::Arrived(std::uint32_t nowMs, const AnswerHeader& header) {
    m_bAnsweredAgain = false;
    if (!m_bAwaiting) {
        // After the answer to a re-send: one more answer to one of them.
        m_extras = m_extras > 0 ? m_extras - 1 : 0;
        return m_extras > 0 ? Ask::Wait : Ask::Next;
    }
    if (m_extras == 0) {
        Measure(SilentUs(nowMs));
        m_backoff = 0;
    }
    FollowTime(header);
    m_bHoldExpected = !header.bData || header.bEndsFrame;
    m_bAwaiting = false;
    m_answeredAtMs = nowMs;
    m_bAnsweredAgain = m_extras > 0;
    return m_extras > 0 ? Ask::Wait : Ask::Next;
}

Ask CResendTimer::Due(std::uint32_t nowMs) const {
    if (SilentUs(nowMs) < AllowedUs())
        return Ask::Wait;
    return m_bAwaiting ? Ask::Again : Ask::Next;
}

std::uint32_t CResendTimer::WaitMs(std::uint32_t nowMs) const {
    const std::int64_t leftUs = AllowedUs() - SilentUs(nowMs);
    return leftUs <= 0 ? 1 : std::uint32_t((leftUs + 999) / 1000);
}

std::int64_t CResendTimer::SilentUs(std::uint32_t nowMs) const {
    const std::uint32_t since = m_bAwaiting ? m_sentAtMs : m_answeredAtMs;
    return std::int64_t(std::uint32_t(nowMs - since)) * 1000;
}

void CResendTimer::Measure(std::int64_t sampleUs) {
    m_roundTrip.Measure(sampleUs);
}

void CResendTimer::FollowTime(const AnswerHeader& header) {
    if (!header.bData)
        return;
    if (!m_bStartKnown) {
        m_bStartKnown = true;
        m_latestStart = header.start;
        return;
    }
    // Unsigned differences: a server's times may be anywhere in 64 bits.
    if (header.start <= m_latestStart) {
        if (std::uint64_t(m_latestStart) - std::uint64_t(header.start) > kTimesRestartTicks)
            m_latestStart = header.start;
        return;
    }
    const std::uint64_t stepTicks = std::uint64_t(header.start) - std::uint64_t(m_latestStart);
    m_latestStart = header.start;
    const std::int64_t stepUs = std::int64_t(std::min<std::uint64_t>(stepTicks / 10, kCeilingUs));
    // The largest step of late: it fades by an eighth with each step.
    m_paceUs = std::max(stepUs, m_paceUs - m_paceUs / 8);
}

std::int64_t CResendTimer::BaseUs() const {
    // Before the first round trip, the second the receiver always waited
    // (also RFC 6298's first timeout).
    if (!m_roundTrip.Measured())
        return kCeilingUs;
    std::int64_t us =
        m_roundTrip.SmoothedUs() + std::max(kClockTickUs, 4 * m_roundTrip.VariationUs());
    if (m_bHoldExpected)
        us += m_paceUs;
    return std::clamp(us, kFloorUs, kCeilingUs);
}
