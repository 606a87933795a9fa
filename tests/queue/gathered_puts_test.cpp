// Several records under one put hold, and the records gathered for it:
// every record goes in whole and in order, each visible on its own, and
// what is gathered goes in before the ring would have to wait for room.

#include "queue/gathered_puts.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/queue/ring_test_support.h"
#include "tests/support/test_support.h"

using namespace ring_testing;
using testing_support::UniqueName;

namespace {

constexpr std::uint32_t kSmall = 1000;

class GatheredPutsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_name = UniqueName("gather");
        ASSERT_EQ(0, m_ring.Create(m_name.c_str(), kSmall));
        ASSERT_EQ(0, m_reader.Open(m_name.c_str()));
    }
    // The next entry through another attachment, which must be queued.
    std::vector<std::uint8_t> Take() {
        std::vector<std::uint8_t> out(kSmall);
        const std::int32_t n = m_reader.Get(out.data(), kSmall, m_watchdog.GiveUp());
        EXPECT_GE(n, 0);
        out.resize(n < 0 ? 0 : std::size_t(n));
        return out;
    }

    std::string m_name;
    CSharedRing m_ring, m_reader;
    CWatchdog m_watchdog{m_ring};
};

RingPiece PieceOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.data(), std::uint32_t(bytes.size())};
}

// A record that cannot go in says so and does not stop the ones after it.
TEST_F(GatheredPutsTest, RecordsGoInWholeAndInOrderEachWithItsOwnResult) {
    const auto a = Pattern(4, 1), b = Pattern(200, 2), huge = Pattern(kSmall, 3), c = Pattern(8, 4);
    const RingPiece first[] = {PieceOf(a), PieceOf(b)};
    const RingPiece tooLarge[] = {PieceOf(huge)};
    const RingPiece last[] = {PieceOf(c)};
    const RingRecord records[] = {{first, 2}, {tooLarge, 1}, {last, 1}};
    std::int32_t results[3] = {7, 7, 7};
    EXPECT_EQ(-1, m_ring.PutRecords(records, 3, results));
    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(kRingTooLarge, results[1]);
    EXPECT_EQ(0, results[2]);
    ASSERT_EQ(3, m_ring.Count());
    EXPECT_EQ(a, Take());
    EXPECT_EQ(b, Take());
    EXPECT_EQ(c, Take());
}

// The put hold is let go of while a record waits for room, and the records
// before it are already there to take: a reader makes the room.
TEST_F(GatheredPutsTest, ARecordWaitingForRoomLeavesTheOnesBeforeItToTheReader) {
    const auto a = Pattern(600, 1), b = Pattern(600, 2);
    const RingPiece pa[] = {PieceOf(a)}, pb[] = {PieceOf(b)};
    const RingRecord records[] = {{pa, 1}, {pb, 1}};
    std::int32_t results[2] = {7, 7};
    CBackground put(m_ring, [&](auto) { return m_ring.PutRecords(records, 2, results); });
    ASSERT_TRUE(put.StillWaiting());
    EXPECT_EQ(a, Take());
    ASSERT_TRUE(put.Finishes());
    EXPECT_EQ(0, put.Result());
    EXPECT_EQ(0, results[1]);
    EXPECT_EQ(b, Take());
}

TEST_F(GatheredPutsTest, RecordsWaitUntilFlushed) {
    CGatheredPuts gathered(m_ring);
    ASSERT_TRUE(gathered.Allocate());
    const auto key = Pattern(4, 9);
    const auto p1 = Pattern(200, 1), p2 = Pattern(200, 2);
    const RingPiece r1[] = {PieceOf(key), PieceOf(p1)};
    const RingPiece r2[] = {PieceOf(key), PieceOf(p2)};

    EXPECT_EQ(0u, gathered.Add(r1, 2).written);
    EXPECT_EQ(0u, gathered.Add(r2, 2).written);
    EXPECT_EQ(0, m_ring.Count()) << "gathered records are not in the ring yet";
    const CGatheredPuts::Outcome flushed = gathered.Flush();
    EXPECT_EQ(2u, flushed.written);
    EXPECT_EQ(0u, flushed.tooLarge);
    EXPECT_TRUE(gathered.Empty());
    EXPECT_EQ(4, m_ring.Count());

    const std::vector<std::vector<std::uint8_t>> expected = {key, p1, key, p2};
    for (const auto& entry : expected)
        EXPECT_EQ(entry, Take());
}

// What is gathered goes in first when the next record would not fit the
// ring beside it; a record the ring has no room for even alone is put at
// once, waiting for room: the caller stops at it, nothing gathered behind it.
TEST_F(GatheredPutsTest, ARecordWithoutRoomInTheRingPutsWhatWasGatheredAndWaitsForRoom) {
    CGatheredPuts gathered(m_ring);
    ASSERT_TRUE(gathered.Allocate());
    const auto p1 = Pattern(300, 1), p2 = Pattern(300, 2), p3 = Pattern(500, 3);
    const RingPiece r1[] = {PieceOf(p1)}, r2[] = {PieceOf(p2)}, r3[] = {PieceOf(p3)};
    gathered.Add(r1, 1);
    gathered.Add(r2, 1);
    CBackground add(m_ring, [&](auto) { return std::int32_t(gathered.Add(r3, 1).written); });
    ASSERT_TRUE(add.StillWaiting());
    EXPECT_EQ(2, m_ring.Count());
    EXPECT_EQ(p1, Take());
    ASSERT_TRUE(add.Finishes());
    EXPECT_EQ(3, add.Result());
    EXPECT_TRUE(gathered.Empty());
    EXPECT_EQ(p2, Take());
    EXPECT_EQ(p3, Take());
}

TEST_F(GatheredPutsTest, ARecordTheRingCanNeverHoldCountsAsTooLarge) {
    CGatheredPuts gathered(m_ring);
    ASSERT_TRUE(gathered.Allocate());
    const auto huge = Pattern(kSmall, 1), small = Pattern(10, 2);
    const RingPiece r1[] = {PieceOf(small)}, r2[] = {PieceOf(huge)};
    EXPECT_EQ(0u, gathered.Add(r1, 1).written);
    const CGatheredPuts::Outcome tooLarge = gathered.Add(r2, 1);
    EXPECT_EQ(1u, tooLarge.written) << "the record before it";
    EXPECT_EQ(1u, tooLarge.tooLarge);
    EXPECT_TRUE(gathered.Empty());
    EXPECT_EQ(small, Take());
    EXPECT_EQ(0, m_ring.Count());
}

} // namespace
