// Sample delivery in real graphs: frame records that another process puts
// into the rings come out of the pins as timed samples.

#include "tests/support/graph/net_graph_fixture.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/graph/other_process.h"
#include "framework/scoped_handle.h"
#include "tests/support/com_checks.h"
#include "tests/support/test_support.h"
#include "tests/support/user_setting.h"

namespace {

using namespace net_testing;

// Records that sit in a ring before the run; the first fill throws them away.
const TestRecord kEarlyVideo = Video(1000000, 1, 90, 48);
const TestRecord kEarlyAudio = Audio(2000000, 2000000, 91, 65);

void ExpectSample(const ReceivedSample& sample, const TestRecord& record, REFERENCE_TIME start,
                  REFERENCE_TIME stop, bool syncPoint, bool discontinuity = false) {
    EXPECT_HR(S_OK, sample.timeResult);
    EXPECT_EQ(start, sample.start);
    EXPECT_EQ(stop, sample.stop);
    EXPECT_EQ(syncPoint, sample.syncPoint);
    EXPECT_EQ(discontinuity, sample.discontinuity);
    EXPECT_TRUE(sample.data == Payload(record)) << "payload of seed " << record.seed;
}

class DeliveryTest : public NetSourceGraphTest {
  protected:
    void SetUp() override {
        NetSourceGraphTest::SetUp();
        BuildWatchedGraph();
    }

    // Runs the graph with a record queued in each ring and waits until the
    // first fills have emptied both: then the pins wait for new records.
    void RunUntilBothPinsWait() {
        ASSERT_EQ(0, PutRecord(*m_videoRing, kEarlyVideo));
        ASSERT_EQ(0, PutRecord(*m_audioRing, kEarlyAudio));
        ASSERT_EQ(4, m_videoRing->Count());
        ASSERT_EQ(3, m_audioRing->Count());
        RunWithoutClock();
        ASSERT_TRUE(WaitUntilRingsEmpty());
    }
};

TEST_F(DeliveryTest, RecordsOfAnotherProcessArriveWithTheirTimesAndOnlyTheFirstIsASyncPoint) {
    RunUntilBothPinsWait();
    // The key flags are ignored: only the first sample after the start is a
    // sync point. Audio stop times are ignored as well.
    const TestRecord video[] = {Video(5000000, 0, 1, 1500), Video(5400000, 1, 2, 65536)};
    const TestRecord audio[] = {Audio(7000000, 9999999, 3, 65), Audio(7200000, 0, 4, 130)};
    ASSERT_EQ(0, PutInOtherProcess({video[0], audio[0], video[1], audio[1]}));

    ASSERT_TRUE(WaitForSamples(m_videoSamples, 2));
    ASSERT_TRUE(WaitForSamples(m_audioSamples, 2));
    Sleep(100); // time for a stray early record to show up
    const auto videoSamples = m_videoSamples.Samples();
    const auto audioSamples = m_audioSamples.Samples();
    ASSERT_EQ(2u, videoSamples.size());
    ASSERT_EQ(2u, audioSamples.size());
    ExpectSample(videoSamples[0], video[0], 0, 400000, true);
    ExpectSample(videoSamples[1], video[1], 400000, 800000, false);
    ExpectSample(audioSamples[0], audio[0], 0, 0, true);
    // The second audio sample's sync flag is left as the allocator hands it out.
    ExpectSample(audioSamples[1], audio[1], 200000, 200000, false);
    EXPECT_EQ(0, m_videoRing->Count());
    EXPECT_EQ(0, m_audioRing->Count());
}

// The latency each pin adds to its samples' times so that the renderers get
// them in time across the network's delays, and reports through IAMLatency:
// the user's LatencyMilliseconds here (the filter has no receiver, which
// measures none), every sample that much later than the stream's own time.
struct LatencyCase {
    const char* name;
    std::optional<DWORD> milliseconds;
    REFERENCE_TIME latency;
};

void PrintTo(const LatencyCase& c, std::ostream* os) {
    *os << c.name;
}

class LatencyTest : public DeliveryTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(LatencyTest, EachPinReportsItAndEverySampleIsThatMuchLater) {
    const LatencyCase& c = GetParam();
    CUserSetting setting("LatencyMilliseconds", c.milliseconds);
    for (LPCWSTR name : {L"Video", L"Audio"}) {
        auto latency = NetPin(name).As<IAMLatency>(IID_IAMLatency);
        ASSERT_TRUE(latency);
        REFERENCE_TIME reported = -1;
        EXPECT_HR(S_OK, latency->GetLatency(&reported));
        EXPECT_EQ(c.latency, reported);
        EXPECT_HR(E_POINTER, latency->GetLatency(nullptr));
    }
    RunUntilBothPinsWait();
    const TestRecord video[] = {Video(5000000, 1, 1, 1500), Video(5400000, 0, 2, 700)};
    const TestRecord audio[] = {Audio(7000000, 0, 3, 65), Audio(7200000, 0, 4, 130)};
    ASSERT_EQ(0, PutInOtherProcess({video[0], audio[0], video[1], audio[1]}));

    ASSERT_TRUE(WaitForSamples(m_videoSamples, 2));
    ASSERT_TRUE(WaitForSamples(m_audioSamples, 2));
    const auto videoSamples = m_videoSamples.Samples();
    const auto audioSamples = m_audioSamples.Samples();
    ASSERT_EQ(2u, videoSamples.size());
    ASSERT_EQ(2u, audioSamples.size());
    ExpectSample(videoSamples[0], video[0], c.latency, c.latency + 400000, true);
    ExpectSample(videoSamples[1], video[1], c.latency + 400000, c.latency + 800000, false);
    ExpectSample(audioSamples[0], audio[0], c.latency, c.latency, true);
    EXPECT_EQ(c.latency + 200000, audioSamples[1].start);
}

INSTANTIATE_TEST_SUITE_P(Cases, LatencyTest,
                         ::testing::Values(LatencyCase{"None", std::nullopt, 0},
                                           LatencyCase{"Set", 250, 2500000},
                                           LatencyCase{"Zero", 0, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DeliveryTest, ARecordWithAnEmptyPayloadEndsThatPinsStreamAndNothingAfterIt) {
    RunUntilBothPinsWait();
    const TestRecord first = Video(100, 1, 1, 10), afterEnd = Video(300, 1, 3, 10);
    const TestRecord audio = Audio(400, 400, 4, 65);
    ASSERT_EQ(0, PutInOtherProcess({first, Video(200, 1, 2, 0), afterEnd, audio}));

    ASSERT_TRUE(EndOfStreamReached(m_videoRenderer.Get(), 5000));
    ASSERT_TRUE(WaitForSamples(m_audioSamples, 1));
    // The audio stream goes on. The video record after the empty one stays
    // queued whole (4 entries), or, when the pin's take found it queued
    // already, went with the empty one and was dropped with the stream's
    // end: which, depends on when the other process put it.
    EXPECT_FALSE(EndOfStreamReached(m_audioRenderer.Get(), 200));
    const std::int32_t left = m_videoRing->Count();
    EXPECT_TRUE(left == 0 || left == 4) << left;
    ASSERT_EQ(1u, m_videoSamples.Samples().size());
    ExpectSample(m_videoSamples.Samples()[0], first, 0, 400000, true);

    ASSERT_EQ(0, PutInOtherProcess({Audio(500, 500, 5, 0)}));
    EXPECT_TRUE(EndOfStreamReached(m_audioRenderer.Get(), 5000));
    EXPECT_EQ(1u, m_audioSamples.Samples().size());
    EXPECT_EQ(1u, m_videoSamples.Samples().size());
}

// A payload of more than 64 KiB is no frame of ours: what the ring holds
// cannot be read any further. The pin rebuilds it, says so, and streams on;
// the first sample after the loss is a discontinuity.
TEST_F(DeliveryTest, APayloadLargerThan64KiBIsDamageTheRingIsRebuiltAndTheStreamGoesOn) {
    RunUntilBothPinsWait();
    testing_support::CRecordingSink sink;
    const TestRecord fits = Video(100, 1, 1, kMostPayload),
                     tooLarge = Video(200, 1, 2, kMostPayload + 1);
    ASSERT_EQ(0, PutInOtherProcess({fits, tooLarge}));
    ASSERT_TRUE(WaitForSamples(m_videoSamples, 1));
    for (int i = 0; i < 300 && sink.Lines().empty(); ++i)
        Sleep(10);
    EXPECT_EQ(std::vector<std::string>{"Video ring damaged: rebuilt, what it held is lost\n"},
              sink.Lines());
    EXPECT_EQ(0, m_videoRing->Count());

    const TestRecord afterIt = Video(300, 1, 3, 10), audio = Audio(400, 400, 4, 65);
    ASSERT_EQ(0, PutInOtherProcess({afterIt, audio}));
    ASSERT_TRUE(WaitForSamples(m_videoSamples, 2));
    ASSERT_TRUE(WaitForSamples(m_audioSamples, 1));
    const auto samples = m_videoSamples.Samples();
    ASSERT_EQ(2u, samples.size());
    ExpectSample(samples[0], fits, 0, 400000, true);
    ExpectSample(samples[1], afterIt, 200, 400200, false, true);
    EXPECT_FALSE(EndOfStreamReached(m_videoRenderer.Get(), 200));
    EXPECT_FALSE(EndOfStreamReached(m_audioRenderer.Get(), 0));
}

// Named objects of another kind hold the video ring's fixed name and the
// name of this process's own that the filter then takes: the video pin can
// neither open nor create its ring and is built with none attached.
class UnusableRingTest : public NetSourceGraphTest {
  protected:
    void SetUp() override {
        NetSourceGraphTest::SetUp();
        const std::string own =
            std::string(kVideoRingName) + "." + std::to_string(GetCurrentProcessId());
        for (const std::string& name : {std::string(kVideoRingName), own}) {
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
            const DWORD error = GetLastError();
            m_squatters.emplace_back(event);
            ASSERT_TRUE(m_squatters.back());
            ASSERT_NE(DWORD(ERROR_ALREADY_EXISTS), error);
        }
        AddNetSource();
        ASSERT_STREQ(own.c_str(), m_pNetSource->RingNames().Video());
        ConnectBothPins();
        ReportEachEndOfStream();
    }

    std::vector<CScopedHandle> m_squatters;
};

TEST_F(UnusableRingTest, APinWithoutItsRingNeverReadsItAndEndsItsStreamOnlyAtStop) {
    CSharedRing& videoRing = m_pNetSource->VideoStream()->Ring();
    const std::uint32_t entry = 7;
    EXPECT_EQ(-1, videoRing.Put(&entry, sizeof entry));
    EXPECT_EQ(0, videoRing.Count());

    RunWithoutClock();
    // A read of the detached ring would fail and end the video stream at once.
    EXPECT_FALSE(EndOfStreamReached(m_videoRenderer.Get(), 500));

    EXPECT_HR(S_OK, m_sourceFilter->Stop());
    EXPECT_TRUE(BothEndsOfStreamReached(2000));
    EXPECT_TRUE(m_videoSamples.Samples().empty());
    EXPECT_TRUE(m_audioSamples.Samples().empty());
}

} // namespace
