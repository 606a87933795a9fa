// A ring shared by two processes: this one creates it and puts frame records,
// a second copy of this program opens it by name and takes them out.

#include "queue/shared_ring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace {

constexpr int kRecords = 500;
constexpr const char* kChildFlag = "--take-records";

// Audio-like records: start time, stop time, payload, all derived from i.
std::vector<std::uint8_t> Payload(int i) {
    std::vector<std::uint8_t> bytes(1 + (i * 37) % 4000);
    for (std::size_t j = 0; j < bytes.size(); ++j)
        bytes[j] = std::uint8_t(i + j * 13);
    return bytes;
}

// The other process: exit code 0 when every record arrived byte for byte and
// the ring counted both attachments.
int TakeRecords(const char* name) {
    CSharedRing ring;
    if (ring.Open(name) != 0)
        return 10;
    // The creator stays attached until we are done.
    CNamedMapping view;
    if (!view.Open(name) || static_cast<SharedRingHeader*>(view.View())->lAttachCount != 2)
        return 11;
    std::vector<std::uint8_t> got(65536);
    for (int i = 0; i < kRecords; ++i) {
        std::int64_t start = 0, stop = 0;
        if (ring.Get(&start, 8) != 8 || ring.Get(&stop, 8) != 8)
            return 12;
        std::int32_t n = ring.Get(got.data(), std::uint32_t(got.size()));
        const auto expected = Payload(i);
        if (start != i * 200000LL || stop != start + 200000 || n != std::int32_t(expected.size()) ||
            std::memcmp(got.data(), expected.data(), expected.size()) != 0) {
            std::fprintf(stderr, "record %d differs\n", i);
            return 13;
        }
    }
    return ring.Count() == 0 ? 0 : 14;
}

TEST(SharedRingProcesses, RecordsPutHereAreTakenByteIdenticalByAnotherProcess) {
    const std::string name = testing_support::UniqueName("process");
    CSharedRing ring;
    // Small enough that the writer must wait for the other process to take.
    ASSERT_EQ(0, ring.Create(name.c_str(), 64 * 1024));
    std::thread writer([&] {
        for (int i = 0; i < kRecords; ++i) {
            std::int64_t start = i * 200000LL, stop = start + 200000;
            const auto payload = Payload(i);
            const RingPiece record[] = {
                {&start, 8}, {&stop, 8}, {payload.data(), std::uint32_t(payload.size())}};
            if (ring.PutRecord(record, 3) != 0)
                return;
        }
    });
    int exitCode = testing_support::RunSelf({kChildFlag, name});
    ring.Close(); // releases the writer if the other side gave up early
    writer.join();
    EXPECT_EQ(0, exitCode);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0)
        return TakeRecords(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
