// receive_bench: one phase of the receive benchmark against the reference
// server on 127.0.0.1. --bare: the platform's fastest loop of the filter's
// wire exchange; --filter: the filter in a graph. Each measures a window of
// the given seconds once its stream flows (after the registration, or the
// pins' first samples, and a second of warm-up) and prints one line of it:
// the datagrams received in the window by its own count (the filter's
// statistics), the CPU of this process, and of the prefix's wineserver when
// told its pid. With
// --allocations a phase marks a window in the debug output instead, for a
// heap trace to be counted in (count_allocations.awk). A phase runs in a
// process of its own: the filter's receiver is once per process.

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "bench/wine/bench_args.h"
#include "bench/wine/bench_graph.h"
#include "framework/com_apartment.h"
#include "bench/wine/cpu_time.h"
#include "bench/wine/linux_cpu_time.h"
#include "bench/wine/message_wait.h"
#include "bench/wine/perf_counter.h"
#include "bench/wine/sample_counter.h"
#include "tools/bare_client/bare_client.h"
#include "tools/bare_client/platform_link.h"

namespace {

constexpr char kServerHost[] = "127.0.0.1";
constexpr std::int64_t kMaxSeconds = 3600;
constexpr std::int64_t kMaxPid = 1 << 22; // Linux's largest
constexpr double kWarmUpSeconds = 1;
constexpr DWORD kFirstSamplesWaitMs = 10000;
constexpr std::uint32_t kRegisterWaitMs = 3000; // as the receiver waits

const char kUsage[] =
    "usage: receive_bench --bare|--filter PORT SECONDS [OPTIONS]\n"
    "  the server is on 127.0.0.1:PORT; the phase lasts SECONDS\n"
    "  --wineserver PID  also the CPU of that Linux process, the prefix's wineserver,\n"
    "                    read from /proc/PID/stat through Z:\n"
    "  --clock-ticks HZ  ticks per second of the times in /proc (100 by default)\n"
    "  --allocations     after a second of streaming, mark SECONDS in the debug output\n"
    "                    for a heap trace, instead of timing\n"
    "  --module PATH     the filter's DLL (luX5NetSource.ax beside this program by default)\n";

struct Options {
    bool bBare = false;
    std::uint16_t port = 0;
    double seconds = 0;
    std::optional<std::int64_t> wineserverPid;
    std::int64_t clockTicks = 100;
    bool bAllocations = false;
    std::wstring modulePath;
};

std::optional<Options> ParseOptions(int argc, wchar_t** argv) {
    if (argc < 4)
        return std::nullopt;
    Options o;
    o.bBare = std::wcscmp(argv[1], L"--bare") == 0;
    const std::optional<std::int64_t> port = ParseBoundedInteger(argv[2], 1, 65535);
    const std::optional<std::int64_t> seconds = ParseBoundedInteger(argv[3], 1, kMaxSeconds);
    if ((!o.bBare && std::wcscmp(argv[1], L"--filter") != 0) || !port || !seconds)
        return std::nullopt;
    o.port = std::uint16_t(*port);
    o.seconds = double(*seconds);
    o.modulePath = DefaultFilterPath();
    for (int i = 4; i < argc; ++i) {
        const std::wstring name = argv[i];
        const wchar_t* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (name == L"--allocations") {
            o.bAllocations = true;
            continue;
        }
        std::optional<std::int64_t> number;
        if (name == L"--wineserver" && (number = ParseBoundedInteger(value, 1, kMaxPid)))
            o.wineserverPid = number;
        else if (name == L"--clock-ticks" && (number = ParseBoundedInteger(value, 1, 1000000)))
            o.clockTicks = *number;
        else if (name == L"--module" && value && *value)
            o.modulePath = value;
        else
            return std::nullopt;
        ++i;
    }
    return o;
}

class CWinsock {
  public:
    CWinsock() : m_result(WSAStartup(MAKEWORD(2, 2), &m_data)) {}
    ~CWinsock() {
        if (m_result == 0)
            WSACleanup();
    }
    CWinsock(const CWinsock&) = delete;
    CWinsock& operator=(const CWinsock&) = delete;
    bool Started() const { return m_result == 0; }

  private:
    WSADATA m_data{};
    const int m_result;
};

int Fail(const std::string& what) {
    std::fprintf(stderr, "receive_bench: %s\n", what.c_str());
    return 1;
}

// The CPU used between Start and Stop: this process's, and the wineserver's
// when its pid was given (a Linux process, which GetProcessTimes leaves out).
class CCpuMeter {
  public:
    explicit CCpuMeter(const Options& options) : m_options(options) {}
    bool Start() { return Read(&m_process, &m_wineserverTicks); }
    // The seconds since Start; false when the wineserver could not be read.
    bool Stop(double* pProcess, double* pWineserver) const {
        double process = 0;
        std::uint64_t ticks = 0;
        if (!Read(&process, &ticks))
            return false;
        *pProcess = process - m_process;
        *pWineserver = double(ticks - m_wineserverTicks) / double(m_options.clockTicks);
        return true;
    }
    // "0.123", or "-" when not measured.
    std::string WineserverText(double seconds) const {
        if (!m_options.wineserverPid)
            return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", seconds);
        return text;
    }

  private:
    bool Read(double* pProcess, std::uint64_t* pTicks) const {
        *pProcess = ProcessCpuSeconds();
        *pTicks = 0;
        if (!m_options.wineserverPid)
            return true;
        const std::optional<std::uint64_t> ticks =
            ReadLinuxCpuTicks(std::to_string(*m_options.wineserverPid));
        *pTicks = ticks.value_or(0);
        return ticks.has_value();
    }

    const Options& m_options;
    double m_process = 0;
    std::uint64_t m_wineserverTicks = 0;
};

// A mark for count_allocations.awk, in the debug output Wine traces with
// +debugstr; made without the heap, which the window counts.
void MarkAllocations(const char* what) {
    char line[128];
    std::snprintf(line, sizeof line, "lux5bench-allocations %s\n", what);
    OutputDebugStringA(line);
}

std::string ThreadText(const char* role, DWORD threadId) {
    char text[32];
    std::snprintf(text, sizeof text, "%s=%04lx", role, static_cast<unsigned long>(threadId));
    return text;
}

const char* RegistrationFailure(BareRegistration registration) {
    switch (registration) {
    case BareRegistration::Accepted:
        return nullptr;
    case BareRegistration::Refused:
        return "the server refused the registration";
    case BareRegistration::NotAReply:
        return "the reply was not a server's";
    case BareRegistration::NoReply:
        break;
    }
    return "no server answered the registration";
}

int RunBare(const Options& options) {
    CWinsock winsock;
    if (!winsock.Started())
        return Fail("Winsock did not start");
    CWinsockLink link;
    CBareClient client(link);
    if (!OpenDotted(link, kServerHost, options.port))
        return Fail(std::string("not an IPv4 address: ") + kServerHost);
    if (const char* failure = RegistrationFailure(client.Register(kRegisterWaitMs)))
        return Fail(failure);
    // Made before the windows, so that streaming allocates nothing.
    std::int64_t start = PerfCounterNow();
    double seconds = kWarmUpSeconds;
    BareStream stream;
    stream.keepGoing = [&] { return PerfCounterSeconds(PerfCounterNow() - start) < seconds; };
    // The window starts with the stream flowing, as the filter's does.
    client.Stream(stream);
    if (options.bAllocations)
        MarkAllocations(("begin " + ThreadText("loop", GetCurrentThreadId())).c_str());
    CCpuMeter cpu(options);
    if (!cpu.Start())
        return Fail("cannot read the wineserver's /proc/PID/stat");
    const BareCounts before = client.Counts();
    start = PerfCounterNow();
    seconds = options.seconds;
    client.Stream(stream);
    const double elapsed = PerfCounterSeconds(PerfCounterNow() - start);
    const BareCounts after = client.Counts();
    const BareCounts counts{after.datagrams - before.datagrams, after.bytes - before.bytes,
                            after.resends - before.resends};
    double process = 0, wineserver = 0;
    if (!cpu.Stop(&process, &wineserver))
        return Fail("cannot read the wineserver's /proc/PID/stat");
    if (options.bAllocations)
        MarkAllocations("end");
    std::printf("bare: seconds=%.3f cpu_seconds=%.3f wineserver_cpu_seconds=%s "
                "datagrams_received=%llu bytes_received=%llu resends=%llu\n",
                elapsed, process, cpu.WineserverText(wineserver).c_str(),
                static_cast<unsigned long long>(counts.datagrams),
                static_cast<unsigned long long>(counts.bytes),
                static_cast<unsigned long long>(counts.resends));
    return counts.datagrams > 0 ? 0 : Fail("no datagram came");
}

// Waits, dispatching, until both pins deliver, and a warm-up after: a
// window starts with the stream flowing, as the bare loop's does after its
// registration and warm-up. false when the pins deliver nothing.
bool WaitUntilStreaming(const CSampleCounter& video, const CSampleCounter& audio) {
    for (DWORD waited = 0; video.ThreadId() == 0 || audio.ThreadId() == 0; waited += 10) {
        if (waited >= kFirstSamplesWaitMs)
            return false;
        WaitDispatching(10);
    }
    WaitDispatching(DWORD(kWarmUpSeconds * 1000));
    return true;
}

// Since start, the first sample of either pin; -1 when none came.
double FirstSampleMs(std::int64_t start, const CSampleCounter& video, const CSampleCounter& audio) {
    std::int64_t first = 0;
    for (const std::int64_t time : {video.FirstSampleTime(), audio.FirstSampleTime()})
        if (time != 0 && (first == 0 || time < first))
            first = time;
    return first == 0 ? -1 : PerfCounterSeconds(first - start) * 1000;
}

int RunFilter(const Options& options) {
    CComApartment com;
    if (FAILED(com.Result()))
        return Fail("COM did not start");
    CSampleCounter video, audio;
    // The graph goes before the counters it calls.
    CBenchGraph graph;
    std::wstring failure;
    if (FAILED(graph.Build(options.modulePath, &video, &audio, &failure)))
        return Fail("the graph could not be built: " + std::string(failure.begin(), failure.end()));
    // Run before Load: the pins' first FillBuffer empties their rings.
    if (FAILED(graph.Run()))
        return Fail("the graph could not run");
    const std::wstring address = L"LUX5://127.0.0.1:" + std::to_wstring(options.port);
    const std::int64_t loaded = PerfCounterNow();
    if (graph.Load(address) != S_OK)
        return Fail("the filter refused the address");
    if (!WaitUntilStreaming(video, audio))
        return Fail("the pins delivered no samples");
    if (options.bAllocations) {
        MarkAllocations(("begin " + ThreadText("video", video.ThreadId()) + " " +
                         ThreadText("audio", audio.ThreadId()))
                            .c_str());
        WaitDispatching(DWORD(options.seconds * 1000));
        MarkAllocations("end");
        graph.Stop();
        std::printf("filter: allocation window marked, video_samples=%llu audio_samples=%llu\n",
                    static_cast<unsigned long long>(video.Samples()),
                    static_cast<unsigned long long>(audio.Samples()));
        return 0;
    }
    CCpuMeter cpu(options);
    if (!cpu.Start())
        return Fail("cannot read the wineserver's /proc/PID/stat");
    const std::optional<NetSourceStatistics> before = graph.Statistics();
    const std::int64_t start = PerfCounterNow();
    // One wait for the whole window, as a player's message loop waits: a
    // thread that woke to look would add its own requests to the filter's.
    WaitDispatching(DWORD(options.seconds * 1000));
    const double elapsed = PerfCounterSeconds(PerfCounterNow() - start);
    const std::optional<NetSourceStatistics> after = graph.Statistics();
    double process = 0, wineserver = 0;
    if (!cpu.Stop(&process, &wineserver))
        return Fail("cannot read the wineserver's /proc/PID/stat");
    graph.Stop();
    if (!before || !after)
        return Fail("the filter's statistics could not be read");
    const LONGLONG datagrams = after->llDatagrams - before->llDatagrams;
    std::printf("filter: seconds=%.3f cpu_seconds=%.3f wineserver_cpu_seconds=%s "
                "datagrams_received=%lld bytes_received=%lld video_samples=%llu "
                "audio_samples=%llu sample_bytes=%llu first_sample_ms=%.0f\n",
                elapsed, process, cpu.WineserverText(wineserver).c_str(), datagrams,
                after->llBytes - before->llBytes, static_cast<unsigned long long>(video.Samples()),
                static_cast<unsigned long long>(audio.Samples()),
                static_cast<unsigned long long>(video.Bytes() + audio.Bytes()),
                FirstSampleMs(loaded, video, audio));
    return datagrams > 0 ? 0 : Fail("no datagram came in the window");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return options->bBare ? RunBare(*options) : RunFilter(*options);
}
