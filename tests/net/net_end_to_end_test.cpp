// From a streaming server of the test's own on 127.0.0.1, through the
// filter's receiver and rings, to its pins in a real graph: every frame that
// was sent whole arrives byte-identical, in order, with its times.

#include <winsock2.h>

#include "tests/support/graph/net_graph_fixture.h"

#include "tests/support/datagrams.h"
#include "tests/support/test_server.h"
#include "tests/support/com_checks.h"

namespace {

using namespace test_datagrams;

// Also the number of audio frames, since each video frame is followed by one.
constexpr int kVideoFrames = 40;
constexpr int kVideoFragments = 3;
constexpr int kVideoFragmentSize = 3000;
constexpr int kAudioFrameSize = 65;

// What one sample must show: the joined payload, and the sequence number of the frame's last
// datagram, from which its start time is computed.
struct SentFrame {
    std::uint32_t lastSeq;
    Bytes data;
};

// Video frames of three fragments, each followed by one audio frame; the
// first video frame is a key frame, which opens the stream.
struct Stream {
    // In sending order, with sequence number s at index s - 1.
    std::vector<Bytes> datagrams;
    std::vector<SentFrame> video, audio;
};

Stream MakeStream() {
    Stream stream;
    // Video and audio share one numbering: frame 0 takes 1 to 3 for video and 4 for audio, frame 1
    // takes 5 to 7 and 8, up to 160.
    std::uint32_t seq = 1;
    for (int frame = 0; frame < kVideoFrames; ++frame) {
        SentFrame sent{0, {}};
        for (int fragment = 1; fragment <= kVideoFragments; ++fragment) {
            // The key flag is set on the last fragment of frame 0 alone, so only sequence number 3
            // has it.
            const int key = frame == 0 && fragment == kVideoFragments ? 1 : 0;
            stream.datagrams.push_back(Encode(V(seq, std::uint32_t(100 + frame), fragment,
                                                kVideoFragments, key, kVideoFragmentSize)));
            const Bytes part = PayloadOf(seq, kVideoFragmentSize);
            sent.data.insert(sent.data.end(), part.begin(), part.end());
            // Overwritten by each fragment, so it ends as the last one's number: 3 for frame 0, 7
            // for frame 1.
            sent.lastSeq = seq++;
        }
        stream.video.push_back(sent);
        stream.datagrams.push_back(
            Encode(A(seq, std::uint32_t(500 + frame), 1, 1, kAudioFrameSize)));
        stream.audio.push_back({seq, PayloadOf(seq, kAudioFrameSize)});
        ++seq;
    }
    return stream;
}

using EndToEndTest = ServedNetSourceGraphTest;

TEST_F(EndToEndTest, FramesSentWholeArriveByteIdenticalInOrderWithTheirTimes) {
    const Stream stream = MakeStream();
    // Request n is answered with sequence number n; from request 161 on the server is silent. The
    // script holds a reference to stream, which is declared first and so outlives the server.
    CTestServer server([&stream](const Bytes&, int n) -> std::vector<Bytes> {
        if (n == 0)
            return {RegisterReplyBytes(0, 320, 240, 25)};
        if (std::size_t(n) <= stream.datagrams.size())
            return {stream.datagrams[std::size_t(n - 1)]};
        return {};
    });
    ASSERT_TRUE(server.Listening());

    AddNetSource();
    ASSERT_TRUE(m_pNetSource->HasReceiver());
    ConnectBothPins();
    WatchRings();
    RunWithoutClock();
    ASSERT_TRUE(WaitUntilRingsEmpty()); // both pins wait for records now
    const std::wstring address = L"LUX5://127.0.0.1:" + std::to_wstring(server.Port());
    // The receiver waits only about five seconds for an address, so the graph setup above has to
    // finish within that time.
    ASSERT_HR(S_OK, m_pNetSource->Load(address.c_str(), nullptr));

    ASSERT_TRUE(WaitForSamples(m_videoSamples, kVideoFrames));
    ASSERT_TRUE(WaitForSamples(m_audioSamples, kVideoFrames));
    const auto video = m_videoSamples.Samples();
    const auto audio = m_audioSamples.Samples();
    ASSERT_EQ(std::size_t(kVideoFrames), video.size());
    ASSERT_EQ(std::size_t(kVideoFrames), audio.size());
    // Each pin counts time from its own first frame, so both first samples start at 0 although
    // their sequence numbers are 3 and 4.
    const std::int64_t videoBase = StartTime(stream.video[0].lastSeq);
    const std::int64_t audioBase = StartTime(stream.audio[0].lastSeq);
    for (int i = 0; i < kVideoFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stream.video[i].data, video[i].data);
        EXPECT_EQ(StartTime(stream.video[i].lastSeq) - videoBase, video[i].start);
        // One frame period at the registered 25 frames per second: 10,000,000 / 25 units of 100
        // ns.
        EXPECT_EQ(video[i].start + 400000, video[i].stop);
        EXPECT_EQ(i == 0, video[i].syncPoint);
        EXPECT_EQ(stream.audio[i].data, audio[i].data);
        EXPECT_EQ(StartTime(stream.audio[i].lastSeq) - audioBase, audio[i].start);
        EXPECT_EQ(audio[i].start, audio[i].stop);
    }
}

} // namespace
