#pragma once

// The smoothed round trip and its variation, as RFC 6298 (2.2, 2.3) keeps
// them with gains 1/8 and 1/4: the first sample sets the round trip and half
// of it as the variation. Both timers of the receiver take their timeouts
// from it.

#include <cstdint>

class CRoundTripEstimate {
  public:
    void Measure(std::int64_t sampleUs) {
        if (!m_bMeasured) {
            m_bMeasured = true;
            m_smoothedUs = sampleUs;
            m_variationUs = sampleUs / 2;
            return;
        }
        const std::int64_t error =
            m_smoothedUs > sampleUs ? m_smoothedUs - sampleUs : sampleUs - m_smoothedUs;
        m_variationUs = (3 * m_variationUs + error) / 4;
        m_smoothedUs = (7 * m_smoothedUs + sampleUs) / 8;
    }

    bool Measured() const { return m_bMeasured; }
    std::int64_t SmoothedUs() const { return m_smoothedUs; }   // 0 until measured
    std::int64_t VariationUs() const { return m_variationUs; } // 0 until measured

  private:
    bool m_bMeasured = false;
    std::int64_t m_smoothedUs = 0, m_variationUs = 0;
};
