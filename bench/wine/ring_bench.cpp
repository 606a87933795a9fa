// ring_bench_wine: what a put and a get of one entry through the shared ring
// cost, beside the two copies they make at least (into the ring, out of it).

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "queue/named_objects.h"
#include "queue/shared_ring.h"

namespace {

constexpr std::uint32_t kRingBytes = 1 << 20;
constexpr double kMinSecondsPerCase = 0.5;
constexpr std::uint32_t kEntrySizes[] = {16, 4 << 10, 64 << 10};

using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping copies whose result nobody reads.
inline void KeepMemory(void* p) {
    asm volatile("" : : "r"(p) : "memory");
}

// Runs body iterations times and returns the seconds it took.
template <class Body> double TimeIterations(std::uint64_t iterations, Body&& body) {
    const Clock::time_point start = Clock::now();
    for (std::uint64_t i = 0; i < iterations; ++i)
        body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
    std::uint64_t iterations = 0;
    double nsPerOp = 0;
};

// Doubles the iterations until one run lasts long enough; the last run counts.
template <class Body> Timing Measure(Body&& body) {
    Timing timing;
    for (std::uint64_t iterations = 64;; iterations *= 2) {
        const double seconds = TimeIterations(iterations, body);
        if (seconds >= kMinSecondsPerCase || iterations >= (std::uint64_t(1) << 40)) {
            timing.iterations = iterations;
            timing.nsPerOp = seconds * 1e9 / double(iterations);
            return timing;
        }
    }
}

std::string SizeText(std::uint32_t bytes) {
    if (bytes >= 1024)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " B";
}

// What the ring's two locks alone cost, a put's and a get's: each a wait
// and a release of a named semaphore, which under Wine go to its server.
void PrintLockCost(const std::string& ringName) {
    CNamedSemaphore first, second;
    if (!first.Create(("lux5.lock_a." + ringName).c_str()) ||
        !second.Create(("lux5.lock_b." + ringName).c_str()))
        return;
    bool bFailed = false;
    const Timing timing = Measure([&] {
        for (CNamedSemaphore* semaphore : {&first, &second}) {
            if (semaphore->Wait(0) != CNamedSemaphore::WaitResult::Acquired)
                bFailed = true;
            semaphore->Release();
        }
    });
    if (!bFailed)
        std::printf("for reference, the two locks alone (wait + release of a named semaphore, "
                    "twice): %.1f ns\n",
                    timing.nsPerOp);
}

} // namespace

int main() {
    // A name of this process's own: the filter's rings and other runs stay apart.
    const std::string name = "lux5.ring_bench." + std::to_string(GetCurrentProcessId());
    CSharedRing ring;
    if (ring.Create(name.c_str(), kRingBytes) != 0) {
        std::fprintf(stderr, "ring_bench_wine: cannot create the ring %s\n", name.c_str());
        return 1;
    }
    std::printf("ring_bench_wine: put + get of one entry through a 1 MiB CSharedRing "
                "(Win32 named objects), against memcpy of the same bytes twice\n");
    std::printf("%-8s %12s %12s %14s %16s %8s\n", "entry", "ring iters", "ring ns/op",
                "memcpy iters", "memcpy x2 ns/op", "ratio");
    for (const std::uint32_t size : kEntrySizes) {
        std::vector<unsigned char> source(size, 0x5A), middle(size), target(size);
        bool bFailed = false;
        const Timing ringTiming = Measure([&] {
            if (ring.Put(source.data(), size) != 0 ||
                ring.Get(target.data(), size) != std::int32_t(size))
                bFailed = true;
            KeepMemory(target.data());
        });
        if (bFailed || std::memcmp(source.data(), target.data(), size) != 0) {
            std::fprintf(stderr, "ring_bench_wine: the ring failed an entry of %u bytes\n", size);
            return 1;
        }
        const Timing copyTiming = Measure([&] {
            std::memcpy(middle.data(), source.data(), size);
            KeepMemory(middle.data());
            std::memcpy(target.data(), middle.data(), size);
            KeepMemory(target.data());
        });
        std::printf("%-8s %12llu %12.1f %14llu %16.1f %8.2f\n", SizeText(size).c_str(),
                    static_cast<unsigned long long>(ringTiming.iterations), ringTiming.nsPerOp,
                    static_cast<unsigned long long>(copyTiming.iterations), copyTiming.nsPerOp,
                    ringTiming.nsPerOp / copyTiming.nsPerOp);
    }
    PrintLockCost(name);
    return 0;
}
