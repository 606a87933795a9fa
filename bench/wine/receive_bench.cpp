// receive_bench: one phase of the receive benchmark against the reference
// server on 127.0.0.1. --bare: a client doing only the receiver's wire
// exchange; --filter: the filter in a graph, from Load for the given seconds.
// Each phase prints one line of what it measured; the server counts what it
// sent, and the script puts the two together. A phase runs in a process of
// its own: the filter's receiver is once per process.

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "bench/wine/bare_client.h"
#include "bench/wine/bench_args.h"
#include "bench/wine/bench_graph.h"
#include "framework/com_apartment.h"
#include "bench/wine/cpu_time.h"
#include "bench/wine/message_wait.h"
#include "bench/wine/perf_counter.h"
#include "bench/wine/sample_counter.h"

namespace {

constexpr char kServerHost[] = "127.0.0.1";
constexpr std::int64_t kMaxSeconds = 3600;
constexpr DWORD kWatchSliceMs = 10;

const char kUsage[] = "usage: receive_bench --bare PORT SECONDS\n"
                      "       receive_bench --filter PORT SECONDS [MODULE]\n"
                      "  the server is on 127.0.0.1:PORT; MODULE is the filter's DLL\n"
                      "  (luX5NetSource.ax beside this program by default)\n";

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

int RunBare(std::uint16_t port, double seconds) {
    CWinsock winsock;
    if (!winsock.Started())
        return Fail("Winsock did not start");
    CBareClient client;
    std::string failure;
    if (!client.Open(kServerHost, port, &failure) || !client.Register(&failure))
        return Fail(failure);
    const double cpuBefore = ProcessCpuSeconds();
    const std::int64_t start = PerfCounterNow();
    const BareCounts counts = client.Stream(seconds);
    const double elapsed = PerfCounterSeconds(PerfCounterNow() - start);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    std::printf("bare: seconds=%.3f cpu_seconds=%.3f datagrams_received=%llu "
                "bytes_received=%llu resends=%llu\n",
                elapsed, cpu, static_cast<unsigned long long>(counts.datagrams),
                static_cast<unsigned long long>(counts.bytes),
                static_cast<unsigned long long>(counts.resends));
    return counts.datagrams > 0 ? 0 : Fail("no datagram came");
}

int RunFilter(std::uint16_t port, double seconds, const std::wstring& modulePath) {
    CComApartment com;
    if (FAILED(com.Result()))
        return Fail("COM did not start");
    CSampleCounter video, audio;
    // The graph goes before the counters it calls.
    CBenchGraph graph;
    std::wstring failure;
    if (FAILED(graph.Build(modulePath, &video, &audio, &failure)))
        return Fail("the graph could not be built: " + std::string(failure.begin(), failure.end()));
    // Run before Load: the pins' first FillBuffer empties their rings.
    if (FAILED(graph.Run()))
        return Fail("the graph could not run");
    const std::wstring address = L"LUX5://127.0.0.1:" + std::to_wstring(port);
    const double cpuBefore = ProcessCpuSeconds();
    const std::int64_t start = PerfCounterNow();
    if (graph.Load(address) != S_OK)
        return Fail("the filter refused the address");
    double firstSample = -1;
    double elapsed = 0;
    while ((elapsed = PerfCounterSeconds(PerfCounterNow() - start)) < seconds) {
        WaitDispatching(kWatchSliceMs);
        if (firstSample < 0 && video.Samples() + audio.Samples() > 0)
            firstSample = elapsed;
    }
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    graph.Stop();
    std::printf("filter: seconds=%.3f cpu_seconds=%.3f video_samples=%llu audio_samples=%llu "
                "sample_bytes=%llu first_sample_ms=%.0f\n",
                elapsed, cpu, static_cast<unsigned long long>(video.Samples()),
                static_cast<unsigned long long>(audio.Samples()),
                static_cast<unsigned long long>(video.Bytes() + audio.Bytes()), firstSample * 1000);
    return video.Samples() > 0 ? 0 : Fail("no video sample came");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const bool bBare = argc == 4 && std::wcscmp(argv[1], L"--bare") == 0;
    const bool bFilter = (argc == 4 || argc == 5) && std::wcscmp(argv[1], L"--filter") == 0;
    const std::optional<std::int64_t> port =
        argc >= 4 ? ParseBoundedInteger(argv[2], 1, 65535) : std::nullopt;
    const std::optional<std::int64_t> seconds =
        argc >= 4 ? ParseBoundedInteger(argv[3], 1, kMaxSeconds) : std::nullopt;
    if (!(bBare || bFilter) || !port || !seconds) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (bBare)
        return RunBare(std::uint16_t(*port), double(*seconds));
    return RunFilter(std::uint16_t(*port), double(*seconds),
                     argc == 5 ? std::wstring(argv[4]) : DefaultFilterPath());
}
