// Frame records taken out of a ring: whole, waited for while entries are
// missing, and whatever makes no sense in the header or in the entries'
// lengths is damage: the ring is rebuilt and says so, it never just fails.
// The rest of a record that a reset cut is passed over.

#include "queue/frame_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/queue/ring_test_support.h"
#include "tests/support/byte_checks.h"
#include "tests/support/test_support.h"

using namespace ring_testing;
using testing_support::UniqueName;
using Result = CRecordReader::Result;

namespace {

constexpr std::uint32_t kDataSize = 1 << 20;

// Entries of a record as a writer puts them; sizes other than the record's
// make records of another form.
struct Entries {
    std::vector<std::vector<std::uint8_t>> entries;
};

// Record i of its stream: a key flag (video) of i, start time i * 400000,
// the stop time repeated, and a payload of n bytes derived from i.
Entries VideoRecord(std::uint32_t i, std::uint32_t n) {
    const std::int64_t start = std::int64_t(i) * 400000;
    Entries e;
    e.entries.push_back(std::vector<std::uint8_t>(4));
    std::memcpy(e.entries.back().data(), &i, 4);
    for (int t = 0; t < 2; ++t) {
        e.entries.push_back(std::vector<std::uint8_t>(8));
        std::memcpy(e.entries.back().data(), &start, 8);
    }
    e.entries.push_back(Pattern(n, i));
    return e;
}

Entries AudioRecord(std::uint32_t i, std::uint32_t n) {
    Entries e = VideoRecord(i, n);
    e.entries.erase(e.entries.begin());
    return e;
}

class FrameRecordTest : public ::testing::Test {
  public:
    CSharedRing& Ring() { return m_ring; }
    // All entries as one unit, as our writer does.
    void PutWhole(const Entries& e) {
        std::vector<RingPiece> pieces;
        for (const auto& entry : e.entries)
            pieces.push_back({entry.data(), std::uint32_t(entry.size())});
        ASSERT_EQ(0, m_ring.PutRecord(pieces.data(), std::uint32_t(pieces.size())));
    }
    // Entries one by one, from the first-th, as a writer of another process may.
    void PutEach(const Entries& e, std::size_t first = 0) {
        for (std::size_t i = first; i < e.entries.size(); ++i)
            ASSERT_EQ(0, m_ring.Put(e.entries[i].data(), std::uint32_t(e.entries[i].size())));
    }

  protected:
    void SetUp() override {
        m_name = UniqueName("records");
        ASSERT_EQ(0, m_ring.Create(m_name.c_str(), kDataSize));
        m_view = std::make_unique<CRawView>(m_name.c_str());
        ASSERT_TRUE(m_view->Valid());
    }

    SharedRingHeader& Header() { return m_view->Header(); }
    CRecordReader& Reader() { return m_bVideo ? m_video : m_audio; }
    Result Read() {
        m_payload.assign(kMostPayload + 100, 0xEE);
        return Reader().Read(m_record, m_payload.data(), std::uint32_t(m_payload.size()),
                             m_watchdog.GiveUp());
    }
    // The record read is record i with a payload of n bytes.
    void ExpectRecord(std::uint32_t i, std::uint32_t n) {
        if (m_bVideo) {
            EXPECT_EQ(i, m_record.dwKeyFlag);
        }
        EXPECT_EQ(std::int64_t(i) * 400000, m_record.llStart);
        EXPECT_EQ(m_record.llStart, m_record.llStop);
        ASSERT_EQ(std::int32_t(n), m_record.lPayload);
        EXPECT_BYTES(Pattern(n, i).data(), m_payload.data(), n);
        EXPECT_EQ(0xEE, m_payload[n]) << "copied past the payload";
    }
    // Empty with a sound header, and reading records again.
    void ExpectRebuiltAndWorking() {
        EXPECT_EQ(0, m_ring.Count());
        EXPECT_FALSE(m_ring.Damaged());
        PutWhole(m_bVideo ? VideoRecord(50, 300) : AudioRecord(50, 300));
        ASSERT_EQ(Result::Taken, Read());
        ExpectRecord(50, 300);
    }

    bool m_bVideo = true;
    std::string m_name;
    CSharedRing m_ring;
    std::unique_ptr<CRawView> m_view;
    CWatchdog m_watchdog{m_ring};
    CRecordReader m_video{m_ring, RecordForm::KeyedFrame};
    CRecordReader m_audio{m_ring, RecordForm::TimedFrame};
    FrameRecord m_record;
    std::vector<std::uint8_t> m_payload;
};

TEST_F(FrameRecordTest, RecordsAreTakenWholeWhateverTheirPayloadUpTo64KiB) {
    for (bool video : {true, false}) {
        SCOPED_TRACE(video ? "video" : "audio");
        m_bVideo = video;
        const auto record = video ? VideoRecord : AudioRecord;
        PutWhole(record(1, kMostPayload));
        PutEach(record(2, 65));
        PutWhole(record(3, 0));
        ASSERT_EQ(Result::Taken, Read());
        ExpectRecord(1, kMostPayload);
        ASSERT_EQ(Result::Taken, Read());
        ExpectRecord(2, 65);
        // An empty payload is a record too: what becomes of it is the pin's.
        ASSERT_EQ(Result::Taken, Read());
        ExpectRecord(3, 0);
        EXPECT_EQ(Result::Waiting, Read());
    }
}

TEST_F(FrameRecordTest, ARecordPutEntryByEntryIsWaitedForUntilItsLastEntry) {
    const Entries e = VideoRecord(7, 100);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(0, m_ring.Put(e.entries[i].data(), std::uint32_t(e.entries[i].size())));
        EXPECT_EQ(Result::Waiting, Read()) << i;
        EXPECT_EQ(std::int32_t(i + 1), m_ring.Count());
    }
    PutEach(e, 3);
    ASSERT_EQ(Result::Taken, Read());
    ExpectRecord(7, 100);
}

// Another process scribbles on the header with values in range, or puts
// entries that make no record: the reader rebuilds the ring at once.
struct DamageCase {
    const char* what;
    bool video;
    void (*damage)(FrameRecordTest&, SharedRingHeader&);
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.what;
}

class FrameRecordDamage : public FrameRecordTest,
                          public ::testing::WithParamInterface<DamageCase> {};

TEST_P(FrameRecordDamage, TheRingIsRebuiltAndReadsRecordsAgain) {
    m_bVideo = GetParam().video;
    // One record taken, so that positions and indices are not at 0.
    PutWhole(m_bVideo ? VideoRecord(1, 1000) : AudioRecord(1, 1000));
    ASSERT_EQ(Result::Taken, Read());
    GetParam().damage(*this, Header());
    EXPECT_EQ(Result::Rebuilt, Read());
    ExpectRebuiltAndWorking();
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, FrameRecordDamage,
    ::testing::Values(
        DamageCase{"WritePosOfAnEmptyRingMoved", true,
                   [](auto&, SharedRingHeader& h) { h.dwWritePos += 100; }},
        DamageCase{"WritePosInsideThePayload", true,
                   [](auto& test, SharedRingHeader& h) {
                       test.PutWhole(VideoRecord(2, 500));
                       h.dwWritePos -= 5;
                   }},
        DamageCase{"ReadPosInsideTheKeyFlag", true,
                   [](auto& test, SharedRingHeader& h) {
                       test.PutWhole(VideoRecord(2, 500));
                       h.dwReadPos += 2;
                   }},
        DamageCase{"SlotTableOnly", false,
                   [](auto& test, SharedRingHeader& h) {
                       test.PutWhole(AudioRecord(2, 500));
                       h.aEntries[(h.dwGetIndex + 1) % kRingSlots].dwEnd += 3;
                   }},
        DamageCase{"KeyFlagWidenedWithTheSlotsStillChained", true,
                   [](auto& test, SharedRingHeader& h) {
                       test.PutWhole(VideoRecord(2, 500));
                       h.aEntries[h.dwGetIndex].dwEnd += 8;
                       h.aEntries[(h.dwGetIndex + 1) % kRingSlots].dwStart += 8;
                   }},
        DamageCase{"CountAtFull", true,
                   [](auto&, SharedRingHeader& h) {
                       h.dwPutIndex = (h.dwGetIndex + kRingSlots - 1) % kRingSlots;
                   }},
        // The first record's slots, from before the reset, chain from 0:
        // only the write position tells that no put made them.
        DamageCase{"PutIndexMovedOverOldSlots", true,
                   [](auto& test, SharedRingHeader& h) {
                       ASSERT_EQ(0, test.Ring().Reset());
                       h.dwPutIndex = 4;
                   }},
        DamageCase{"GetIndexIntoTheRecord", true,
                   [](auto& test, SharedRingHeader& h) {
                       test.PutWhole(VideoRecord(2, 500));
                       h.dwGetIndex = (h.dwGetIndex + 2) % kRingSlots;
                   }},
        DamageCase{"KeyFlagLongerThanItsRecordAllows", true,
                   [](auto& test, SharedRingHeader&) {
                       Entries e = VideoRecord(2, 500);
                       e.entries[0].resize(8);
                       test.PutWhole(e);
                   }},
        DamageCase{"StopTimeShort", false,
                   [](auto& test, SharedRingHeader&) {
                       Entries e = AudioRecord(2, 500);
                       e.entries[1].resize(4);
                       test.PutEach(e);
                   }},
        DamageCase{
            "PayloadLongerThan64KiB", true,
            [](auto& test, SharedRingHeader&) { test.PutWhole(VideoRecord(2, kMostPayload + 1)); }},
        DamageCase{"AudioRecordInTheVideoRing", true,
                   [](auto& test, SharedRingHeader&) { test.PutWhole(AudioRecord(2, 65)); }},
        DamageCase{"VideoRecordInTheAudioRing", false,
                   [](auto& test, SharedRingHeader&) { test.PutWhole(VideoRecord(2, 65)); }},
        // Alone, and never a record's beginning: no wait for the rest.
        DamageCase{
            "LoneEntryThatNoRecordBeginsWith", true,
            [](auto& test, SharedRingHeader&) { test.PutEach(Entries{{Pattern(100, 9)}}); }}),
    [](const auto& test) { return std::string(test.param.what); });

// The rest of a record that a writer was putting entry by entry when the
// ring was emptied leads it: the reader passes over it, and only over what
// such a rest can be.
TEST_F(FrameRecordTest, TheRestOfARecordCutByAResetIsPassedOver) {
    for (bool video : {true, false}) {
        m_bVideo = video;
        const std::size_t entries = video ? 4 : 3;
        for (std::size_t cut = 1; cut < entries; ++cut) {
            SCOPED_TRACE(testing::Message() << (video ? "video" : "audio") << " cut after " << cut);
            ASSERT_EQ(0, Reader().Reset(nullptr));
            // Payloads as long as a key flag or a time where that can be
            // told apart: an audio rest of a time and an 8-byte payload would
            // read as a record's beginning.
            const std::uint32_t cutPayload = video ? 4 : 65, nextPayload = video ? 8 : 4;
            const auto record = video ? VideoRecord : AudioRecord;
            PutEach(record(1, cutPayload), cut);
            PutEach(record(2, nextPayload));
            ASSERT_EQ(Result::Taken, Read());
            ExpectRecord(2, nextPayload);
            EXPECT_EQ(0, m_ring.Count());
        }
    }
    // Not right after an emptying, the same is damage.
    m_bVideo = true;
    PutEach(VideoRecord(3, 8), 1);
    EXPECT_EQ(Result::Rebuilt, Read());
    ExpectRebuiltAndWorking();
    // Nor is more passed over than a record has entries after its first.
    ASSERT_EQ(0, m_video.Reset(nullptr));
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, m_ring.Put("12345678", 8));
    EXPECT_EQ(Result::Rebuilt, Read());
    ExpectRebuiltAndWorking();
}

TEST_F(FrameRecordTest, AGetSemaphoreHeldElsewhereEndsTheReadOnceGivenUp) {
    PutWhole(VideoRecord(1, 10));
    CNamedSemaphore getSemaphore;
    ASSERT_TRUE(getSemaphore.Open(("G" + m_name).c_str()));
    ASSERT_EQ(CNamedSemaphore::WaitResult::Acquired, getSemaphore.Wait(1000));
    std::vector<std::uint8_t> payload(100);
    CBackground read(m_ring, [&](auto giveUp) {
        return std::int32_t(m_video.Read(m_record, payload.data(), 100, giveUp));
    });
    EXPECT_TRUE(read.StillWaiting());
    read.GiveUp();
    ASSERT_TRUE(read.Finishes());
    EXPECT_EQ(std::int32_t(Result::Ended), read.Result());
    getSemaphore.Release();
    EXPECT_EQ(4, m_ring.Count());
}

} // namespace
