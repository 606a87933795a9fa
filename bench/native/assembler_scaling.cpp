#include "bench/native/assembler_scaling.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/native/bench_rings.h"
#include "bench/native/made_up_stream.h"
#include "bench/native/ring_drainer.h"
#include "net/protocol/counted_reassembly.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFragmentCounts[] = {1, 2, 4, 8, 16};
// Each run the same number of frames, so that every run lasts long enough.
constexpr std::uint64_t kFramesPerRun = 200000;
constexpr auto kDrainTimeout = std::chrono::seconds(60);
constexpr int kRepetitions = 5;
// A put that finds the ring full polls for room every 10 ms; a frame's last
// datagram that takes this long has waited at least once.
constexpr auto kFullWait = std::chrono::milliseconds(5);

struct RunResult {
    double seconds = 0;
    std::uint64_t payloadBytes = 0;
    std::uint64_t frames = 0;
    std::uint64_t datagrams = 0;
    std::uint64_t fullWaits = 0;
    double DatagramsPerSecond() const { return double(datagrams) / seconds; }
};

// Times the datagrams from the first OnDatagram until the reader has taken
// the last record.
bool RunOne(int fragments, RunResult& result) {
    BenchRings rings;
    if (!rings.Create())
        return false;
    CReceiverStatistics statistics;
    std::unique_ptr<CCountedReassembly> assembler =
        CCountedReassembly::Create(rings.video, rings.audio, statistics);
    if (!assembler)
        return false;
    CRingDrainer drainer(rings.video, rings.audio);
    CMadeUpStream stream(FixedFragments(fragments));
    std::uint8_t buffer[kReceiveBufferSize];

    const std::uint64_t datagrams = kFramesPerRun * std::uint64_t(fragments);
    const Clock::time_point begin = Clock::now();
    for (std::uint64_t i = 0; i < datagrams; ++i) {
        const int length = stream.Next(buffer);
        if (!stream.EndedFrame()) {
            assembler->OnDatagram(buffer, length, false);
            continue;
        }
        // Only a frame's last datagram puts, so only it can wait for room.
        const Clock::time_point put = Clock::now();
        assembler->OnDatagram(buffer, length, false);
        if (Clock::now() - put >= kFullWait)
            ++result.fullWaits;
    }
    assembler->Flush(); // what was gathered goes in, as the receiver's timed-out receive does
    if (!drainer.WaitFor(stream.VideoFrames(), 0, kDrainTimeout) || drainer.Failures() != 0) {
        std::fprintf(stderr, "%d fragments: the reader got %llu of %llu records\n", fragments,
                     static_cast<unsigned long long>(drainer.VideoRecords()),
                     static_cast<unsigned long long>(stream.VideoFrames()));
        return false;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    result.payloadBytes = stream.PayloadBytes();
    result.frames = stream.VideoFrames();
    result.datagrams = datagrams;
    return true;
}

// The run of median speed out of a few, and the slowest and fastest.
bool RunRepeated(int fragments, RunResult& median, double& slowest, double& fastest) {
    std::vector<RunResult> runs(kRepetitions);
    for (RunResult& run : runs) {
        if (!RunOne(fragments, run))
            return false;
    }
    std::sort(runs.begin(), runs.end(), [](const RunResult& a, const RunResult& b) {
        return a.DatagramsPerSecond() < b.DatagramsPerSecond();
    });
    median = runs[runs.size() / 2];
    slowest = runs.front().DatagramsPerSecond();
    fastest = runs.back().DatagramsPerSecond();
    return true;
}

} // namespace

bool RunAssemblerScaling() {
    std::printf("(a) counted reassembly (CCountedReassembly) + rings, a reader thread emptying "
                "them; video only, every "
                "frame N full fragments of %d B, %llu frames a run, median of %d runs; the time "
                "includes writing each datagram into the receive buffer, as recv would\n",
                kMaxPayloadSize, static_cast<unsigned long long>(kFramesPerRun), kRepetitions);
    std::printf("%10s %12s %14s %10s %22s %10s %11s\n", "fragments", "frames/s", "datagrams/s",
                "MB/s", "datagrams/s min..max", "seconds", "full waits");
    for (int fragments : kFragmentCounts) {
        RunResult result;
        double slowest = 0, fastest = 0;
        if (!RunRepeated(fragments, result, slowest, fastest))
            return false;
        std::printf("%10d %12.0f %14.0f %10.1f %11.0f..%-10.0f %10.3f %11llu\n", fragments,
                    double(result.frames) / result.seconds, result.DatagramsPerSecond(),
                    double(result.payloadBytes) / 1e6 / result.seconds, slowest, fastest,
                    result.seconds, static_cast<unsigned long long>(result.fullWaits));
    }
    std::printf("full waits: puts of the median run that found the ring full and slept for room "
                "(10 ms polls)\n");
    return true;
}
