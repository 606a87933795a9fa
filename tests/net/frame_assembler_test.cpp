#include "net/protocol/frame_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/datagrams.h"
#include "tests/support/test_support.h"

// What a failed comparison of counts shows.
void PrintTo(const ReceiverCounts& c, std::ostream* os) {
    *os << "{sequenced " << c.sequenced << ", lost " << c.lost << ", oldOrRepeated "
        << c.oldOrRepeated << ", videoFrames " << c.videoFrames << ", audioFrames " << c.audioFrames
        << ", beforeKey " << c.beforeKey << ", incomplete " << c.incomplete << ", tooLarge "
        << c.tooLarge << "; datagrams " << c.datagrams << ", bytes " << c.bytes << ", resent "
        << c.resent << ", recovered " << c.recovered << "}";
}

namespace {

using namespace test_datagrams;

// A frame record expected in a ring: the key flag (video), the datagram whose
// header gives the times (the frame's last fragment), and the datagrams whose
// payloads make the data, in order.
struct Frame {
    std::uint32_t key;
    std::uint32_t timesFrom;
    std::vector<std::uint32_t> dataFrom;
};

// The counts name only what reassembly counts: the receiver counts the
// datagrams, their bytes and the re-sent requests itself.
struct Scenario {
    const char* what;
    std::vector<Datagram> datagrams;
    std::vector<std::string> lines;
    std::vector<Frame> video;
    std::vector<Frame> audio;
    ReceiverCounts counts;
};

void PrintTo(const Scenario& c, std::ostream* os) {
    *os << c.what;
}

struct Record {
    std::uint32_t key = 0;
    std::int64_t start = 0, stop = 0;
    std::vector<std::uint8_t> data;
};

std::vector<Record> TakeRecords(CSharedRing& ring, bool video) {
    std::vector<Record> records;
    std::vector<std::uint8_t> data(CFrameAssembler::kFrameBufferSize);
    while (ring.Count() >= (video ? 4 : 3)) {
        Record r;
        if (video) {
            EXPECT_EQ(4, ring.Get(&r.key, 4));
        }
        EXPECT_EQ(8, ring.Get(&r.start, 8));
        EXPECT_EQ(8, ring.Get(&r.stop, 8));
        std::int32_t n = ring.Get(data.data(), std::uint32_t(data.size()));
        EXPECT_GE(n, 0);
        r.data.assign(data.begin(), data.begin() + (n < 0 ? 0 : n));
        records.push_back(r);
    }
    EXPECT_EQ(0, ring.Count()) << "a record was left incomplete";
    return records;
}

std::vector<std::uint8_t> Joined(const Scenario& s, const std::vector<std::uint32_t>& seqs) {
    std::vector<std::uint8_t> data;
    for (std::uint32_t seq : seqs)
        for (const Datagram& d : s.datagrams)
            if (d.seq == seq) {
                const auto part = PayloadOf(seq, d.payloadSize);
                data.insert(data.end(), part.begin(), part.end());
                break;
            }
    return data;
}

class FrameAssemblerScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(FrameAssemblerScenarios, WritesExactlyTheCompleteFramesAndCountsAndReportsLosses) {
    const Scenario& s = GetParam();
    CSharedRing videoRing, audioRing;
    ASSERT_EQ(0, videoRing.Create(testing_support::UniqueName("video").c_str(), 1 << 20));
    ASSERT_EQ(0, audioRing.Create(testing_support::UniqueName("audio").c_str(), 1 << 20));
    testing_support::CRecordingSink sink;
    ReceiverCounts counts;
    {
        auto assembler = CFrameAssembler::Create(videoRing, audioRing, counts);
        ASSERT_TRUE(assembler);
        for (const Datagram& d : s.datagrams) {
            const auto bytes = Encode(d);
            assembler->OnDatagram(bytes.data(), int(bytes.size()));
        }
        assembler->Flush(); // the frames gathered go into their rings
    }
    EXPECT_EQ(s.lines, sink.Lines());
    EXPECT_EQ(s.counts, counts);

    const auto video = TakeRecords(videoRing, true);
    ASSERT_EQ(s.video.size(), video.size());
    for (std::size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("video frame " + std::to_string(i));
        EXPECT_EQ(s.video[i].key, video[i].key);
        EXPECT_EQ(StartTime(s.video[i].timesFrom), video[i].start);
        EXPECT_EQ(StartTime(s.video[i].timesFrom), video[i].stop);
        EXPECT_EQ(Joined(s, s.video[i].dataFrom), video[i].data);
    }
    const auto audio = TakeRecords(audioRing, false);
    ASSERT_EQ(s.audio.size(), audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE("audio frame " + std::to_string(i));
        EXPECT_EQ(StartTime(s.audio[i].timesFrom), audio[i].start);
        EXPECT_EQ(StopTime(s.audio[i].timesFrom), audio[i].stop);
        EXPECT_EQ(Joined(s, s.audio[i].dataFrom), audio[i].data);
    }
}

// A video frame of n fragments of `size` bytes each, seqs first.. first+n-1.
std::vector<Datagram> LongFrame(std::uint32_t first, std::uint32_t frame, int n, int size,
                                int lastSize) {
    std::vector<Datagram> fragments;
    for (int i = 1; i <= n; ++i)
        fragments.push_back(
            V(first + std::uint32_t(i) - 1, frame, i, n, i == n, i == n ? lastSize : size));
    return fragments;
}

template <typename... Parts> std::vector<Datagram> Then(std::vector<Datagram> a, Parts... rest) {
    (a.insert(a.end(), rest.begin(), rest.end()), ...);
    return a;
}

std::vector<Datagram> AllButTheLast(std::vector<Datagram> datagrams) {
    datagrams.pop_back();
    return datagrams;
}

std::vector<std::uint32_t> Seqs(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> seqs;
    for (std::uint32_t s = first; s <= last; ++s)
        seqs.push_back(s);
    return seqs;
}

Datagram Short(std::uint32_t seq) {
    Datagram d = V(seq, 9, 1, 1, 1);
    d.cutTo = kDataHeaderSize - 1;
    return d;
}

// A datagram of a stream type that is neither video nor audio.
Datagram Other(std::uint32_t seq, std::uint8_t streamType = 99) {
    return {seq, streamType, 5, 1, 1, 1};
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FrameAssemblerScenarios,
    ::testing::Values(
        Scenario{"GapIsReportedWithTheMissingCount",
                 {V(5, 1, 1, 1, 1), V(6, 2, 1, 1), V(9, 3, 1, 1)},
                 {"<V> <LOST PACKT> 2\n"},
                 {{1, 5, {5}}, {0, 6, {6}}, {0, 9, {9}}},
                 {},
                 {.sequenced = 3, .lost = 2, .videoFrames = 3}},
        Scenario{"RepeatedDatagramIsDroppedAsMinusOne",
                 {V(5, 1, 1, 1, 1), V(6, 2, 1, 1), A(6, 1, 1, 1)},
                 {"<A> <LOST PACKT> -1\n"},
                 {{1, 5, {5}}, {0, 6, {6}}},
                 {},
                 {.sequenced = 2, .oldOrRepeated = 1, .videoFrames = 2}},
        Scenario{"OldDatagramIsDropped",
                 {V(5, 1, 1, 1, 1), V(3, 2, 1, 1), V(6, 3, 1, 1)},
                 {"<V> <LOST PACKT> -3\n"},
                 {{1, 5, {5}}, {0, 6, {6}}},
                 {},
                 {.sequenced = 2, .oldOrRepeated = 1, .videoFrames = 2}},
        Scenario{"NoGapCheckAfterSeqZero",
                 {V(0, 1, 1, 1, 1), V(7, 2, 1, 1)},
                 {},
                 {{1, 0, {0}}, {0, 7, {7}}},
                 {},
                 {.sequenced = 2, .videoFrames = 2}},
        Scenario{"SeqZeroFollowsTheLargestSeq",
                 {V(0xFFFFFFFFu, 1, 1, 1, 1), V(0, 2, 1, 1), V(5, 3, 1, 1)},
                 {},
                 {{1, 0xFFFFFFFFu, {0xFFFFFFFFu}}, {0, 0, {0}}, {0, 5, {5}}},
                 {},
                 {.sequenced = 3, .videoFrames = 3}},
        Scenario{"AudioBeforeTheFirstKeyFrameLeavesOnlyItsGap",
                 {A(1, 1, 1, 1), A(3, 2, 1, 1), V(4, 1, 1, 1, 1), A(5, 3, 1, 1)},
                 {"<A> <LOST PACKT> 1\n"},
                 {{1, 4, {4}}},
                 {{0, 5, {5}}},
                 {.sequenced = 4, .lost = 1, .videoFrames = 1, .audioFrames = 1, .beforeKey = 2}},
        Scenario{"LostMiddleFragmentDropsItsFrame",
                 {V(1, 1, 1, 1, 1), V(2, 2, 1, 3), V(4, 2, 3, 3), V(5, 3, 1, 2), V(6, 3, 2, 2)},
                 {"<V> <LOST PACKT> 1\n"},
                 {{1, 1, {1}}, {0, 6, {5, 6}}},
                 {},
                 {.sequenced = 5, .lost = 1, .videoFrames = 2, .incomplete = 1}},
        Scenario{"KeyFrameWithoutItsFirstFragmentOpensTheGateUnwritten",
                 {V(1, 1, 1, 1), V(3, 2, 2, 2, 1), V(4, 3, 1, 1)},
                 {"<V> <LOST PACKT> 1\n"},
                 {{0, 4, {4}}},
                 {},
                 {.sequenced = 3, .lost = 1, .videoFrames = 1, .beforeKey = 1, .incomplete = 1}},
        Scenario{"OneFragmentFrameAfterALostLastFragmentIsDroppedToo",
                 {V(1, 1, 1, 1, 1), V(2, 2, 1, 2), V(4, 3, 1, 1), V(5, 4, 1, 1)},
                 {"<V> <LOST PACKT> 1\n"},
                 {{1, 1, {1}}, {0, 5, {5}}},
                 {},
                 {.sequenced = 4, .lost = 1, .videoFrames = 2, .incomplete = 2}},
        Scenario{"LastFragmentOfAnotherFrameNeverCompletesTheCollectedOne",
                 {V(1, 1, 1, 1, 1), V(2, 2, 1, 2), V(5, 3, 2, 2), V(6, 4, 1, 1)},
                 {"<V> <LOST PACKT> 2\n"},
                 {{1, 1, {1}}, {0, 6, {6}}},
                 {},
                 {.sequenced = 4, .lost = 2, .videoFrames = 2, .incomplete = 2}},
        Scenario{"NonKeyFrameBeforeTheGateIsCollectedThenDropped",
                 {V(1, 1, 1, 3), V(2, 1, 2, 3), V(3, 1, 3, 3), V(4, 2, 1, 1, 1)},
                 {},
                 {{1, 4, {4}}},
                 {},
                 {.sequenced = 4, .videoFrames = 1, .beforeKey = 1}},
        Scenario{"KeyFlagIsWidenedNotNarrowed",
                 {V(1, 1, 1, 1, 5)},
                 {},
                 {{5, 1, {1}}},
                 {},
                 {.sequenced = 1, .videoFrames = 1}},
        Scenario{"FragCountAbove127IsNeverWritten",
                 {V(1, 1, 1, 1, 1), V(2, 2, 200, 200), V(3, 3, 1, 130), V(4, 3, 130, 130),
                  V(5, 4, 1, 1)},
                 {},
                 {{1, 1, {1}}, {0, 5, {5}}},
                 {},
                 {.sequenced = 5, .videoFrames = 2, .incomplete = 2}},
        Scenario{"ThreeFullFragmentsJoinInto8236Bytes",
                 {V(1, 1, 1, 3, 0, 4068), V(2, 1, 2, 3, 0, 4068), V(3, 1, 3, 3, 1, 100)},
                 {},
                 {{1, 3, {1, 2, 3}}},
                 {},
                 {.sequenced = 3, .videoFrames = 1}},
        Scenario{"FragmentsJoinInArrivalOrder",
                 {V(1, 1, 2, 3), V(2, 1, 1, 3), V(3, 1, 3, 3, 1)},
                 {},
                 {{1, 3, {1, 2, 3}}},
                 {},
                 {.sequenced = 3, .videoFrames = 1}},
        Scenario{"EmptyPayloadGivesAnEmptyDataEntry",
                 {V(1, 1, 1, 1, 1, 0)},
                 {},
                 {{1, 1, {1}}},
                 {},
                 {.sequenced = 1, .videoFrames = 1}},
        Scenario{"AudioFramesInterleavedWithVideo",
                 {V(1, 1, 1, 1, 1), A(2, 7, 1, 2), V(3, 2, 1, 2), A(4, 7, 2, 2), V(5, 2, 2, 2),
                  A(6, 8, 1, 1, 0)},
                 {},
                 {{1, 1, {1}}, {0, 5, {3, 5}}},
                 {{0, 4, {2, 4}}, {0, 6, {6}}},
                 {.sequenced = 6, .videoFrames = 2, .audioFrames = 2}},
        Scenario{"OtherStreamTypeTakesItsPlaceInTheSequence",
                 {V(1, 1, 1, 1, 1), Other(2), V(3, 2, 1, 1)},
                 {},
                 {{1, 1, {1}}, {0, 3, {3}}},
                 {},
                 {.sequenced = 3, .videoFrames = 2}},
        // Only audio has a letter of its own in the loss line: every other
        // type, below, between or above the two, is reported as video.
        Scenario{
            "GapAtAnotherStreamTypeIsReportedAsVideo",
            {V(1, 1, 1, 1, 1), Other(3, 0), Other(5, 19), Other(8, 22), Other(8, 255),
             A(10, 1, 1, 1), V(11, 2, 1, 1)},
            {"<V> <LOST PACKT> 1\n", "<V> <LOST PACKT> 1\n", "<V> <LOST PACKT> 2\n",
             "<V> <LOST PACKT> -1\n", "<A> <LOST PACKT> 1\n"},
            {{1, 1, {1}}, {0, 11, {11}}},
            {{0, 10, {10}}},
            {.sequenced = 6, .lost = 5, .oldOrRepeated = 1, .videoFrames = 2, .audioFrames = 1}},
        Scenario{"DatagramShorterThanAHeaderIsNotInTheSequence",
                 {V(1, 1, 1, 1, 1), Short(100), V(2, 2, 1, 1)},
                 {},
                 {{1, 1, {1}}, {0, 2, {2}}},
                 {},
                 {.sequenced = 2, .videoFrames = 2}},
        Scenario{"FrameOfExactly64KiBIsWritten",
                 LongFrame(1, 1, 17, 4068, 65536 - 16 * 4068),
                 {},
                 {{1, 17, Seqs(1, 17)}},
                 {},
                 {.sequenced = 17, .videoFrames = 1}},
        Scenario{"FrameOverflowingAtItsLastFragmentIsDropped",
                 Then(LongFrame(1, 1, 17, 4068, 4068), std::vector<Datagram>{V(18, 2, 1, 1, 1)}),
                 {},
                 {{1, 18, {18}}},
                 {},
                 {.sequenced = 18, .videoFrames = 1, .tooLarge = 1}},
        Scenario{"FrameOverflowingBeforeItsLastFragmentIsDropped",
                 Then(LongFrame(1, 1, 18, 4068, 4068), std::vector<Datagram>{V(19, 2, 1, 1, 0)}),
                 {},
                 {{0, 19, {19}}},
                 {},
                 {.sequenced = 19, .videoFrames = 1, .tooLarge = 1}},
        // Counted once as too large, with fragments collected after that,
        // and not again when the next frame gives it up.
        Scenario{"FrameTooLargeThatLosesItsLastFragmentCountsOnce",
                 Then(AllButTheLast(LongFrame(1, 1, 19, 4068, 4068)),
                      std::vector<Datagram>{V(20, 2, 1, 2), V(21, 2, 2, 2, 1)}),
                 {"<V> <LOST PACKT> 1\n"},
                 {{1, 21, {20, 21}}},
                 {},
                 {.sequenced = 20, .lost = 1, .videoFrames = 1, .tooLarge = 1}},
        Scenario{"FrameWhoseLastFragmentIsLostIsGivenUpByTheNextFramesFirst",
                 {V(1, 1, 1, 1, 1), V(2, 2, 1, 2), V(4, 3, 1, 2), V(5, 3, 2, 2)},
                 {"<V> <LOST PACKT> 1\n"},
                 {{1, 1, {1}}, {0, 5, {4, 5}}},
                 {},
                 {.sequenced = 4, .lost = 1, .videoFrames = 2, .incomplete = 1}},
        Scenario{"AudioFrameBegunBeforeTheGateIsIncompleteAfterIt",
                 {A(1, 1, 1, 2), V(2, 1, 1, 1, 1), A(3, 1, 2, 2), A(4, 2, 1, 1)},
                 {},
                 {{1, 2, {2}}},
                 {{0, 4, {4}}},
                 {.sequenced = 4, .videoFrames = 1, .audioFrames = 1, .incomplete = 1}}),
    [](const auto& test) { return std::string(test.param.what); });

// Two rings of 1 MiB and an assembler that writes into them.
class FrameAssemblerOnRings : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, m_videoRing.Create(testing_support::UniqueName("video").c_str(), 1 << 20));
        ASSERT_EQ(0, m_audioRing.Create(testing_support::UniqueName("audio").c_str(), 1 << 20));
        m_assembler = CFrameAssembler::Create(m_videoRing, m_audioRing, m_counts);
        ASSERT_TRUE(m_assembler);
    }

    CSharedRing m_videoRing, m_audioRing;
    ReceiverCounts m_counts;
    std::unique_ptr<CFrameAssembler> m_assembler;
};

TEST_F(FrameAssemblerOnRings, DatagramOfTheLargestSizeIsTakenWhole) {
    const auto bytes = Encode(V(1, 1, 1, 1, 1, kMaxPayloadSize));
    ASSERT_EQ(std::size_t(kReceiveBufferSize), bytes.size());
    m_assembler->OnDatagram(bytes.data(), int(bytes.size()));
    m_assembler->Flush();
    const auto records = TakeRecords(m_videoRing, true);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(PayloadOf(1, kMaxPayloadSize), records[0].data);
    EXPECT_EQ((ReceiverCounts{.sequenced = 1, .videoFrames = 1}), m_counts);
}

// A ring that cannot hold a frame refuses it: too large, not written. A
// ring that is not there (closed, or never attached) writes nothing and the
// frame is not counted as written either.
TEST(FrameAssembler, AFrameItsRingCannotHoldCountsAsTooLargeAndNeverAsWritten) {
    constexpr std::uint32_t kSmallRing = 3000;
    CSharedRing videoRing, audioRing;
    ASSERT_EQ(0, videoRing.Create(testing_support::UniqueName("video").c_str(), kSmallRing));
    ReceiverCounts counts;
    auto assembler = CFrameAssembler::Create(videoRing, audioRing, counts);
    ASSERT_TRUE(assembler);
    // The record's entries: 20 bytes of flag and times, then the data.
    for (const Datagram& d : {V(1, 1, 1, 1, 1, int(kSmallRing) - 21), V(2, 2, 1, 1, 0, 100),
                              V(3, 3, 1, 1, 0, int(kSmallRing) - 20), A(4, 1, 1, 1)}) {
        const auto bytes = Encode(d);
        assembler->OnDatagram(bytes.data(), int(bytes.size()));
        assembler->Flush();
        if (d.seq == 1) {
            ASSERT_EQ(1u, TakeRecords(videoRing, true).size()); // makes room for the next
        }
    }
    EXPECT_EQ((ReceiverCounts{.sequenced = 4, .videoFrames = 2, .tooLarge = 1}), counts);
    const auto records = TakeRecords(videoRing, true);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(PayloadOf(2, 100), records[0].data);
}

// Frames wait for others until the rings' poll grid reaches its next point
// after the first of them, and meanwhile the receive waits kQuietMs each
// time; counted once in. The receive waits kQuietMs too while datagrams keep
// arriving, nothing gathered, so that the socket's timeout is not set again
// after each flush.
struct GatherCase {
    const char* what;
    std::uint32_t firstMs; // when the first frame is gathered
    std::uint32_t dueMs;   // the flush it waits for
};

void PrintTo(const GatherCase& c, std::ostream* os) {
    *os << c.what;
}

class GatheredFrames : public FrameAssemblerOnRings,
                       public testing::WithParamInterface<GatherCase> {};

TEST_P(GatheredFrames, GoInAtTheGridPointAfterTheFirst) {
    const GatherCase& c = GetParam();
    EXPECT_EQ(100u, m_assembler->MsUntilFlush(100)) << "nothing gathered";

    const auto first = Encode(V(1, 1, 1, 1, 1)), second = Encode(A(2, 1, 1, 1));
    m_assembler->OnDatagram(first.data(), int(first.size()));
    m_assembler->FlushWhenDue(c.firstMs);
    if (c.dueMs != c.firstMs) {
        EXPECT_EQ(CFrameAssembler::kQuietMs, m_assembler->MsUntilFlush(100));
        EXPECT_EQ(1u, m_assembler->MsUntilFlush(1));
        m_assembler->OnDatagram(second.data(), int(second.size()));
        m_assembler->FlushWhenDue(c.dueMs - 1);
        EXPECT_EQ(CFrameAssembler::kQuietMs, m_assembler->MsUntilFlush(100));
        EXPECT_EQ(0, m_videoRing.Count());
        EXPECT_EQ(0, m_audioRing.Count());
        EXPECT_EQ((ReceiverCounts{.sequenced = 2}), m_counts);
        m_assembler->FlushWhenDue(c.dueMs);
        EXPECT_EQ(1u, TakeRecords(m_audioRing, false).size());
    }
    EXPECT_EQ(1u, TakeRecords(m_videoRing, true).size());
    EXPECT_EQ(100u, m_assembler->MsUntilFlush(100));
    EXPECT_EQ(CFrameAssembler::kQuietMs, m_assembler->MsUntilFlush(100, true)) << "arriving";
    EXPECT_EQ(1u, m_assembler->MsUntilFlush(1, true));
}

INSTANTIATE_TEST_SUITE_P(
    FrameAssembler, GatheredFrames,
    testing::Values(GatherCase{"on a grid point: in at once", 1230, 1230},
                    GatherCase{"just after one: the whole poll", 1231, 1240},
                    GatherCase{"just before one", 1239, 1240},
                    // 2^32 - 2 is 4 past a point; the clock wraps while it waits.
                    GatherCase{"across the clock's wrap", 0xFFFFFFFEu, 4}));

// A point's flush happens with the first datagram in its millisecond; the
// frames completed in the rest of it wait for the next point, or a flowing
// stream would take the put semaphore once for each of them.
TEST_F(FrameAssemblerOnRings, FlushesOnceAGridPoint) {
    const auto first = Encode(V(1, 1, 1, 1, 1)), second = Encode(A(2, 1, 1, 1)),
               third = Encode(A(3, 2, 1, 1));
    m_assembler->OnDatagram(first.data(), int(first.size()));
    m_assembler->FlushWhenDue(1230);
    EXPECT_EQ(1u, TakeRecords(m_videoRing, true).size()) << "on the point: in at once";

    m_assembler->OnDatagram(second.data(), int(second.size()));
    m_assembler->FlushWhenDue(1230);
    m_assembler->OnDatagram(third.data(), int(third.size()));
    m_assembler->FlushWhenDue(1239);
    EXPECT_EQ(0, m_audioRing.Count()) << "the point was flushed already";
    m_assembler->FlushWhenDue(1240);
    EXPECT_EQ(2u, TakeRecords(m_audioRing, false).size());
}

} // namespace
