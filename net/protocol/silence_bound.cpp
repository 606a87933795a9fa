#include "net/protocol/silence_bound.h"

void CSilenceBound::Restart(std::uint32_t nowMs) {
    m_silentMs = 0;
    m_lastMs = nowMs;
}

bool CSilenceBound::Reached(std::uint32_t nowMs) {
    m_silentMs += std::uint32_t(nowMs - m_lastMs); // the clock wraps around
    m_lastMs = nowMs;
    return m_limitMs != 0 && m_silentMs >= m_limitMs;
}
