// A broadcast that ends: the server stops answering while the filter
// streams, and once the user's EndAfterSilenceSeconds has passed both pins
// deliver what their rings hold and then end their streams, so that the
// graph completes. In a real graph, against a server of the test's own.

#include <winsock2.h>

#include "tests/support/graph/net_graph_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/com_checks.h"
#include "tests/support/datagrams.h"
#include "tests/support/test_server.h"
#include "tests/support/test_support.h"
#include "tests/support/user_setting.h"
#include "tests/support/wait_until.h"

namespace {

using namespace test_datagrams;

constexpr DWORD kEndAfterSilenceSeconds = 2;
constexpr std::uint32_t kFrames = 10; // of each stream

// The datagram answering data request seq: video and audio frames in turn,
// from a video key frame on.
Datagram FrameOf(std::uint32_t seq) {
    const std::uint32_t frame = (seq + 1) / 2;
    return seq % 2 ? V(seq, frame, 1, 1, seq == 1) : A(seq, frame, 1, 1);
}

// Registers, answers kFrames frames of each stream, then stays silent.
std::vector<Bytes> FramesThenSilence(const Bytes&, int n) {
    if (n == 0)
        return {RegisterReplyBytes(0, 320, 240, 25)};
    if (std::uint32_t(n) > 2 * kFrames)
        return {};
    return {Encode(FrameOf(std::uint32_t(n)))};
}

class BroadcastEndTest : public ServedNetSourceGraphTest {
  protected:
    void SetUp() override {
        ServedNetSourceGraphTest::SetUp();
        BuildWatchedGraph();
        ASSERT_TRUE(m_pNetSource->HasReceiver());
    }

    HRESULT Load(std::uint16_t port) {
        const std::wstring name = L"LUX5://127.0.0.1:" + std::to_wstring(port);
        return m_pNetSource->Load(name.c_str(), nullptr);
    }
    LONG State() {
        NetSourceStatistics statistics{};
        EXPECT_HR(S_OK, m_pNetSource->GetStatistics(&statistics));
        return statistics.lState;
    }

    // Written before the filter is made: its receiver reads it as it starts.
    CUserSetting m_setting{"EndAfterSilenceSeconds", kEndAfterSilenceSeconds};
    testing_support::CRecordingSink m_sink;
};

// Paused, each renderer holds the first sample of its pin, so that the rest
// of the broadcast is still queued when the receiver ends it; it all goes
// out once the graph runs, and then the ends of both streams.
TEST_F(BroadcastEndTest, BothPinsDeliverEveryQueuedFrameThenTheGraphCompletes) {
    CTestServer server(&FramesThenSilence);
    ASSERT_TRUE(server.Listening());
    auto filter = m_graph.As<IMediaFilter>(IID_IMediaFilter);
    ASSERT_HR(S_OK, filter->SetSyncSource(nullptr));
    ASSERT_HR_EITHER(S_OK, S_FALSE, Control()->Pause());
    ASSERT_TRUE(WaitUntilRingsEmpty());
    ASSERT_HR(S_OK, Load(server.Port()));

    const DWORD silentFor = kEndAfterSilenceSeconds * 1000;
    ASSERT_TRUE(
        WaitUntil([&] { return State() == NET_RECEIVER_SERVER_WENT_SILENT; }, silentFor + 5000));
    // The register request, one for each frame, and the one after the last.
    ASSERT_GE(server.Requests().size(), std::size_t(2 * kFrames + 2));
    // Queued, or held by the pin that took them with the first.
    EXPECT_LE(m_videoRing->Count(), std::int32_t((kFrames - 1) * 4));
    EXPECT_EQ(0, m_videoRing->Count() % 4);
    EXPECT_LE(m_audioRing->Count(), std::int32_t((kFrames - 1) * 3));
    EXPECT_EQ(0, m_audioRing->Count() % 3);
    EXPECT_FALSE(EndOfStreamReached(m_videoRenderer.Get(), 300));

    ASSERT_HR_EITHER(S_OK, S_FALSE, Control()->Run());
    ASSERT_TRUE(BothEndsOfStreamReached(5000));
    for (CSampleRecorder* pRecorder : {&m_videoSamples, &m_audioSamples}) {
        const bool bVideo = pRecorder == &m_videoSamples;
        SCOPED_TRACE(bVideo ? "video" : "audio");
        const std::vector<ReceivedSample> samples = pRecorder->Samples();
        ASSERT_EQ(kFrames, samples.size());
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const std::uint32_t seq = 2 * i + (bVideo ? 1 : 2);
            EXPECT_EQ(PayloadOf(seq, 16), samples[i].data) << "frame " << i;
            EXPECT_EQ(StartTime(seq) - StartTime(bVideo ? 1 : 2), samples[i].start)
                << "frame " << i;
        }
    }
    EXPECT_EQ(0, m_videoRing->Count());
    EXPECT_EQ(0, m_audioRing->Count());

    // The end is no failure: the connect went through, and the reason is told once.
    LONGLONG total = 0, current = 0;
    auto progress = m_sourceFilter.As<IAMOpenProgress>(IID_IAMOpenProgress);
    ASSERT_TRUE(progress);
    EXPECT_HR(S_OK, progress->QueryProgress(&total, &current));
    EXPECT_EQ(3, current);
    const std::vector<std::string> lines = m_sink.Lines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                            "The server went silent for 2 s: the streams end with what they "
                            "hold\n"));
    EXPECT_TRUE(m_sink.Messages().empty());
}

} // namespace
