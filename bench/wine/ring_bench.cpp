// ring_bench_wine: what a put and a get of one entry through the shared ring
// cost, beside the two copies they make at least (into the ring, out of it);
// and a video record's four entries, taken by four Gets (a hold of the get
// semaphore each) and by one GetRecord (one hold for all four). One run:
// a line of key=value figures per case; bench-wine.sh takes the median of
// several runs.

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
constexpr std::uint32_t kRecordPayloads[] = {4 << 10, 64 << 10};
constexpr std::uint32_t kRecordHeadBytes = 4 + 8 + 8; // key flag, start, stop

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
        return std::to_string(bytes / 1024) + "KiB";
    return std::to_string(bytes) + "B";
}

// What memcpy of the same bytes twice costs: the least a put and a get copy.
Timing CopyTwice(std::uint32_t size) {
    std::vector<unsigned char> source(size, 0x5A), middle(size), target(size);
    return Measure([&] {
        std::memcpy(middle.data(), source.data(), size);
        KeepMemory(middle.data());
        std::memcpy(target.data(), middle.data(), size);
        KeepMemory(target.data());
    });
}

void PrintCase(const std::string& name, const Timing& ring, const Timing& copy) {
    std::printf("case=%s ring_ns=%.1f copy_ns=%.1f ring_iterations=%llu copy_iterations=%llu\n",
                name.c_str(), ring.nsPerOp, copy.nsPerOp,
                static_cast<unsigned long long>(ring.iterations),
                static_cast<unsigned long long>(copy.iterations));
}

// One entry of size bytes put and got; false if the ring failed it.
bool MeasureEntry(CSharedRing& ring, std::uint32_t size) {
    std::vector<unsigned char> source(size, 0x5A), target(size);
    bool bFailed = false;
    const Timing timing = Measure([&] {
        if (ring.Put(source.data(), size) != 0 ||
            ring.Get(target.data(), size) != std::int32_t(size))
            bFailed = true;
        KeepMemory(target.data());
    });
    if (bFailed || std::memcmp(source.data(), target.data(), size) != 0)
        return false;
    PrintCase(SizeText(size), timing, CopyTwice(size));
    return true;
}

// A video record as the receiver puts it and a pin takes it: by four Gets,
// or by one GetRecord. False if the ring failed it.
bool MeasureRecord(CSharedRing& ring, std::uint32_t payload, bool bGetRecord) {
    const std::uint32_t key = 1;
    const std::int64_t start = 400000;
    std::vector<unsigned char> source(payload, 0x5A), target(payload);
    std::uint32_t keyOut = 0;
    std::int64_t startOut = 0, stopOut = 0;
    const RingPiece pieces[] = {{&key, sizeof key},
                                {&start, sizeof start},
                                {&start, sizeof start},
                                {source.data(), payload}};
    RingBuffer buffers[] = {{&keyOut, sizeof keyOut, 0},
                            {&startOut, sizeof startOut, 0},
                            {&stopOut, sizeof stopOut, 0},
                            {target.data(), payload, 0}};
    bool bFailed = false;
    const Timing timing = Measure([&] {
        if (ring.PutRecord(pieces, 4) != 0)
            bFailed = true;
        if (bGetRecord) {
            if (ring.GetRecord(buffers, 4) != 0)
                bFailed = true;
        } else {
            for (RingBuffer& buffer : buffers)
                if (ring.Get(buffer.pData, buffer.cb) != std::int32_t(buffer.cb))
                    bFailed = true;
        }
        KeepMemory(target.data());
    });
    if (bFailed || keyOut != key || stopOut != start ||
        std::memcmp(source.data(), target.data(), payload) != 0)
        return false;
    PrintCase("record" + SizeText(payload) + (bGetRecord ? "_getrecord" : "_gets"), timing,
              CopyTwice(kRecordHeadBytes + payload));
    return true;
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
        std::printf("case=locks ring_ns=%.1f ring_iterations=%llu\n", timing.nsPerOp,
                    static_cast<unsigned long long>(timing.iterations));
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
    std::printf("ring_bench_wine: a 1 MiB CSharedRing on Win32 named objects, against "
                "memcpy of the same bytes twice; ns per put + get\n");
    for (const std::uint32_t size : kEntrySizes) {
        if (!MeasureEntry(ring, size)) {
            std::fprintf(stderr, "ring_bench_wine: the ring failed an entry of %u bytes\n", size);
            return 1;
        }
    }
    for (const std::uint32_t payload : kRecordPayloads) {
        for (const bool bGetRecord : {false, true}) {
            if (!MeasureRecord(ring, payload, bGetRecord)) {
                std::fprintf(stderr, "ring_bench_wine: the ring failed a record of %u bytes\n",
                             payload);
                return 1;
            }
        }
    }
    PrintLockCost(name);
    return 0;
}
