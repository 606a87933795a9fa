/*
 * Sorts its own copy of the values once, then reads each percentile from it by rank.
 */
#include "bench/wine/percentiles.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest value with at least fraction of all at or below it.
double NearestRank(const std::vector<double>& sorted, double fraction) {
    const double rank = std::ceil(fraction * double(sorted.size()));
    // Ranks count from 1: five values at 0.5 give 2.5, rounded up to rank 3, index 2.
    const std::size_t index = rank < 1 ? 0 : std::size_t(rank) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

LatencySummary Summarize(std::vector<double> values) {
    LatencySummary summary;
    // NearestRank and back() both need at least one value.
    if (values.empty())
        return summary;
    std::sort(values.begin(), values.end());
    summary.count = values.size();
    summary.median = NearestRank(values, 0.5);
    summary.p90 = NearestRank(values, 0.9);
    summary.p99 = NearestRank(values, 0.99);
    summary.max = values.back();
    return summary;
}
