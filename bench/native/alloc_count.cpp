// alloc_count: allocations per datagram once the receiver's core runs. A
// made-up stream of the noisy clip's shape goes through reassembly as the
// receiver runs it (CCountedReassembly: counted, reassembled, the counts
// published) into the two rings while a reader thread empties them, and a
// thread of the page's kind takes snapshots of the counts; then the same frames go
// into the rings by PutRecord alone. Every operator new and malloc call is
// counted, by the thread's part in it. The design allocates nothing after
// creation, so every steady-state figure should be 0.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/native/allocation_counter.h"
#include "bench/native/bench_rings.h"
#include "bench/native/made_up_stream.h"
#include "bench/native/ring_drainer.h"
#include "bench/native/snapshot_reader.h"
#include "net/protocol/counted_reassembly.h"

namespace {

using allocation_counter::Role;
using allocation_counter::Via;

constexpr std::uint64_t kDatagrams = 100000;
constexpr std::uint64_t kWarmUpDatagrams = 2000;
constexpr auto kDrainTimeout = std::chrono::seconds(30);

struct Delivered {
    std::uint64_t video = 0, audio = 0;
};

void FeedAssembler(CCountedReassembly& reassembly, CMadeUpStream& stream, std::uint8_t* buffer,
                   std::uint64_t datagrams) {
    for (std::uint64_t i = 0; i < datagrams; ++i)
        reassembly.OnDatagram(buffer, stream.Next(buffer), false);
    reassembly.Flush(); // what was gathered goes in, as the receiver's timed-out receive does
}

// The records the assembler would put for the same datagrams, put straight in.
void PutRecords(BenchRings& rings, CMadeUpStream& stream, std::uint8_t* buffer,
                const std::uint8_t* payload, std::uint64_t datagrams) {
    for (std::uint64_t i = 0; i < datagrams; ++i) {
        stream.Next(buffer);
        if (!stream.EndedFrame())
            continue;
        const std::uint8_t* start = buffer + kStartTimeOffset;
        const auto cb = std::uint32_t(stream.FrameBytes());
        if (stream.Video()) {
            const std::uint8_t key[4] = {std::uint8_t(stream.Key() ? 1 : 0), 0, 0, 0};
            const RingPiece record[] = {{key, 4}, {start, 8}, {start, 8}, {payload, cb}};
            rings.video.PutRecord(record, 4);
        } else {
            const RingPiece record[] = {{start, 8}, {buffer + kStopTimeOffset, 8}, {payload, cb}};
            rings.audio.PutRecord(record, 3);
        }
    }
}

void PrintRow(const char* part, Role role, std::uint64_t datagrams) {
    const auto created = allocation_counter::Read(role, Via::New);
    const auto malloced = allocation_counter::Read(role, Via::Malloc);
    const std::uint64_t calls = created.calls + malloced.calls;
    const std::uint64_t bytes = created.bytes + malloced.bytes;
    std::printf("  %-41s %8llu %10llu %8llu %10llu %10.4f %10.2f\n", part,
                static_cast<unsigned long long>(created.calls),
                static_cast<unsigned long long>(created.bytes),
                static_cast<unsigned long long>(malloced.calls),
                static_cast<unsigned long long>(malloced.bytes), double(calls) / double(datagrams),
                double(bytes) / double(datagrams));
}

void PrintHeading() {
    std::printf("  %-41s %8s %10s %8s %10s %10s %10s\n", "part", "new", "new B", "malloc",
                "malloc B", "allocs/dg", "bytes/dg");
}

bool Drained(const CRingDrainer& drainer, const CMadeUpStream& stream) {
    if (drainer.WaitFor(stream.VideoFrames(), stream.AudioFrames(), kDrainTimeout) &&
        drainer.Failures() == 0)
        return true;
    std::fprintf(stderr, "the reader got %llu video and %llu audio records of %llu and %llu\n",
                 static_cast<unsigned long long>(drainer.VideoRecords()),
                 static_cast<unsigned long long>(drainer.AudioRecords()),
                 static_cast<unsigned long long>(stream.VideoFrames()),
                 static_cast<unsigned long long>(stream.AudioFrames()));
    return false;
}

// Through the assembler: creation, a warm-up, then the counted datagrams.
bool MeasureReassembly() {
    allocation_counter::ResetAll();
    BenchRings rings;
    if (!rings.Create())
        return false;
    CReceiverStatistics statistics;
    std::unique_ptr<CCountedReassembly> assembler =
        CCountedReassembly::Create(rings.video, rings.audio, statistics);
    if (!assembler)
        return false;
    CRingDrainer drainer(rings.video, rings.audio,
                         [] { allocation_counter::SetThreadRole(Role::RingGet); });
    CSnapshotReader reader(statistics, {},
                           [] { allocation_counter::SetThreadRole(Role::Snapshot); });
    CMadeUpStream stream(kClipLikeShape);
    std::uint8_t buffer[kReceiveBufferSize];
    const auto creationNew = allocation_counter::Read(Role::Other, Via::New);
    const auto creationMalloc = allocation_counter::Read(Role::Other, Via::Malloc);
    std::printf("creation (rings, assembler, reader threads), to show the counting works: "
                "%llu via new (%llu B), %llu via malloc (%llu B)\n",
                static_cast<unsigned long long>(creationNew.calls),
                static_cast<unsigned long long>(creationNew.bytes),
                static_cast<unsigned long long>(creationMalloc.calls),
                static_cast<unsigned long long>(creationMalloc.bytes));

    FeedAssembler(*assembler, stream, buffer, kWarmUpDatagrams);
    if (!Drained(drainer, stream))
        return false;
    allocation_counter::ResetAll();
    allocation_counter::SetThreadRole(Role::Reassembly);
    const std::uint64_t videoBefore = stream.VideoFrames(), audioBefore = stream.AudioFrames();
    const std::uint64_t bytesBefore = stream.PayloadBytes();
    FeedAssembler(*assembler, stream, buffer, kDatagrams);
    allocation_counter::SetThreadRole(Role::Other);
    if (!Drained(drainer, stream))
        return false;
    std::printf("steady state: %llu datagrams (%llu video + %llu audio frames, %.1f MB of "
                "payload) after %llu of warm-up\n",
                static_cast<unsigned long long>(kDatagrams),
                static_cast<unsigned long long>(stream.VideoFrames() - videoBefore),
                static_cast<unsigned long long>(stream.AudioFrames() - audioBefore),
                double(stream.PayloadBytes() - bytesBefore) / 1e6,
                static_cast<unsigned long long>(kWarmUpDatagrams));
    PrintHeading();
    PrintRow("reassembly (counted OnDatagram, its puts)", Role::Reassembly, kDatagrams);
    PrintRow("ring get (reader thread)", Role::RingGet, kDatagrams);
    PrintRow("snapshots of the counts (reader thread)", Role::Snapshot, kDatagrams);
    std::printf("  (%llu snapshots taken meanwhile)\n",
                static_cast<unsigned long long>(reader.Snapshots()));
    PrintRow("anything else in the process", Role::Other, kDatagrams);
    return true;
}

// The same frames put by PutRecord alone, so the ring's own part shows apart.
bool MeasureRingPut() {
    BenchRings rings;
    if (!rings.Create())
        return false;
    CRingDrainer drainer(rings.video, rings.audio,
                         [] { allocation_counter::SetThreadRole(Role::RingGet); });
    CMadeUpStream stream(kClipLikeShape);
    std::uint8_t buffer[kReceiveBufferSize];
    std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[CFrameAssembler::kFrameBufferSize]());
    PutRecords(rings, stream, buffer, payload.get(), kWarmUpDatagrams);
    if (!Drained(drainer, stream))
        return false;
    allocation_counter::ResetAll();
    allocation_counter::SetThreadRole(Role::RingPut);
    PutRecords(rings, stream, buffer, payload.get(), kDatagrams);
    allocation_counter::SetThreadRole(Role::Other);
    if (!Drained(drainer, stream))
        return false;
    std::printf("\nthe same %llu datagrams' frames put straight into the rings\n",
                static_cast<unsigned long long>(kDatagrams));
    PrintHeading();
    PrintRow("ring put (PutRecord alone)", Role::RingPut, kDatagrams);
    PrintRow("ring get (reader thread)", Role::RingGet, kDatagrams);
    PrintRow("anything else in the process", Role::Other, kDatagrams);
    return true;
}

} // namespace

int main() {
    std::printf("alloc_count: operator new and malloc calls, per datagram (dg)\n\n");
    if (!MeasureReassembly() || !MeasureRingPut())
        return 1;
    return 0;
}
