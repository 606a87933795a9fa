// Stopping the filter while both pins stream, in a real graph: Stop takes
// its second, ends both streams downstream, and a later run delivers only
// the ends of the streams, whatever the rings hold.

#include "tests/stream/net_graph_fixture.h"

#include <string>
#include <vector>

#include "tests/stream/other_process.h"
#include "tests/support/test_support.h"

namespace {

using namespace net_testing;

class StopTest : public NetSourceGraphTest {
  protected:
    void SetUp() override {
        NetSourceGraphTest::SetUp();
        BuildWatchedGraph();
    }

    // Runs the graph until each pin has delivered one record of another
    // process: both stream, and neither is waiting for its first sample.
    void StreamOneSampleEach() {
        ASSERT_EQ(0, PutRecord(*m_videoRing, Video(0, 1, 90, 10)));
        ASSERT_EQ(0, PutRecord(*m_audioRing, Audio(0, 0, 91, 65)));
        RunWithoutClock();
        ASSERT_TRUE(WaitUntilRingsEmpty());
        ASSERT_EQ(0, PutInOtherProcess({Video(5000000, 1, 1, 100), Audio(7000000, 0, 2, 65)}));
        ASSERT_TRUE(WaitForSamples(m_videoSamples, 1));
        ASSERT_TRUE(WaitForSamples(m_audioSamples, 1));
        ASSERT_TRUE(WaitUntilSourceRuns());
    }
};

TEST_F(StopTest, StopWhileStreamingEndsBothStreamsAfterASecondAndALaterRunDeliversNothing) {
    StreamOneSampleEach();
    testing_support::CRecordingSink sink;

    // The filter's own Stop while the graph downstream still runs, so that
    // the renderers report the ends of stream they get.
    HRESULT hr = E_FAIL;
    DWORD ms = MillisecondsFor([&] { hr = m_sourceFilter->Stop(); });
    EXPECT_EQ(S_OK, hr);
    EXPECT_GE(ms, 900u);
    EXPECT_TRUE(BothEndsOfStreamReached(500));
    EXPECT_EQ(std::vector<std::string>{"Stop...\n"}, sink.Lines());
    FILTER_STATE state = State_Running;
    ASSERT_EQ(S_OK, m_sourceFilter->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);

    // Ten whole records in each ring, with the end flag set: none is delivered
    // and none is taken.
    for (std::uint32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(0, PutRecord(*m_videoRing, Video(i * 400000, 1, 10 + i, 100)));
        ASSERT_EQ(0, PutRecord(*m_audioRing, Audio(i * 200000, 0, 30 + i, 65)));
    }
    ASSERT_EQ(40, m_videoRing->Count());
    ASSERT_EQ(30, m_audioRing->Count());

    ms = MillisecondsFor([&] { hr = Control()->Stop(); });
    EXPECT_EQ(S_OK, hr);
    EXPECT_GE(ms, 900u);
    ForgetEndsOfStream();
    RunWithoutClock();
    // At once: the streams end without waiting for anything.
    EXPECT_TRUE(BothEndsOfStreamReached(1000));
    EXPECT_EQ(1u, m_videoSamples.Samples().size());
    EXPECT_EQ(1u, m_audioSamples.Samples().size());
    EXPECT_EQ(40, m_videoRing->Count());
    EXPECT_EQ(30, m_audioRing->Count());
}

} // namespace
