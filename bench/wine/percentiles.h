#pragma once

// The order statistics a latency figure reports.

#include <vector>

struct LatencySummary {
    std::size_t count = 0;
    double median = 0, p90 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles of values; all zero for none.
LatencySummary Summarize(std::vector<double> values);
