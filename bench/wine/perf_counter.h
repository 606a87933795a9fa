#pragma once

// The performance counter, for intervals too short for the tick count.

#include <windows.h>

#include <cstdint>

inline std::int64_t PerfCounterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

inline double PerfCounterSeconds(std::int64_t ticks) {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    return double(ticks) / frequency;
}
