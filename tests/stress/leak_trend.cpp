/*
 * Reduces a series of counts to its two ends and judges growth from the first and last quarters.
 */
#include "tests/stress/leak_trend.h"

#include <algorithm>

Trend JudgeTrend(const std::vector<long>& readings, long slack) {
    Trend trend;
    if (readings.empty())
        return trend;
    trend.first = readings.front();
    trend.last = readings.back();
    // Rounds down: 10 readings give quarters of 2, and 3 or fewer give 0.
    const std::size_t quarter = readings.size() / 4;
    if (quarter == 0) {
        trend.startHigh = trend.endLow = trend.first;
        return trend;
    }
    trend.startHigh = *std::max_element(readings.begin(), readings.begin() + quarter);
    trend.endLow = *std::min_element(readings.end() - quarter, readings.end());
    trend.leaking = trend.endLow - trend.startHigh > slack;
    return trend;
}
