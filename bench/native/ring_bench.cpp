// ring_bench: one entry (16 B, 4 KiB, 64 KiB) and one whole video record put
// into and got out of a ring of the filter's size, each beside memcpy of the
// same bytes twice, which is all the copying a put and a get must do. The
// table at the end divides the one by the other, both from this run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/native/bench_rings.h"
#include "queue/shared_ring.h"

namespace {

const std::vector<std::int64_t> kEntrySizes = {16, 4096, 65536};
const std::vector<std::int64_t> kRecordPayloads = {65, 4096, 16384, 65536 - 20};

// The bytes put in and the buffer got into.
struct Buffers {
    explicit Buffers(std::size_t n) : source(n, 0x5A), target(n) {}
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> target;
};

// A video record's four entries: key flag, start, stop (the start again), payload.
struct VideoRecord {
    explicit VideoRecord(std::size_t payload) : bytes(payload) {}
    std::uint32_t key = 1;
    std::int64_t start = 4000000;
    Buffers bytes;
    RingPiece pieces[4] = {};
    std::uint32_t keyOut = 0;
    std::int64_t startOut = 0, stopOut = 0;

    void Aim() {
        pieces[0] = {&key, 4};
        pieces[1] = {&start, 8};
        pieces[2] = {&start, 8};
        pieces[3] = {bytes.source.data(), std::uint32_t(bytes.source.size())};
    }
};

// Stands in for the ring's data area: the copies walk 1 MiB as the ring's do,
// so that both see the same caches. Each copy starts on a cache line: the
// limit is the best a copy does, and a start a few bytes past the source's
// page offset slows large copies down severalfold on some processors.
class CCopyArea {
  public:
    CCopyArea() : m_area(new std::uint8_t[kBenchRingDataSize]) {}
    std::uint8_t* Take(std::size_t n) {
        if (m_offset + n > kBenchRingDataSize)
            m_offset = 0;
        std::uint8_t* at = m_area.get() + m_offset;
        m_offset = (m_offset + n + kLine - 1) / kLine * kLine;
        return at;
    }

  private:
    static constexpr std::size_t kLine = 64;
    std::unique_ptr<std::uint8_t[]> m_area;
    std::size_t m_offset = 0;
};

void CopyTwice(CCopyArea& area, const void* source, void* target, std::size_t n) {
    std::uint8_t* middle = area.Take(n);
    std::memcpy(middle, source, n);
    benchmark::ClobberMemory();
    std::memcpy(target, middle, n);
    benchmark::ClobberMemory();
}

void BM_RingPutGet(benchmark::State& state) {
    BenchRings rings;
    if (!rings.Create()) {
        state.SkipWithError("no ring");
        return;
    }
    const auto n = std::uint32_t(state.range(0));
    Buffers buffers(n);
    for (auto _ : state) {
        if (rings.video.Put(buffers.source.data(), n) != 0 ||
            rings.video.Get(buffers.target.data(), n) != std::int32_t(n)) {
            state.SkipWithError("put or get failed");
            break;
        }
        benchmark::DoNotOptimize(buffers.target.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * n);
}

void BM_MemcpyTwice(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    Buffers buffers(n);
    CCopyArea area;
    for (auto _ : state)
        CopyTwice(area, buffers.source.data(), buffers.target.data(), n);
    state.SetBytesProcessed(state.iterations() * std::int64_t(n));
}

void BM_RingVideoRecord(benchmark::State& state) {
    BenchRings rings;
    if (!rings.Create()) {
        state.SkipWithError("no ring");
        return;
    }
    VideoRecord record(std::size_t(state.range(0)));
    record.Aim();
    const auto capacity = std::uint32_t(record.bytes.target.size());
    for (auto _ : state) {
        if (rings.video.PutRecord(record.pieces, 4) != 0 ||
            rings.video.Get(&record.keyOut, 4) != 4 || rings.video.Get(&record.startOut, 8) != 8 ||
            rings.video.Get(&record.stopOut, 8) != 8 ||
            rings.video.Get(record.bytes.target.data(), capacity) != std::int32_t(capacity)) {
            state.SkipWithError("put or get failed");
            break;
        }
        benchmark::DoNotOptimize(record.bytes.target.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * (20 + capacity));
}

void BM_MemcpyTwiceVideoRecord(benchmark::State& state) {
    VideoRecord record(std::size_t(state.range(0)));
    CCopyArea area;
    const std::size_t n = record.bytes.source.size();
    for (auto _ : state) {
        CopyTwice(area, &record.key, &record.keyOut, 4);
        CopyTwice(area, &record.start, &record.startOut, 8);
        CopyTwice(area, &record.start, &record.stopOut, 8);
        CopyTwice(area, record.bytes.source.data(), record.bytes.target.data(), n);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(20 + n));
}

// The console's usual lines, and each run's time per operation kept by name
// for the table.
class CRatioReporter : public benchmark::ConsoleReporter {
  public:
    CRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                m_nanoseconds[run.benchmark_name()] =
                    run.real_accumulated_time * 1e9 / double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // ring / memcpy-twice for each size both of them ran.
    void PrintRatios(const char* title, const char* ring, const char* copy,
                     const std::vector<std::int64_t>& sizes) const {
        std::printf("\n%s\n%10s %12s %16s %8s\n", title, "bytes", "ring ns", "memcpy x2 ns",
                    "ratio");
        for (std::int64_t size : sizes) {
            const auto r = m_nanoseconds.find(std::string(ring) + "/" + std::to_string(size));
            const auto c = m_nanoseconds.find(std::string(copy) + "/" + std::to_string(size));
            if (r == m_nanoseconds.end() || c == m_nanoseconds.end() || c->second <= 0) {
                std::printf("%10lld %12s %16s %8s\n", static_cast<long long>(size), "-", "-", "-");
                continue;
            }
            std::printf("%10lld %12.1f %16.1f %8.2f\n", static_cast<long long>(size), r->second,
                        c->second, r->second / c->second);
        }
    }

  private:
    std::map<std::string, double> m_nanoseconds;
};

// Each ring case right after its copy case, so that the two of a row run side by side.
void RegisterBenchmarks() {
    for (std::int64_t size : kEntrySizes) {
        benchmark::RegisterBenchmark("memcpy_twice", BM_MemcpyTwice)->Arg(size);
        benchmark::RegisterBenchmark("ring_put_get", BM_RingPutGet)->Arg(size);
    }
    for (std::int64_t payload : kRecordPayloads) {
        benchmark::RegisterBenchmark("memcpy_twice_record", BM_MemcpyTwiceVideoRecord)
            ->Arg(payload);
        benchmark::RegisterBenchmark("ring_video_record", BM_RingVideoRecord)->Arg(payload);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterBenchmarks();
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("one entry: Put + Get against memcpy twice (ratio = ring / memcpy x2)",
                         "ring_put_get", "memcpy_twice", kEntrySizes);
    reporter.PrintRatios("one video record: PutRecord of 4 pieces + 4 Gets against memcpy twice "
                         "of the 4 pieces (bytes = payload; 20 more in the fields)",
                         "ring_video_record", "memcpy_twice_record", kRecordPayloads);
    benchmark::Shutdown();
    return 0;
}
