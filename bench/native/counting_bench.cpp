// counting_bench: what counting costs the receive path, per datagram. The
// same made-up stream of the noisy clip's shape (written into the receive
// buffer as a receive would) goes through
//   assembler   CFrameAssembler::OnDatagram alone: reassembly with the few
//               increments of its own counts, which are part of it now;
//   counted     CCountedReassembly::OnDatagram, as the receiver runs it: the
//               receiver's counts, the reception window and the publication
//               of all counts under the sequence lock after each datagram;
//   +reader     the same while another thread takes a snapshot every
//               millisecond, 500 times as often as the status page;
//   +busy       the same while another thread takes snapshots back to back,
//               the most a reader can disturb the writer (each snapshot
//               pulls the counters' cache lines away from it);
// once with the key gate kept shut (no frame reaches a ring: reassembly and
// counting alone) and once into the two rings, which a reader thread empties.
// Publish and Snapshot alone show the parts. The repetitions of all cases
// are interleaved, so that a machine busy with other work slows them alike;
// the table at the end gives each case's median against "assembler".

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/native/bench_rings.h"
#include "bench/native/made_up_stream.h"
#include "bench/native/ring_drainer.h"
#include "bench/native/snapshot_reader.h"
#include "net/protocol/counted_reassembly.h"

namespace {

enum class Path { Assembler, Counted, CountedWithReader, CountedWithBusyReader };
constexpr Path kPaths[] = {Path::Assembler, Path::Counted, Path::CountedWithReader,
                           Path::CountedWithBusyReader};
constexpr auto kReaderInterval = std::chrono::microseconds(1000);
constexpr int kRepetitions = 10;
enum class Rings { None, Drained };

const char* PathName(Path path) {
    switch (path) {
    case Path::Assembler:
        return "assembler";
    case Path::Counted:
        return "counted";
    case Path::CountedWithReader:
        return "counted+reader";
    default:
        return "counted+busy";
    }
}

// Nanoseconds per datagram of each case, for the table.
std::map<std::string, double> g_nanoseconds;

// Feeds one datagram a step, either way; with the gate kept shut every frame
// ends before a key frame and nothing is put.
class CFeed {
  public:
    CFeed(Path path, BenchRings& rings, bool bKeyGateShut)
        : m_stream(kClipLikeShape), m_bKeyGateShut(bKeyGateShut) {
        if (path == Path::Assembler)
            m_assembler = CFrameAssembler::Create(rings.video, rings.audio, m_counts);
        else
            m_counted = CCountedReassembly::Create(rings.video, rings.audio, m_statistics);
        if (path == Path::CountedWithReader)
            m_reader.emplace(m_statistics, kReaderInterval);
        if (path == Path::CountedWithBusyReader)
            m_reader.emplace(m_statistics);
    }
    bool Made() const { return m_assembler || m_counted; }
    void Step() {
        const int length = m_stream.Next(m_buffer);
        if (m_bKeyGateShut)
            m_buffer[kKeyFlagOffset] = 0;
        if (m_assembler)
            m_assembler->OnDatagram(m_buffer, length);
        else
            m_counted->OnDatagram(m_buffer, length, false);
    }
    const CMadeUpStream& Stream() const { return m_stream; }
    std::uint64_t Torn() const { return m_reader ? m_reader->Torn() : 0; }

  private:
    CMadeUpStream m_stream;
    bool m_bKeyGateShut;
    std::uint8_t m_buffer[kReceiveBufferSize] = {};
    ReceiverCounts m_counts;
    CReceiverStatistics m_statistics;
    std::unique_ptr<CFrameAssembler> m_assembler;
    std::unique_ptr<CCountedReassembly> m_counted;
    std::optional<CSnapshotReader> m_reader; // last: it reads m_statistics
};

void Record(benchmark::State& state, const std::string& name) {
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(name);
}

void BM_Receive(benchmark::State& state, Path path, Rings rings) {
    BenchRings benchRings;
    if (!benchRings.Create()) {
        state.SkipWithError("no rings");
        return;
    }
    std::optional<CRingDrainer> drainer;
    if (rings == Rings::Drained)
        drainer.emplace(benchRings.video, benchRings.audio);
    CFeed feed(path, benchRings, rings == Rings::None);
    if (!feed.Made()) {
        state.SkipWithError("no assembler");
        return;
    }
    for (auto _ : state)
        feed.Step();
    if (feed.Torn() != 0)
        state.SkipWithError("a snapshot was torn");
    Record(state,
           std::string(rings == Rings::None ? "gate shut, " : "into rings, ") + PathName(path));
}

void BM_Publish(benchmark::State& state) {
    CReceiverStatistics statistics;
    ReceiverCounts counts;
    CReceptionWindow window;
    for (auto _ : state) {
        ++counts.datagrams;
        statistics.PublishCounts(counts, window);
    }
    Record(state, "PublishCounts alone");
}

void BM_Snapshot(benchmark::State& state) {
    CReceiverStatistics statistics;
    statistics.PublishServer("a-host-name.example", 9001);
    for (auto _ : state)
        benchmark::DoNotOptimize(statistics.Snapshot());
    Record(state, "Snapshot alone (a reader's call)");
}

// Prints the per-datagram table after the benchmarks' own.
class CTableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            if (run.run_type == Run::RT_Iteration && run.repetitions > 1)
                continue;
            g_nanoseconds[run.report_label] = run.GetAdjustedRealTime();
        }
    }
};

void PrintTable() {
    std::printf("\nper datagram (median of the repetitions):\n");
    std::printf("  %-36s %10s %18s\n", "case", "ns", "against assembler");
    for (const char* rings : {"gate shut, ", "into rings, "}) {
        const std::string base = std::string(rings) + "assembler";
        for (Path path : kPaths) {
            const std::string name = std::string(rings) + PathName(path);
            const auto found = g_nanoseconds.find(name);
            if (found == g_nanoseconds.end())
                continue;
            const double against = found->second / g_nanoseconds[base];
            std::printf("  %-36s %10.1f %+17.1f%%\n", name.c_str(), found->second,
                        (against - 1) * 100);
        }
    }
    for (const char* name : {"PublishCounts alone", "Snapshot alone (a reader's call)"}) {
        const auto found = g_nanoseconds.find(name);
        if (found != g_nanoseconds.end())
            std::printf("  %-36s %10.1f\n", name, found->second);
    }
}

} // namespace

int main(int argc, char** argv) {
    for (Rings rings : {Rings::None, Rings::Drained})
        for (Path path : kPaths) {
            const std::string name = std::string("BM_Receive/") +
                                     (rings == Rings::None ? "gate_shut/" : "rings/") +
                                     PathName(path);
            benchmark::RegisterBenchmark(name.c_str(), BM_Receive, path, rings)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true)
                ->UseRealTime();
        }
    benchmark::RegisterBenchmark("BM_Publish", BM_Publish)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_Snapshot", BM_Snapshot)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    // Interleaved unless the caller's own flags, which come after, say otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    CTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable();
    return 0;
}
