#pragma once

// Milliseconds of the performance counter: the receiver's clock on Windows,
// and the pins' when they look at their rings (queue/poll_grid.h). Not
// GetTickCount: it moves in steps of about 16 ms, under Wine as on Windows,
// nearly as coarse as the shortest re-send timer.

#include <windows.h>

#include <cstdint>

inline std::uint32_t PerformanceCounterMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const LONGLONG perSecond = frequency.QuadPart;
    const LONGLONG ms =
        counter.QuadPart / perSecond * 1000 + counter.QuadPart % perSecond * 1000 / perSecond;
    return std::uint32_t(ms);
}
