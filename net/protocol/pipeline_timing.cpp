#include "net/protocol/pipeline_timing.h"

#include <algorithm>

#include "net/protocol/resend_timer.h"

CPipelineTiming::CPipelineTiming(int frameRate)
    : m_frameMs(frameRate > 0 ? std::uint32_t(1000 / frameRate) : 0) {}

void CPipelineTiming::Measure(std::uint32_t sampleMs) {
    m_roundTrip.Measure(std::int64_t(sampleMs) * 1000);
}

void CPipelineTiming::Arrived(std::uint32_t nowMs) {
    if (!m_bPeriodStarted) {
        m_bPeriodStarted = true;
        m_periodStartMs = nowMs;
    }
    ++m_periodCount;
    const std::uint32_t elapsedMs = nowMs - m_periodStartMs;
    if (elapsedMs < kRatePeriodMs)
        return;
    const std::uint64_t rate = std::uint64_t(m_periodCount) * 1000 / elapsedMs;
    m_rate =
        std::max(std::uint32_t(std::min<std::uint64_t>(rate, 0xFFFFFFFFu)), m_rate - m_rate / 8);
    m_periodStartMs = nowMs;
    m_periodCount = 0;
}

std::uint32_t CPipelineTiming::Window(std::uint32_t bound) const {
    const std::uint64_t product =
        (std::uint64_t(m_rate) * std::uint64_t(m_roundTrip.SmoothedUs()) * 4 + 999999) / 1000000;
    const std::uint64_t window = std::max<std::uint64_t>(product, kSmallestWindow);
    return std::uint32_t(std::max<std::uint64_t>(std::min<std::uint64_t>(window, bound), 1));
}

std::uint32_t CPipelineTiming::AskAgainMs() const {
    if (!m_roundTrip.Measured())
        return kResendCeilingMs;
    const std::int64_t us = m_roundTrip.SmoothedUs() +
                            std::max<std::int64_t>(1000, 4 * m_roundTrip.VariationUs()) +
                            std::int64_t(kSlackMs) * 1000;
    return std::clamp(std::uint32_t((us + 999) / 1000), kResendFloorMs, kResendCeilingMs);
}

std::uint32_t CPipelineTiming::ReorderMs() const {
    return std::min(std::uint32_t(2 * m_roundTrip.VariationUs() / 1000), kMostReorderMs);
}

std::uint32_t CPipelineTiming::LatencyMs() const {
    const std::uint32_t askMs = AskAgainMs(), afterMs = ReorderMs() + FrameMs() + kDeliveryMs;
    const std::uint32_t goalMs = std::uint32_t(3 * m_roundTrip.SmoothedUs() / 1000) + 100;
    return std::min(2 * askMs + afterMs, goalMs);
}

std::uint32_t CPipelineTiming::GiveUpMs() const {
    const std::uint32_t latencyMs = LatencyMs();
    return latencyMs - std::min(FrameMs() + kDeliveryMs, latencyMs / 2);
}
