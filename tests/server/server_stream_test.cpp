// What one client receives: frames cut into fragments, in time order, paced
// live or at once, and again and again with --loop.

#include <gtest/gtest.h>

#include "tests/support/server_harness.h"
#include "tools/server/playlist.h"

namespace server_test {
namespace {

// A frame size and the cut it must lead to: full payloads up to the last fragment, which carries
// lastPayload bytes.
struct FragmentingCase {
    const char* name;
    MediaStream stream;
    std::size_t frameSize;
    int fragments;
    std::size_t lastPayload;
};

class FragmentingTest : public ::testing::TestWithParam<FragmentingCase> {};

TEST_P(FragmentingTest, CutsAtFullPayloadsWithEveryHeaderField) {
    const FragmentingCase& c = GetParam();
    const bool video = c.stream == MediaStream::Video;
    const std::int64_t start = 1234567;
    MediaFrame frame = video ? Video(start, c.frameSize, true, 9) : Audio(start, c.frameSize, 9);
    // The stop time and the bytes are copied now because the frame is moved into the server's
    // media two lines on.
    const std::int64_t stop = frame.stop;
    const Bytes data = frame.data;
    CRunningServer server(MakeMedia({std::move(frame)}), TestOptions());
    CTestClient client(server.Port());

    // Asks for more than the 127 fragments of the largest case, so that a surplus datagram would
    // show in the count.
    const std::vector<DataDatagram> received = client.Stream(client.RegisterAccepted(), 200);

    ASSERT_EQ(std::size_t(c.fragments), received.size());
    Bytes assembled;
    for (int i = 0; i < c.fragments; ++i) {
        const DataDatagram& d = received[std::size_t(i)];
        SCOPED_TRACE(i);
        // Sequence numbers, frame ids and fragment indexes all count from 1, so the loop index is
        // raised by one.
        EXPECT_EQ(std::uint32_t(i + 1), d.header.seq);
        EXPECT_EQ(video ? STREAM_VIDEO : STREAM_AUDIO, d.header.streamType);
        EXPECT_EQ(video ? 1 : 0, d.header.keyFlag);
        EXPECT_EQ(1u, d.header.frameId);
        EXPECT_EQ(start, d.header.startTime);
        EXPECT_EQ(stop, d.header.stopTime);
        EXPECT_EQ(i + 1, d.header.fragIndex);
        EXPECT_EQ(c.fragments, d.header.fragCount);
        const bool last = i + 1 == c.fragments;
        // A fragment before the last must be full; a short one in the middle would fail here even
        // if the total came out right.
        EXPECT_EQ(last ? c.lastPayload : std::size_t(kMaxPayloadSize), d.payload.size());
        EXPECT_LE(d.length, std::size_t(kReceiveBufferSize));
        assembled.insert(assembled.end(), d.payload.begin(), d.payload.end());
    }
    // Comparing the joined bytes catches fragments that overlap, leave a gap or come from the
    // wrong offset, which sizes alone would not.
    EXPECT_EQ(data, assembled);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FragmentingTest,
    ::testing::Values(FragmentingCase{"OnePayload", MediaStream::Video, 4068, 1, 4068},
                      FragmentingCase{"OneByteMore", MediaStream::Video, 4069, 2, 1},
                      FragmentingCase{"LargestFrame", MediaStream::Video, 65536, 17, 448},
                      FragmentingCase{"Empty", MediaStream::Video, 0, 1, 0},
                      FragmentingCase{"AudioBlock", MediaStream::Audio, 65, 1, 65},
                      FragmentingCase{"MostFragments", MediaStream::Audio, 127 * 4068, 127, 4068}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FrameTooBigTest, IsSkippedWithAWarningAndTheRestIsServed) {
    // The middle frame is one byte over 127 full payloads and would need 128 fragments.
    Media media = MakeMedia({Video(0, 100, true, 1), Video(400000, 127 * 4068 + 1, false, 2),
                             Video(800000, 100, false, 3)});
    CRunningServer server(std::move(media), TestOptions());
    // The warning text is checked on a playlist of its own. It counts frames from 0, unlike the
    // frame ids on the wire, which start at 1.
    const Media tooBig = MakeMedia({Video(0, 127 * 4068 + 1)});
    const CPlaylist playlist(tooBig, false);
    ASSERT_EQ(1u, playlist.Warnings().size());
    EXPECT_NE(std::string::npos, playlist.Warnings()[0].find("video frame 0"));
    CTestClient client(server.Port());

    const std::vector<DataDatagram> received = client.Stream(client.RegisterAccepted(), 10);

    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(800000, received[1].header.startTime);
    // Ids stay those of the frames' places in their stream.
    EXPECT_EQ(1u, received[0].header.frameId);
    EXPECT_EQ(3u, received[1].header.frameId);
}

TEST(InterleavingTest, ByTimeVideoFirstAtEqualTimesOneSequenceForBoth) {
    // The list is out of order on purpose: audio stands before video at time 0 and video before
    // audio at 400000, so neither tie comes out right by accident. The last argument seeds the
    // bytes, which tells the frames apart on arrival.
    std::vector<MediaFrame> frames = {Audio(0, 65, 1), Video(400000, 10, false, 2),
                                      Video(0, 10, true, 3), Audio(400000, 65, 4),
                                      Audio(200000, 65, 5)};
    InterleaveFrames(frames);
    CRunningServer server(MakeMedia(std::move(frames)), TestOptions());
    CTestClient client(server.Port());

    const std::vector<DataDatagram> received = client.Stream(client.RegisterAccepted(), 10);

    struct Expected {
        std::uint8_t stream;
        std::int64_t start;
        std::uint32_t frameId;
        Bytes data;
    };
    // Frame ids count within a stream, so audio gets 1, 2, 3 and video 1, 2, while seq below runs
    // from 1 to 5 across both.
    const std::vector<Expected> expected = {{STREAM_VIDEO, 0, 1, Pattern(10, 3)},
                                            {STREAM_AUDIO, 0, 1, Pattern(65, 1)},
                                            {STREAM_AUDIO, 200000, 2, Pattern(65, 5)},
                                            {STREAM_VIDEO, 400000, 2, Pattern(10, 2)},
                                            {STREAM_AUDIO, 400000, 3, Pattern(65, 4)}};
    ASSERT_EQ(expected.size(), received.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::uint32_t(i + 1), received[i].header.seq);
        EXPECT_EQ(expected[i].stream, received[i].header.streamType);
        EXPECT_EQ(expected[i].start, received[i].header.startTime);
        EXPECT_EQ(expected[i].frameId, received[i].header.frameId);
        EXPECT_EQ(expected[i].data, received[i].payload);
    }
}

TEST(PacingTest, LiveAnswersAFrameNoEarlierThanItsTimeAfterRegistration) {
    ServerOptions options = TestOptions();
    options.fast = false;
    // The second frame is due at 5000000 units of 100 ns, which is 500 ms.
    CRunningServer server(MakeMedia({Video(0, 10, true), Video(5000000, 10)}), options);
    CTestClient client(server.Port());

    // Taken before registering, so the measured span includes all of the server's own wait and a
    // slow machine can only lengthen it. Taken afterwards, it could fall short of 500 ms with
    // correct pacing.
    const auto registeredBefore = std::chrono::steady_clock::now();
    const std::uint32_t token = client.RegisterAccepted();
    ASSERT_EQ(1u, client.Stream(token, 1).size());
    // The 1 matches the seq of the one datagram received so far.
    client.SendRequest(1, REQ_DATA);
    const std::optional<DataDatagram> second = client.ReceiveData(5s);
    const auto answeredAfter = std::chrono::steady_clock::now() - registeredBefore;

    ASSERT_TRUE(second);
    EXPECT_EQ(5000000, second->header.startTime);
    EXPECT_GE(answeredAfter, 500ms);
}

TEST(PacingTest, FastAnswersAtOnce) {
    // A frame ten seconds in, answered within two.
    CRunningServer server(MakeMedia({Video(0, 10, true), Video(100000000, 10)}), TestOptions());
    CTestClient client(server.Port());

    const std::vector<DataDatagram> received = client.Stream(client.RegisterAccepted(), 2, 2s);

    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(100000000, received[1].header.startTime);
}

TEST(LoopTest, TimesKeepRisingByTheClipLengthAndIdsKeepCounting) {
    ServerOptions options = TestOptions();
    options.loop = true;
    // Clip length 800000: the largest stop time.
    CRunningServer server(MakeMedia({Video(0, 10, true), Audio(0, 65), Video(400000, 10)}),
                          options);
    CTestClient client(server.Port());

    // Nine datagrams are three passes over the three frames.
    const std::vector<DataDatagram> received = client.Stream(client.RegisterAccepted(), 9);

    ASSERT_EQ(9u, received.size());
    const std::int64_t starts[] = {0, 0, 400000};
    const std::uint32_t ids[] = {1, 1, 2};
    for (std::size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        const std::int64_t pass = std::int64_t(i / 3);
        EXPECT_EQ(std::uint32_t(i + 1), received[i].header.seq);
        EXPECT_EQ(starts[i % 3] + pass * 800000, received[i].header.startTime);
        const bool video = received[i].header.streamType == STREAM_VIDEO;
        // Ids go on by the number of frames the stream has in a pass, two for video and one for
        // audio. In the third pass the video ids are 5 and 6 and the audio id is 3.
        EXPECT_EQ(ids[i % 3] + std::uint32_t(pass) * (video ? 2 : 1), received[i].header.frameId);
    }
}

// A clip as long as the media reader lets through (2^53 ticks), looped: from
// pass 1023 on its times would pass the largest the wire holds. --lose skips
// passes that fast, up to 10000 fragments for one request.
TEST(LoopTest, TimesOfALongClipStopAtTheLargestTimeInsteadOfOverflowing) {
    const std::int64_t clipLength = std::int64_t(1) << 53;
    const Media media = MakeMedia({Video(clipLength - 400000, 10, true)});
    ASSERT_EQ(clipLength, media.frames[0].stop);
    CPlaylist playlist(media, true);
    CPlaylistCursor cursor(playlist);

    // The one small frame fits in one fragment, so each call of Next is a new pass. 1100 passes
    // run well beyond the point where the times stop rising.
    for (std::int64_t pass = 0; pass < 1100; ++pass) {
        SCOPED_TRACE(pass);
        const std::optional<Fragment> fragment = cursor.Next();
        ASSERT_TRUE(fragment);
        // Pass 1023 starts at 2^63 - 400000, which still fits, but would stop at 2^63, one above
        // INT64_MAX. So the stop time is capped from pass 1023 and the start time from pass 1024;
        // the conditions also keep the expected values themselves from overflowing.
        const std::int64_t start =
            pass < 1024 ? pass * clipLength + (clipLength - 400000) : INT64_MAX;
        const std::int64_t stop = pass < 1023 ? (pass + 1) * clipLength : INT64_MAX;
        // ASSERT ends the test at the first wrong pass instead of repeating the failure for the
        // passes after it.
        ASSERT_EQ(start, fragment->start);
        ASSERT_EQ(stop, fragment->stop);
    }
}

TEST(LoopTest, WithoutLoopTheEndIsSilentAndReportedOnce) {
    CRunningServer server(MakeMedia({Video(0, 10, true), Audio(0, 65)}), TestOptions());
    CTestClient client(server.Port());

    // Asks for 10 though only 2 exist, so the stream ends by the 300 ms timeout.
    const std::vector<DataDatagram> received = client.Stream(client.RegisterAccepted(), 10, 300ms);
    client.SendRequest(2, REQ_DATA); // asked again, still nothing

    EXPECT_EQ(2u, received.size());
    EXPECT_FALSE(client.Receive(300ms));
    ASSERT_TRUE(server.WaitForEvent("client=1 reached the end of the media", 1s));
    // The server is stopped before its events are counted, so that a second report caused by the
    // repeated request is not missed.
    server.Stop();
    int ends = 0;
    for (const std::string& line : server.Events())
        ends += line.find("reached the end") != std::string::npos;
    EXPECT_EQ(1, ends);
}

} // namespace
} // namespace server_test
