// A ring shared by two processes: this one creates it, another program opens
// it by name, and frame records travel between the two, each way. The other
// program is a second copy of this one and, in the 64-bit build, also the
// 32-bit copy: the two kinds of process must see the same bytes.

#include "queue/shared_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "queue/gathered_gets.h"
#include "tests/support/byte_checks.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kRecords = 500;
constexpr int kHeldRecords = 6; // a take: the first and the five behind it
constexpr const char* kTakeFlag = "--take-records";
constexpr const char* kPutFlag = "--put-records";
constexpr const char* kResetFlag = "--reset";
constexpr const char* kTakeOneFlag = "--take-one-record";

// Audio-like records: start time, stop time, payload, all derived from i.
std::vector<std::uint8_t> Payload(int i) {
    std::vector<std::uint8_t> bytes(std::size_t(1 + (i * 37) % 4000));
    for (std::size_t j = 0; j < bytes.size(); ++j)
        bytes[j] = std::uint8_t(std::size_t(i) + j * 13);
    return bytes;
}

int PutRecords(CSharedRing& ring) {
    for (int i = 0; i < kRecords; ++i) {
        std::int64_t start = i * 200000LL, stop = start + 200000;
        const auto payload = Payload(i);
        const RingPiece record[] = {
            {&start, 8}, {&stop, 8}, {payload.data(), std::uint32_t(payload.size())}};
        if (ring.PutRecord(record, 3) != 0)
            return 20;
    }
    return 0;
}

// 0 when every record arrived byte for byte, in order.
int TakeRecords(CSharedRing& ring) {
    std::vector<std::uint8_t> got(65536);
    for (int i = 0; i < kRecords; ++i) {
        std::int64_t start = 0, stop = 0;
        if (ring.Get(&start, 8) != 8 || ring.Get(&stop, 8) != 8)
            return 12;
        std::int32_t n = ring.Get(got.data(), std::uint32_t(got.size()));
        const auto expected = Payload(i);
        const ::testing::AssertionResult same =
            testing_support::SameBytes(expected.data(), got.data(), expected.size());
        if (start != i * 200000LL || stop != start + 200000 || n != std::int32_t(expected.size()) ||
            !same) {
            std::fprintf(stderr, "record %d differs: times %lld..%lld, %d bytes\n%s\n", i,
                         static_cast<long long>(start), static_cast<long long>(stop), int(n),
                         same.message());
            return 13;
        }
    }
    return ring.Count() == 0 ? 0 : 14;
}

// One record entry by entry, as another reader by the ring's rules takes it:
// 0 when it is record `first`.
int TakeOneRecord(CSharedRing& ring, int first) {
    std::vector<std::uint8_t> got(65536);
    std::int64_t start = 0, stop = 0;
    if (ring.Get(&start, 8) != 8 || ring.Get(&stop, 8) != 8)
        return 16;
    const std::int32_t n = ring.Get(got.data(), std::uint32_t(got.size()));
    return start == first * 200000LL && n == std::int32_t(Payload(first).size()) ? 0 : 17;
}

// The other process: opens the ring, checks that it counts both attachments
// (the creator stays attached until we are done), then takes or puts.
int OtherProcess(const char* flag, const char* name) {
    CSharedRing ring;
    if (ring.Open(name) != 0)
        return 10;
    CNamedMapping view;
    if (!view.Open(name) || static_cast<SharedRingHeader*>(view.View())->lAttachCount != 2)
        return 11;
    if (std::strcmp(flag, kResetFlag) == 0)
        return ring.Reset() == 0 ? 0 : 15;
    if (std::strcmp(flag, kTakeOneFlag) == 0)
        return TakeOneRecord(ring, kHeldRecords);
    return std::strcmp(flag, kTakeFlag) == 0 ? TakeRecords(ring) : PutRecords(ring);
}

// Runs the other side while this process does its own on a thread. Whatever
// the other side did, this side is released: by closing the ring if the other
// failed, or after a grace period if its records never all arrive.
int RunBothSides(const std::string& program, const char* flag, const std::string& name,
                 CSharedRing& ring, int (*thisSide)(CSharedRing&)) {
    std::atomic<int> result{-1};
    std::thread side([&] { result = thisSide(ring); });
    int exitCode = testing_support::RunProgram(program, {flag, name});
    for (int i = 0; exitCode == 0 && result == -1 && i < 500; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ring.Close();
    side.join();
    EXPECT_EQ(0, result) << "this side";
    return exitCode;
}

struct Peer {
    const char* name;
    std::string program;
};

void PrintTo(const Peer& peer, std::ostream* os) {
    *os << peer.program;
}

std::vector<Peer> Peers() {
    std::vector<Peer> peers = {{"ThisKind", testing_support::SelfPath()}};
#ifdef LUX5_RING_PEER_32
    peers.push_back({"From32Bit", LUX5_RING_PEER_32});
#endif
    return peers;
}

class SharedRingProcesses : public testing::TestWithParam<Peer> {};

TEST_P(SharedRingProcesses, RecordsPutHereAreTakenByteIdenticalByTheOther) {
    const std::string name = testing_support::UniqueName("process");
    CSharedRing ring;
    // Small enough that the writer must wait for the other process to take.
    ASSERT_EQ(0, ring.Create(name.c_str(), 64 * 1024));
    EXPECT_EQ(0, RunBothSides(GetParam().program, kTakeFlag, name, ring, PutRecords));
}

TEST_P(SharedRingProcesses, RecordsPutByTheOtherAreTakenByteIdenticalHere) {
    const std::string name = testing_support::UniqueName("process");
    CSharedRing ring;
    ASSERT_EQ(0, ring.Create(name.c_str(), 64 * 1024));
    EXPECT_EQ(0, RunBothSides(GetParam().program, kPutFlag, name, ring, TakeRecords));
}

// A reader on this side that took record 0 and holds records 1 to 5.
class CHoldingReader {
  public:
    explicit CHoldingReader(const std::string& name) {
        EXPECT_EQ(0, m_ring.Create(name.c_str(), 64 * 1024));
        EXPECT_TRUE(m_gets.Allocate());
        for (int i = 0; i < kHeldRecords; ++i)
            Put(i);
        EXPECT_EQ(CGatheredGets::Result::Taken, Read());
        EXPECT_EQ(std::uint32_t(kHeldRecords - 1), m_gets.Held());
    }
    void Put(int i) {
        const std::int64_t start = i * 200000LL, stop = start + 200000;
        const auto payload = Payload(i);
        const RingPiece record[] = {
            {&start, 8}, {&stop, 8}, {payload.data(), std::uint32_t(payload.size())}};
        ASSERT_EQ(0, m_ring.PutRecord(record, 3));
    }
    CGatheredGets::Result Read() {
        return m_gets.Read(m_record, m_payload.data(), kMostPayload, nullptr);
    }
    // Whether the next record is record i, whole.
    bool ReadsRecord(int i) {
        const auto expected = Payload(i);
        return Read() == CGatheredGets::Result::Taken && m_record.llStart == i * 200000LL &&
               m_record.lPayload == std::int32_t(expected.size()) &&
               std::memcmp(expected.data(), m_payload.data(), expected.size()) == 0;
    }
    CSharedRing& Ring() { return m_ring; }

  private:
    CSharedRing m_ring;
    CGatheredGets m_gets{m_ring, RecordForm::TimedFrame};
    FrameRecord m_record;
    std::vector<std::uint8_t> m_payload = std::vector<std::uint8_t>(kMostPayload);
};

// Records this side's reader took and holds are gone once the other process
// resets the ring: only what is put afterwards comes out.
TEST_P(SharedRingProcesses, AResetByTheOtherDropsTheRecordsAReaderHolds) {
    const std::string name = testing_support::UniqueName("process");
    CHoldingReader reader(name);
    ASSERT_EQ(0, testing_support::RunProgram(GetParam().program, {kResetFlag, name}));
    EXPECT_EQ(CGatheredGets::Result::Waiting, reader.Read());
    reader.Put(77);
    EXPECT_TRUE(reader.ReadsRecord(77));
}

// The other process takes the record queued behind what this side's reader
// holds, which moves the get side on: what is held was taken already and
// still comes out, whole and in order, then the record after.
TEST_P(SharedRingProcesses, AGetByTheOtherLeavesTheRecordsAReaderHolds) {
    const std::string name = testing_support::UniqueName("process");
    CHoldingReader reader(name);
    reader.Put(kHeldRecords);
    reader.Put(kHeldRecords + 1);
    ASSERT_EQ(0, testing_support::RunProgram(GetParam().program, {kTakeOneFlag, name}));
    for (int i = 1; i < kHeldRecords; ++i)
        EXPECT_TRUE(reader.ReadsRecord(i)) << "held record " << i;
    EXPECT_TRUE(reader.ReadsRecord(kHeldRecords + 1));
    EXPECT_EQ(0, reader.Ring().Count());
}

INSTANTIATE_TEST_SUITE_P(Peers, SharedRingProcesses, testing::ValuesIn(Peers()),
                         [](const testing::TestParamInfo<Peer>& test) { return test.param.name; });

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 &&
        (std::strcmp(argv[1], kTakeFlag) == 0 || std::strcmp(argv[1], kPutFlag) == 0 ||
         std::strcmp(argv[1], kResetFlag) == 0 || std::strcmp(argv[1], kTakeOneFlag) == 0))
        return OtherProcess(argv[1], argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
