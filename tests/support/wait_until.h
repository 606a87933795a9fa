#pragma once

// Polls a condition for a bounded time, so that a test whose condition never
// comes fails in seconds and lets the other tests run.

#include <chrono>
#include <thread>

// True as soon as condition() is, false once timeoutMs have passed without it;
// asks again every pollMs.
template <typename Condition>
bool WaitUntil(Condition condition, unsigned timeoutMs, unsigned pollMs = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}
