#pragma once

// One direction of the relay's link as numbers only: what becomes of each
// datagram and when its copies leave. Seeded, and the same number of draws
// for every datagram, so that the n-th datagram's luck depends on the seed
// and n alone, not on its size or when it came.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>

#include "tests/support/relay/link_conditions.h"

using RelayClock = std::chrono::steady_clock;

enum class Fate { Forwarded, Lost, LostInBurst, QueueFull };

struct LinkDecision {
    Fate fate = Fate::Forwarded;
    int copies = 0;                // 0 when dropped, 2 when duplicated
    RelayClock::time_point due[2]; // when each copy leaves the relay
};

class CLinkModel {
  public:
    // stream tells the two directions of one seed apart.
    CLinkModel(const LinkConditions& conditions, std::uint64_t seed, std::uint32_t stream);

    // The next datagram, of that many bytes, arriving at that time.
    LinkDecision Admit(std::size_t bytes, RelayClock::time_point arrival);

  private:
    double Draw(); // in [0, 1)
    bool Lost(double burstDraw, double lossDraw, Fate& fate);
    // When a datagram that came at arrival has gone through the rate limit;
    // false when its queue is full.
    bool ThroughRateLimit(std::size_t bytes, RelayClock::time_point arrival,
                          RelayClock::time_point& through);
    RelayClock::time_point Delayed(RelayClock::time_point through, double jitterDraw) const;

    const LinkConditions m_conditions;
    std::mt19937_64 m_engine;
    bool m_bInBurst = false;
    // When each datagram waiting for the rate-limited link will be through it.
    std::deque<RelayClock::time_point> m_queue;
};
