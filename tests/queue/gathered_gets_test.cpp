// Records taken several under one hold of the get semaphore and handed out
// one by one: every whole record queued goes at once, up to the bounds, in
// order; what is held is dropped when anyone empties the ring, also when the
// take left the get side where an emptying leaves it.

#include "queue/gathered_gets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/queue/ring_test_support.h"
#include "tests/support/byte_checks.h"
#include "tests/support/test_support.h"

using namespace ring_testing;
using testing_support::UniqueName;
using Result = CGatheredGets::Result;

namespace {

constexpr std::uint32_t kDataSize = 1 << 20;

class GatheredGetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_video.Allocate());
        Attach(kDataSize);
    }
    void Attach(std::uint32_t dataSize) {
        m_name = UniqueName("gets");
        ASSERT_EQ(0, m_ring.Create(m_name.c_str(), dataSize));
        ASSERT_EQ(0, m_other.Open(m_name.c_str()));
    }
    // Video record i: key flag i, start time i * 400000 twice, payload of n bytes.
    void PutVideo(std::uint32_t i, std::uint32_t n) {
        const std::int64_t start = std::int64_t(i) * 400000;
        const auto payload = Pattern(n, i);
        const RingPiece pieces[] = {{&i, 4}, {&start, 8}, {&start, 8}, {payload.data(), n}};
        ASSERT_EQ(0, m_ring.PutRecord(pieces, 4));
    }
    Result Read(CGatheredGets& gets) {
        m_payload.assign(kMostPayload + 100, 0xEE);
        return gets.Read(m_record, m_payload.data(), std::uint32_t(m_payload.size()),
                         m_watchdog.GiveUp());
    }
    Result Read() { return Read(m_video); }
    void ExpectRecord(std::uint32_t i, std::uint32_t n) {
        EXPECT_EQ(i, m_record.dwKeyFlag);
        EXPECT_EQ(std::int64_t(i) * 400000, m_record.llStart);
        EXPECT_EQ(m_record.llStart, m_record.llStop);
        ASSERT_EQ(std::int32_t(n), m_record.lPayload);
        EXPECT_BYTES(Pattern(n, i).data(), m_payload.data(), n);
        EXPECT_EQ(0xEE, m_payload[n]) << "copied past the payload";
    }

    std::string m_name;
    CSharedRing m_ring, m_other; // the other: a second attachment, as another process has
    CWatchdog m_watchdog{m_ring};
    CGatheredGets m_video{m_ring, RecordForm::KeyedFrame};
    FrameRecord m_record;
    std::vector<std::uint8_t> m_payload;
};

// One take empties the ring of whole records; the rest of a record put entry
// by entry stays, and comes whole once it is complete.
TEST_F(GatheredGetsTest, OneTakeHoldsEveryWholeRecordQueuedAndHandsThemOutInOrder) {
    for (std::uint32_t i = 0; i < 10; ++i)
        PutVideo(i, 100 + i * 50);
    const std::uint32_t flag = 10;
    ASSERT_EQ(0, m_ring.Put(&flag, 4));
    ASSERT_EQ(Result::Taken, Read());
    ExpectRecord(0, 100);
    EXPECT_EQ(1, m_ring.Count()) << "every whole record taken at once";
    EXPECT_EQ(9u, m_video.Held());
    for (std::uint32_t i = 1; i < 10; ++i) {
        ASSERT_EQ(Result::Taken, Read());
        ExpectRecord(i, 100 + i * 50);
    }
    EXPECT_EQ(Result::Waiting, Read());
}

// Records behind the first are held up to kMostHeld of them and up to
// kHeldBytes of payload; what is beyond stays queued for the next take.
TEST_F(GatheredGetsTest, ATakeIsBoundedInRecordsAndInBytes) {
    struct Case {
        const char* name;
        std::uint32_t records, payload, held;
    };
    const Case cases[] = {
        {"count", kMostRecordsATake + 10, 10, CGatheredGets::kMostHeld},
        {"bytes", 8, kMostPayload, CGatheredGets::kHeldBytes / kMostPayload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t i = 0; i < c.records; ++i)
            PutVideo(i, c.payload);
        ASSERT_EQ(Result::Taken, Read());
        EXPECT_EQ(c.held, m_video.Held());
        EXPECT_EQ(std::int32_t(4 * (c.records - 1 - c.held)), m_ring.Count());
        for (std::uint32_t i = 1; i < c.records; ++i) {
            ASSERT_EQ(Result::Taken, Read());
            ExpectRecord(i, c.payload);
        }
        EXPECT_EQ(Result::Waiting, Read());
    }
}

// A Reset or a Repair through another attachment, this reader's own Reset,
// or a stop: nothing held comes out afterwards, only what is put since.
TEST_F(GatheredGetsTest, WhatIsHeldGoesWhenAnyoneEmptiesTheRingOrTheStreamStops) {
    const std::function<void()> emptyings[] = {
        [this] { EXPECT_EQ(0, m_other.Reset()); },
        [this] {
            CRawView view(m_name.c_str());
            view.Header().dwPutIndex = kRingSlots + 5;
            EXPECT_EQ(1, m_other.Repair());
        },
        [this] { EXPECT_EQ(0, m_video.Reset(m_watchdog.GiveUp())); },
        [this] { m_video.Drop(); },
    };
    const char* names[] = {"other's Reset", "other's Repair", "own Reset", "stop"};
    for (std::size_t e = 0; e < std::size(emptyings); ++e) {
        SCOPED_TRACE(names[e]);
        for (std::uint32_t i = 0; i < 5; ++i)
            PutVideo(i, 300);
        ASSERT_EQ(Result::Taken, Read());
        ASSERT_EQ(4u, m_video.Held());
        emptyings[e]();
        EXPECT_EQ(Result::Waiting, Read());
        PutVideo(77, 200);
        ASSERT_EQ(Result::Taken, Read());
        ExpectRecord(77, 200);
        EXPECT_EQ(0u, m_video.Held());
    }
}

// A take that would end at slot 0 and read position 0 (both wrapping at
// once), where a Reset leaves the get side, stops one record short: what
// it holds must be told apart from a Reset that comes later.
TEST_F(GatheredGetsTest, ATakeNeverHoldsRecordsWhereAResetLeavesTheGetSide) {
    constexpr std::uint32_t kSize = 4096, kLead = 96, kFirst = 1000;
    m_ring.Close();
    m_other.Close();
    Attach(kSize);
    // The get side at slot kRingSlots - 8, read position kLead.
    for (std::uint32_t i = 0; i + 1 < kRingSlots - 8; ++i)
        ASSERT_EQ(0, m_ring.Put(nullptr, 0));
    const auto lead = Pattern(kLead, 0);
    ASSERT_EQ(0, m_ring.Put(lead.data(), kLead));
    for (std::uint32_t i = 0; i < kRingSlots - 8; ++i)
        ASSERT_EQ(0, m_ring.Skip(m_watchdog.GiveUp()));
    // Two records that end exactly at the end of the data area and of the table.
    PutVideo(1, kFirst);
    PutVideo(2, kSize - kLead - 40 - kFirst);
    CRawView view(m_name.c_str());
    const SharedRingHeader& header = view.Header();
    ASSERT_EQ(0u, header.dwPutIndex);
    ASSERT_EQ(0u, header.dwWritePos);
    ASSERT_EQ(Result::Taken, Read());
    ExpectRecord(1, kFirst);
    EXPECT_EQ(0u, m_video.Held());
    EXPECT_EQ(4, m_ring.Count()) << "the second record stays queued";
    EXPECT_EQ(0, m_other.Reset());
    EXPECT_EQ(Result::Waiting, Read());
}

} // namespace
