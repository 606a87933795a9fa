// latency_bench: from a video record completing in the filter's ring to its
// sample leaving the pin. The filter runs in a graph without an address, so
// its receiver gives up and puts nothing; this program puts the records
// itself, into the video ring by name, each carrying the counter at its put.
// One run: a line of key=value figures per case; bench-wine.sh takes the
// median of several runs.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/wine/bench_args.h"
#include "bench/wine/bench_graph.h"
#include "framework/com_apartment.h"
#include "bench/wine/latency_probe.h"
#include "bench/wine/message_wait.h"
#include "bench/wine/perf_counter.h"
#include "bench/wine/percentiles.h"
#include "bench/wine/sample_counter.h"
#include "queue/shared_ring.h"
#include "stream/net_stream.h"

namespace {

constexpr std::int64_t kDefaultPacedFrames = 2000;
constexpr std::int64_t kDefaultBurstFrames = 5000;
constexpr std::int64_t kMaxFrames = 100000;
constexpr DWORD kPaceMs = 40;                 // 25 frames per second
constexpr std::uint32_t kPayloadBytes = 4096; // a grainy frame's size
constexpr std::int64_t kFrameTicks = 400000;  // 100 ns units at 25 fps
constexpr DWORD kWarmUpTries = 100;
constexpr DWORD kDrainWaitMs = 5000;
constexpr std::uint32_t kGsmBlockBytes = 65;

const char kUsage[] = "usage: latency_bench [PACED_FRAMES BURST_FRAMES [MODULE]]\n"
                      "  PACED_FRAMES records one every 40 ms, then BURST_FRAMES back to back\n"
                      "  (2000 and 5000 by default); MODULE is the filter's DLL\n"
                      "  (luX5NetSource.ax beside this program by default)\n";

int Fail(const std::string& what) {
    std::fprintf(stderr, "latency_bench: %s\n", what.c_str());
    return 1;
}

class CRecordWriter {
  public:
    explicit CRecordWriter(CSharedRing& ring) : m_ring(ring), m_payload(kPayloadBytes, 0) {}

    // One video record whose payload starts with the counter at the put.
    bool Put() {
        const std::uint32_t keyFlag = m_frame % 25 == 0 ? 1 : 0;
        const std::int64_t start = m_frame * kFrameTicks;
        ++m_frame;
        const std::int64_t now = PerfCounterNow();
        std::memcpy(m_payload.data(), &now, sizeof now);
        const RingPiece pieces[] = {{&keyFlag, sizeof keyFlag},
                                    {&start, sizeof start},
                                    {&start, sizeof start},
                                    {m_payload.data(), kPayloadBytes}};
        return m_ring.PutRecord(pieces, 4) == 0;
    }

  private:
    CSharedRing& m_ring;
    std::vector<unsigned char> m_payload;
    std::int64_t m_frame = 0;
};

// Waits until the probe has seen count samples, or no more come.
bool WaitForArrivals(const CLatencyProbe& probe, std::uint32_t count) {
    for (DWORD waited = 0; probe.Arrived() < count; waited += 10) {
        if (waited >= kDrainWaitMs)
            return false;
        WaitDispatching(10);
    }
    return true;
}

// One audio record, of one GSM 6.10 block.
bool PutAudioRecord(CSharedRing& ring) {
    const std::int64_t start = 0;
    const unsigned char block[kGsmBlockBytes] = {};
    const RingPiece pieces[] = {
        {&start, sizeof start}, {&start, sizeof start}, {block, sizeof block}};
    return ring.PutRecord(pieces, 3) == 0;
}

// Each pin empties its ring once when it starts: records put before then are
// lost. And the graph runs its filters only once both renderers hold a
// sample: until then the video renderer keeps its first and the video pin
// waits. So a record goes to each pin until both have come through.
bool WarmUp(CRecordWriter& writer, CLatencyProbe& probe, CSharedRing& audioRing,
            const CSampleCounter& audio) {
    for (DWORD tries = 0; probe.Arrived() < 2 || audio.Samples() == 0; ++tries) {
        if (tries == kWarmUpTries || !writer.Put() ||
            (audio.Samples() == 0 && !PutAudioRecord(audioRing)))
            return false;
        WaitDispatching(50);
    }
    WaitDispatching(200);
    probe.Clear();
    return true;
}

void PrintRow(const char* name, const LatencySummary& s, std::uint32_t sent) {
    std::printf("case=%s arrived=%zu sent=%u median_ms=%.3f p90_ms=%.3f p99_ms=%.3f max_ms=%.3f\n",
                name, s.count, sent, s.median, s.p90, s.p99, s.max);
}

bool Measure(const char* name, CRecordWriter& writer, CLatencyProbe& probe, std::uint32_t frames,
             bool bPaced) {
    probe.Clear();
    const std::int64_t start = PerfCounterNow();
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (bPaced) {
            // Paced against the start, so that a late put does not delay the rest.
            const double due = double(i) * kPaceMs / 1000;
            const double now = PerfCounterSeconds(PerfCounterNow() - start);
            if (due > now)
                WaitDispatching(DWORD((due - now) * 1000));
        }
        if (!writer.Put())
            return false;
    }
    const bool bAll = WaitForArrivals(probe, frames);
    std::vector<double> ms;
    for (const std::int64_t ticks : probe.Ticks())
        ms.push_back(PerfCounterSeconds(ticks) * 1000);
    PrintRow(name, Summarize(std::move(ms)), frames);
    return bAll;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 1 && argc != 3 && argc != 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::optional<std::int64_t> paced =
        argc >= 3 ? ParseBoundedInteger(argv[1], 1, kMaxFrames) : kDefaultPacedFrames;
    const std::optional<std::int64_t> burst =
        argc >= 3 ? ParseBoundedInteger(argv[2], 1, kMaxFrames) : kDefaultBurstFrames;
    if (!paced || !burst) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::wstring modulePath = argc == 4 ? std::wstring(argv[3]) : DefaultFilterPath();

    CComApartment com;
    if (FAILED(com.Result()))
        return Fail("COM did not start");
    CLatencyProbe probe(std::uint32_t(std::max(*paced, *burst)));
    CSampleCounter audio;
    CBenchGraph graph;
    std::wstring failure;
    if (FAILED(graph.Build(modulePath, &probe, &audio, &failure)))
        return Fail("the graph could not be built: " + std::string(failure.begin(), failure.end()));
    if (FAILED(graph.Run()))
        return Fail("the graph could not run");
    CSharedRing ring, audioRing;
    if (ring.Open(kVideoRingName) != 0 || audioRing.Open(kAudioRingName) != 0)
        return Fail("cannot open the filter's rings");
    CRecordWriter writer(ring);
    if (!WarmUp(writer, probe, audioRing, audio))
        return Fail("the first records did not come through both pins");

    std::printf("latency_bench: video record put into the ring -> sample at the grabber, "
                "%u-byte payload, no clock; paced: one every 40 ms, burst: back to back\n",
                kPayloadBytes);
    const bool bPacedOk = Measure("paced", writer, probe, std::uint32_t(*paced), true);
    const bool bBurstOk = Measure("burst", writer, probe, std::uint32_t(*burst), false);
    graph.Stop();
    if (!bPacedOk || !bBurstOk)
        return Fail("not every record came through the video pin");
    return 0;
}
