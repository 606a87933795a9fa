#pragma once

// Whether a count taken after every cycle keeps growing. A leak of one
// handle per cycle, or per ten, lifts the whole last stretch of the run
// above everything seen at its start; the system's own caches and worker
// threads come and go and only move single readings.

#include <vector>

struct Trend {
    long first = 0;       // the first reading
    long last = 0;        // the last reading
    long startHigh = 0;   // the highest reading of the first quarter
    long endLow = 0;      // the lowest reading of the last quarter
    bool leaking = false; // endLow above startHigh by more than the slack
};

// At least four readings are needed; with fewer nothing counts as leaking.
Trend JudgeTrend(const std::vector<long>& readings, long slack);
