#pragma once

// One grid of time for a ring's writer and its reader in this process. A pin
// that waits for a record looks at its ring kLookLagMs after each point of
// the grid; the receiver puts the frames it gathered at the grid's points.
// So the receiver takes each ring's put semaphore once a poll instead of
// once a frame, and a frame waits for the pin's look kLookLagMs longer on
// average than had it gone in at once, never more than kPeriodMs +
// kLookLagMs (one completed between a point and the look after it waits for
// the next point). Both read the same clock, the performance counter's
// milliseconds (net/transport/performance_clock.h on Windows); the grid
// moves by 6 ms when those wrap, every 49.7 days, which costs one poll at
// most.

#include <cstdint>

namespace poll_grid {

// The pins' poll while they wait for a record: a frame lasts 33 to 40 ms.
constexpr std::uint32_t kPeriodMs = 10;
// How long after a grid point a waiting pin looks: the receiver has put what
// it gathered by then, as it looks at the time with each datagram and never
// waits longer than 1 ms for one while frames are gathered.
constexpr std::uint32_t kLookLagMs = 2;

// From nowMs to the next point of the grid moved by offsetMs, 0 on a point.
constexpr std::uint32_t MsUntilPoint(std::uint32_t nowMs, std::uint32_t offsetMs = 0) {
    return (kPeriodMs - (nowMs - offsetMs) % kPeriodMs) % kPeriodMs;
}

// How long a waiting pin sleeps: until its next look, 1 to kPeriodMs.
constexpr std::uint32_t MsUntilLook(std::uint32_t nowMs) {
    const std::uint32_t wait = MsUntilPoint(nowMs, kLookLagMs);
    return wait == 0 ? kPeriodMs : wait;
}

} // namespace poll_grid
