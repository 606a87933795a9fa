// What a trace point costs while the trace is off, against the same loop
// without one: the figure that says whether trace points may sit on the
// receive path. Prints nanoseconds per call of each, and their difference.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "diag/trace.h"

namespace {

constexpr long kCalls = 200000000;
constexpr int kRounds = 5;

// Keeps the compiler from folding the loop away or hoisting the load.
inline void Barrier() {
    asm volatile("" ::: "memory");
}

double NsPerCall(void (*loop)(long)) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto begin = std::chrono::steady_clock::now();
        loop(kCalls);
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - begin;
        if (took.count() / double(kCalls) < best)
            best = took.count() / double(kCalls);
    }
    return best;
}

void EmptyLoop(long calls) {
    for (long i = 0; i < calls; ++i)
        Barrier();
}

void TraceLoop(long calls) {
    for (long i = 0; i < calls; ++i) {
        LUX5_TRACE("bench: call %ld", i);
        Barrier();
    }
}

} // namespace

int main() {
    // Off whatever the environment says: the figure is the cost when off.
    diag::g_bTraceOn.store(false);
    const double empty = NsPerCall(EmptyLoop);
    const double trace = NsPerCall(TraceLoop);
    std::printf("trace point, off: %.3f ns a call; empty loop %.3f ns; cost %.3f ns "
                "(best of %d rounds of %ld calls)\n",
                trace, empty, trace - empty, kRounds, kCalls);
    return EXIT_SUCCESS;
}
