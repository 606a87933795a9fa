// latency_bench: from a video record completing in the filter's ring to its
// sample leaving the pin. The filter runs in a graph without an address, so
// its receiver gives up and puts nothing; this program puts the records
// itself, into the video ring by name, each carrying the counter at its put.
// With --receiver it goes through the receiver instead: a server thread of
// this program answers the receiver's requests with one-datagram video
// frames, each carrying the counter at its send, so that the time the
// receiver gathers frames before it puts them shows too. One run: a line of
// key=value figures per case; bench-wine.sh takes the median of several runs.

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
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
#include "net/protocol/wire_format.h"
#include "queue/shared_ring.h"
#include "stream/net_stream.h"
#include "tests/support/test_server.h"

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

const char kUsage[] = "usage: latency_bench [--receiver] [PACED_FRAMES BURST_FRAMES [MODULE]]\n"
                      "  PACED_FRAMES records one every 40 ms, then BURST_FRAMES back to back\n"
                      "  (2000 and 5000 by default); MODULE is the filter's DLL\n"
                      "  (luX5NetSource.ax beside this program by default); --receiver:\n"
                      "  as frames from a server through the receiver\n";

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

// The server of --receiver: answers the register request, then each data
// request with the next frame, one datagram, its payload starting with the
// counter at the send; paced, each not before its time. The first answer
// also carries an audio frame, which the graph needs before it runs.
class CFrameServer {
  public:
    CFrameServer() : m_server([this](const Bytes&, int n) { return Answer(n); }) {}
    bool Listening() const { return m_server.Listening(); }
    std::uint16_t Port() const { return m_server.Port(); }
    // From the next frame on: one every 40 ms from now, or back to back.
    void Pace(bool bPaced) {
        m_start.store(PerfCounterNow());
        m_frameOfStart.store(m_frame.load());
        m_bPaced.store(bPaced);
    }

  private:
    std::vector<Bytes> Answer(int n) {
        if (n == 0)
            return {RegisterReplyBytes(0, 320, 240, 25)};
        std::vector<Bytes> datagrams;
        const bool bFirst = m_seq == 1;
        const std::uint32_t frame = m_frame.load();
        if (m_bPaced.load()) {
            const double due = double(frame - m_frameOfStart.load()) * kPaceMs / 1000;
            const double now = PerfCounterSeconds(PerfCounterNow() - m_start.load());
            if (due > now)
                Sleep(DWORD((due - now) * 1000));
        }
        datagrams.push_back(Frame(STREAM_VIDEO, frame, kPayloadBytes / 4));
        // After the key frame, which opens the gate.
        if (bFirst)
            datagrams.push_back(Frame(STREAM_AUDIO, 0, kGsmBlockBytes));
        m_frame.store(frame + 1);
        return datagrams;
    }
    Bytes Frame(std::uint8_t stream, std::uint32_t frame, std::uint32_t bytes) {
        Bytes datagram(kDataHeaderSize + bytes, 0);
        const std::int64_t start = std::int64_t(frame) * kFrameTicks;
        WriteDataHeader(datagram.data(), {m_seq++, stream, std::uint8_t(frame % 25 == 0 ? 1 : 0),
                                          frame, start, start, 1, 1});
        const std::int64_t now = PerfCounterNow();
        std::memcpy(datagram.data() + kDataHeaderSize, &now, sizeof now);
        return datagram;
    }

    std::uint32_t m_seq = 1; // the server thread's own
    std::atomic<std::uint32_t> m_frame{0};
    std::atomic<std::uint32_t> m_frameOfStart{0};
    std::atomic<std::int64_t> m_start{0};
    std::atomic<bool> m_bPaced{false};
    CTestServer m_server; // last: its thread goes first
};

// Waits until the probe has seen count samples, or no more come.
bool WaitForArrivals(const CLatencyProbe& probe, std::uint32_t count, DWORD waitMs = kDrainWaitMs) {
    for (DWORD waited = 0; probe.Arrived() < count; waited += 10) {
        if (waited >= waitMs)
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

// The receiver's frames until both pins have had one.
bool WarmUp(CLatencyProbe& probe, const CSampleCounter& audio) {
    for (DWORD waited = 0; probe.Arrived() < 2 || audio.Samples() == 0; waited += 10) {
        if (waited >= kDrainWaitMs)
            return false;
        WaitDispatching(10);
    }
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

bool MeasureReceiver(const char* name, CFrameServer& server, CLatencyProbe& probe,
                     std::uint32_t frames, bool bPaced) {
    server.Pace(bPaced);
    WaitDispatching(100); // a frame sent before the change
    probe.Clear();
    const bool bAll = WaitForArrivals(probe, frames, frames * kPaceMs + kDrainWaitMs);
    // The frames after these go on coming.
    std::vector<std::int64_t> kept = probe.Ticks();
    kept.resize(std::min<std::size_t>(kept.size(), frames));
    std::vector<double> ms;
    for (const std::int64_t ticks : kept)
        ms.push_back(PerfCounterSeconds(ticks) * 1000);
    PrintRow(name, Summarize(std::move(ms)), frames);
    return bAll;
}

} // namespace

// Through the receiver: the filter is handed the address of a server of
// this program once the graph runs.
int RunReceiverCases(CBenchGraph& graph, CLatencyProbe& probe, const CSampleCounter& audio,
                     std::uint32_t paced, std::uint32_t burst) {
    CFrameServer server;
    if (!server.Listening())
        return Fail("the frame server did not start");
    if (graph.Load(L"LUX5://127.0.0.1:" + std::to_wstring(server.Port())) != S_OK)
        return Fail("the filter did not take the address");
    if (!WarmUp(probe, audio))
        return Fail("the first frames did not come through both pins");
    std::printf("latency_bench: video frame sent as one datagram -> sample at the grabber, "
                "%u-byte payload, no clock; paced: one every 40 ms, burst: back to back\n",
                kPayloadBytes / 4);
    const bool bPacedOk = MeasureReceiver("receiver_paced", server, probe, paced, true);
    const bool bBurstOk = MeasureReceiver("receiver_burst", server, probe, burst, false);
    graph.Stop();
    if (!bPacedOk || !bBurstOk)
        return Fail("not every frame came through the video pin");
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    const bool bReceiver = argc > 1 && std::wcscmp(argv[1], L"--receiver") == 0;
    if (bReceiver) {
        --argc;
        ++argv;
    }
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
    if (bReceiver)
        return RunReceiverCases(graph, probe, audio, std::uint32_t(*paced), std::uint32_t(*burst));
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
