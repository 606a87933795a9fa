#include "tests/support/relay/link_model.h"

#include <algorithm>

namespace {

std::mt19937_64 SeededEngine(std::uint64_t seed, std::uint32_t stream) {
    std::seed_seq sequence{std::uint32_t(seed), std::uint32_t(seed >> 32), stream};
    return std::mt19937_64(sequence);
}

RelayClock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<RelayClock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

CLinkModel::CLinkModel(const LinkConditions& conditions, std::uint64_t seed, std::uint32_t stream)
    : m_conditions(conditions), m_engine(SeededEngine(seed, stream)) {}

double CLinkModel::Draw() {
    // 53 random bits as a double in [0, 1), the same on every platform.
    return double(m_engine() >> 11) * 0x1.0p-53;
}

LinkDecision CLinkModel::Admit(std::size_t bytes, RelayClock::time_point arrival) {
    const double burstDraw = Draw(), lossDraw = Draw(), duplicateDraw = Draw();
    const double jitterDraws[2] = {Draw(), Draw()};

    LinkDecision decision;
    RelayClock::time_point through;
    if (Lost(burstDraw, lossDraw, decision.fate))
        return decision;
    if (!ThroughRateLimit(bytes, arrival, through)) {
        decision.fate = Fate::QueueFull;
        return decision;
    }
    decision.copies = duplicateDraw < m_conditions.duplicate ? 2 : 1;
    for (int copy = 0; copy < decision.copies; ++copy)
        decision.due[copy] = Delayed(through, jitterDraws[copy]);
    return decision;
}

bool CLinkModel::Lost(double burstDraw, double lossDraw, Fate& fate) {
    m_bInBurst = m_bInBurst ? burstDraw >= 1 / m_conditions.burstLength
                            : burstDraw < m_conditions.burstStart;
    if (m_bInBurst && lossDraw < m_conditions.burstLoss) {
        fate = Fate::LostInBurst;
        return true;
    }
    if (!m_bInBurst && lossDraw < m_conditions.loss) {
        fate = Fate::Lost;
        return true;
    }
    return false;
}

bool CLinkModel::ThroughRateLimit(std::size_t bytes, RelayClock::time_point arrival,
                                  RelayClock::time_point& through) {
    through = arrival;
    if (!m_conditions.RateLimited())
        return true;
    while (!m_queue.empty() && m_queue.front() <= arrival)
        m_queue.pop_front();
    if (m_queue.size() >= m_conditions.queueLimit)
        return false;
    const double byBytes =
        m_conditions.bytesPerSecond > 0 ? double(bytes) / m_conditions.bytesPerSecond : 0;
    const double byCount =
        m_conditions.datagramsPerSecond > 0 ? 1 / m_conditions.datagramsPerSecond : 0;
    const RelayClock::time_point start = m_queue.empty() ? arrival : m_queue.back();
    through = start + Seconds(std::max(byBytes, byCount));
    m_queue.push_back(through);
    return true;
}

RelayClock::time_point CLinkModel::Delayed(RelayClock::time_point through,
                                           double jitterDraw) const {
    const double delayMs = m_conditions.delayMs + m_conditions.jitterMs * (2 * jitterDraw - 1);
    return through + Seconds(std::max(0.0, delayMs) / 1000);
}
