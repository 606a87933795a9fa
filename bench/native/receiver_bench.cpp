// receiver_bench: the portable receiver against the fastest bare client of
// the same server, side by side. The receiver (RunReceiver over the POSIX
// link, reassembling into the two rings, which a reader thread empties) and
// the bare client (tools/bare_client: a blocking recv with a 100 ms timeout,
// request/response, no reassembly) take turns against the reference server's
// core on a thread of this process (--fast --loop, the 10 s made-up clip), a
// fresh server for each run. Each run streams for a fixed time after a
// warm-up; the figures are the medians of the runs with the lowest and
// highest beside them. Every allocation of the receiver's thread is counted
// while it streams. The receiver runs twice each time: with the pipelined
// exchange our server offers and against --stop-and-wait, one datagram at a
// time; for each, the CPU its thread spends per datagram.

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/native/allocation_counter.h"
#include "bench/native/bench_rings.h"
#include "bench/native/clip_media.h"
#include "bench/native/ring_drainer.h"
#include "bench/native/server_thread.h"
#include "diag/user_output.h"
#include "net/transport/posix_link.h"
#include "net/lookup/posix_names.h"
#include "net/protocol/receiver.h"
#include "net/protocol/receiver_host.h"
#include "net/address/server_address.h"
#include "tools/server/server_options.h"
#include "tools/server/stream_server.h"
#include "tools/bare_client/bare_client_thread.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using allocation_counter::Role;
using allocation_counter::Via;

constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kMeasured = std::chrono::seconds(2);
constexpr int kRepetitions = 5;
constexpr double kRatioGoal = 0.95;
// The reader sleeps this long when both rings are empty: two cores are too
// few for a reader that never sleeps beside the server and the receiver.
constexpr auto kReaderPause = std::chrono::microseconds(1000);

// The receiver's debug lines would go to standard error between the figures.
class CQuietSink final : public diag::IUserOutputSink {
  public:
    void DebugLine(const char*) override {}
    void ShowMessage(const wchar_t*) override {}
};

// How the benchmark's server serves: as fast as asked, the clip over and over;
// the server keeps a reference to its options.
const ServerOptions& FastLoopOptions(bool bStopAndWait = false) {
    static const auto make = [](bool bOneAtATime) {
        ServerOptions o;
        o.mediaPath = "made up";
        o.port = 0;
        o.fast = true;
        o.loop = true;
        o.idleTimeoutSeconds = 60;
        o.stopAndWait = bOneAtATime;
        return o;
    };
    static const ServerOptions offering = make(false), oneAtATime = make(true);
    return bStopAndWait ? oneAtATime : offering;
}

double ThreadCpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A filter's part for the receiver: the rings and the stop flag.
class CBenchHost final : public IReceiverHost {
  public:
    bool Create() { return m_rings.Create(); }
    void Stop() { m_bStop = true; }

    // IReceiverHost
    bool AddressLoaded() const override { return true; }
    bool StopRequested() const override { return m_bStop.load(std::memory_order_relaxed); }
    std::mutex& SendLock() override { return m_sendLock; }
    CReceiverStatistics& Statistics() override { return m_statistics; }
    void NotifyFailure(ReceiverState) override {}
    CSharedRing& VideoRing() override { return m_rings.video; }
    CSharedRing& AudioRing() override { return m_rings.audio; }
    void SetVideoFormat(std::int8_t, std::uint16_t, std::uint16_t) override {}
    void EndStreams() override {}
    std::uint32_t EndAfterSilenceSeconds() const override { return 0; } // the server never stops
    void FinishStreams() override {}

  private:
    BenchRings m_rings;
    std::atomic<bool> m_bStop{false};
    std::mutex m_sendLock;
    CReceiverStatistics m_statistics;
};

std::uint64_t ReceiverAllocations() {
    return allocation_counter::Read(Role::Receiver, Via::New).calls +
           allocation_counter::Read(Role::Receiver, Via::Malloc).calls;
}

struct RunFigures {
    double datagramsPerSecond = 0;
    double allocationsPerDatagram = 0;
    double cpuMicrosecondsPerDatagram = 0; // the receiver's thread
    std::uint64_t threadAllocations = 0;   // the receiver thread's whole run, creation included
};

// Datagrams per second over the measured time, from a counter read twice.
template <typename Count>
double Measure(Count count, double* pAllocationsPerDatagram = nullptr,
               const clockid_t* pCpuClock = nullptr, double* pCpuPerDatagram = nullptr) {
    std::this_thread::sleep_for(kWarmUp);
    const auto firstAt = SteadyClock::now();
    const double firstCpu = pCpuClock ? ThreadCpuSeconds(*pCpuClock) : 0;
    const std::uint64_t first = count(), firstAllocations = ReceiverAllocations();
    std::this_thread::sleep_for(kMeasured);
    const std::uint64_t last = count(), lastAllocations = ReceiverAllocations();
    const double lastCpu = pCpuClock ? ThreadCpuSeconds(*pCpuClock) : 0;
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - firstAt).count();
    const double datagrams = double(last - first);
    if (pAllocationsPerDatagram)
        *pAllocationsPerDatagram =
            datagrams > 0 ? double(lastAllocations - firstAllocations) / datagrams : 0;
    if (pCpuPerDatagram)
        *pCpuPerDatagram = datagrams > 0 ? (lastCpu - firstCpu) * 1e6 / datagrams : 0;
    return datagrams / seconds;
}

bool RunReceiverOnce(const Media& media, bool bStopAndWait, RunFigures& figures) {
    CServerThread server(media, FastLoopOptions(bStopAndWait));
    CBenchHost host;
    if (!server.Start() || !host.Create())
        return false;
    const std::string address = "LUX5://127.0.0.1:" + std::to_string(server.Port());
    if (LoadServerAddress(address.c_str()) != AddressLoad::Taken)
        return false;
    CRingDrainer drainer(host.VideoRing(), host.AudioRing(), {}, kReaderPause);
    const std::uint64_t allocationsBefore = ReceiverAllocations();
    std::thread receiver([&host] {
        allocation_counter::SetThreadRole(Role::Receiver);
        CPosixLink link;
        CPosixNames names;
        RunReceiver(host, link, names);
    });
    clockid_t cpuClock{};
    pthread_getcpuclockid(receiver.native_handle(), &cpuClock);
    figures.datagramsPerSecond =
        Measure([&host] { return host.Statistics().Snapshot().counts.datagrams; },
                &figures.allocationsPerDatagram, &cpuClock, &figures.cpuMicrosecondsPerDatagram);
    const bool bPipelined = host.Statistics().Snapshot().counts.window != 0;
    const ReceiverState state = host.Statistics().Snapshot().state;
    host.Stop();
    receiver.join();
    figures.threadAllocations = ReceiverAllocations() - allocationsBefore;
    if (state != ReceiverState::Streaming)
        std::fprintf(stderr, "the receiver was not streaming (state %d)\n", int(state));
    if (bPipelined == bStopAndWait)
        std::fprintf(stderr, "the receiver ran the other exchange\n");
    return state == ReceiverState::Streaming && drainer.Failures() == 0 &&
           bPipelined != bStopAndWait;
}

bool RunBareOnce(const Media& media, RunFigures& figures) {
    CServerThread server(media, FastLoopOptions(true));
    if (!server.Start())
        return false;
    CBareClientThread client(server.Port());
    if (!client.Registered()) {
        std::fprintf(stderr, "the bare client was not registered\n");
        return false;
    }
    figures.datagramsPerSecond = Measure([&client] { return client.Counts().datagrams; });
    return true;
}

struct Spread {
    double median, lowest, highest;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void PrintSpread(const char* what, const Spread& s, const char* format) {
    std::printf("  %-44s ", what);
    std::printf(format, s.median);
    std::printf("  (");
    std::printf(format, s.lowest);
    std::printf(" .. ");
    std::printf(format, s.highest);
    std::printf(")\n");
}

} // namespace

int main() {
    CQuietSink quiet;
    diag::SetUserOutputSink(&quiet);
    const Media media = MakeClipLikeMedia();
    std::printf("receiver_bench: the portable receiver against the bare blocking-recv client, "
                "one after the other against a fresh reference server core each (--fast --loop, "
                "10 s made-up clip, %zu frames); %d runs of each, %.1f s measured after %.1f s\n",
                media.frames.size(), kRepetitions, std::chrono::duration<double>(kMeasured).count(),
                std::chrono::duration<double>(kWarmUp).count());
    std::vector<double> receiver, bare, ratios, allocations, pipelined, pipelinedCpu, oneCpu;
    for (int i = 0; i < kRepetitions; ++i) {
        RunFigures r, b, p;
        if (!RunReceiverOnce(media, true, r) || !RunBareOnce(media, b) ||
            !RunReceiverOnce(media, false, p))
            return 1;
        std::printf("  run %d: receiver %8.0f dg/s, bare %8.0f dg/s, ratio %.3f, receiver thread "
                    "%.4f allocations/dg (%llu in its whole run), %.2f us CPU/dg; pipelined "
                    "%8.0f dg/s, %.2f us CPU/dg, %.4f allocations/dg\n",
                    i + 1, r.datagramsPerSecond, b.datagramsPerSecond,
                    r.datagramsPerSecond / b.datagramsPerSecond, r.allocationsPerDatagram,
                    static_cast<unsigned long long>(r.threadAllocations),
                    r.cpuMicrosecondsPerDatagram, p.datagramsPerSecond,
                    p.cpuMicrosecondsPerDatagram, p.allocationsPerDatagram);
        pipelined.push_back(p.datagramsPerSecond);
        pipelinedCpu.push_back(p.cpuMicrosecondsPerDatagram);
        oneCpu.push_back(r.cpuMicrosecondsPerDatagram);
        allocations.push_back(p.allocationsPerDatagram);
        receiver.push_back(r.datagramsPerSecond);
        bare.push_back(b.datagramsPerSecond);
        ratios.push_back(r.datagramsPerSecond / b.datagramsPerSecond);
        allocations.push_back(r.allocationsPerDatagram);
    }
    std::printf("median (lowest .. highest) of %d runs:\n", kRepetitions);
    PrintSpread("receiver, datagrams/s", SpreadOf(receiver), "%.0f");
    PrintSpread("bare client, datagrams/s", SpreadOf(bare), "%.0f");
    const Spread ratio = SpreadOf(ratios);
    PrintSpread("receiver / bare, each run's pair", ratio, "%.3f");
    const Spread allocated = SpreadOf(allocations);
    PrintSpread("allocations per datagram, receiver thread, both", allocated, "%.4f");
    PrintSpread("pipelined receiver, datagrams/s", SpreadOf(pipelined), "%.0f");
    const Spread one = SpreadOf(oneCpu), many = SpreadOf(pipelinedCpu);
    PrintSpread("CPU per datagram, one at a time, us", one, "%.2f");
    PrintSpread("CPU per datagram, pipelined, us", many, "%.2f");
    std::printf("goal pipelined CPU per datagram <= one at a time's: %s\n",
                many.median <= one.median ? "holds" : "missed");
    std::printf("the whole run's allocations on the receiver thread are its creation's (the "
                "reassembly, its buffers), which shows that the counting counts\n");
    std::printf("goal receiver >= %.2f x bare: %s; goal 0 allocations per datagram: %s\n",
                kRatioGoal, ratio.median >= kRatioGoal ? "holds" : "missed",
                allocated.highest == 0 ? "holds" : "missed");
    return 0;
}
