// The clip served by the reference server, received by the filter in the
// recorder's graph under Wine: what leaves the pins, compared with the clip's
// own packets as ffprobe reads them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/e2e/e2e_support.h"
#include "tests/support/e2e/rebuildable.h"

namespace e2e {
namespace {

TEST(EndToEnd, FastStreamArrivesWholeInOrderWithThePinsTimes) {
    const std::string clip = ClipPath("grainy.avi");
    const auto packets = ReadClipPackets(clip);
    CReferenceServer server(clip, {"--fast"});
    ASSERT_TRUE(server.Listening());

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", "6"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectSummaryOfSamples(run);
    ExpectClipSamples(packets, run);
}

// The same from a server of ::1, reached by its address in brackets: the
// receiver's socket follows the server's family.
TEST(EndToEnd, AStreamFromAnIPv6ServerArrivesWhole) {
    const std::string clip = ClipPath("grainy.avi");
    const auto packets = ReadClipPackets(clip);
    CReferenceServer server(clip, {"--fast"}, "[::1]");
    ASSERT_TRUE(server.Listening()) << "no IPv6 loopback here?";
    ASSERT_EQ(0u, server.Address().find("LUX5://[::1]:"));

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", "6"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectSummaryOfSamples(run);
    ExpectClipSamples(packets, run);
    EXPECT_NE(std::string::npos, server.Stop().find(" from [::1]:"));
}

// A player opens a .lux5 file instead of an address: the recorder hands the
// file's path to Load, and the stream of the address inside arrives whole.
TEST(EndToEnd, ALux5FileOpensTheStreamOfItsAddress) {
    const std::string clip = ClipPath("plain.avi");
    const auto packets = ReadClipPackets(clip);
    CReferenceServer server(clip, {"--fast"});
    ASSERT_TRUE(server.Listening());
    const std::string file = WorkDirectory() + "/server.lux5";
    {
        std::ofstream out(file, std::ios::binary);
        out << "\xEF\xBB\xBF\r\n  " << server.Address() << "  \r\n";
    }

    const RecorderRun run = RunRecorder({WindowsPath(file), "--null", "--seconds", "5"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectClipSamples(packets, run);
}

// The recorder's AVI file read back by ffprobe: each stream's packets are the
// clip's, with the clip's times and key frames, and every frame decodes.
TEST(EndToEnd, RecordedAviHoldsTheClipsPacketsAndDecodes) {
    const std::string clip = ClipPath("plain.avi");
    const std::string avi = WorkDirectory() + "/recorded.avi";
    CReferenceServer server(clip, {"--fast"});
    ASSERT_TRUE(server.Listening());

    const RecorderRun run =
        RunRecorder({server.Address(), "--out", WindowsPath(avi), "--seconds", "5"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;

    const auto expected = ReadClipPackets(clip);
    const auto recorded = ReadClipPackets(avi);
    for (Stream stream : {Stream::Video, Stream::Audio}) {
        const auto want = OfStream(expected, stream), got = OfStream(recorded, stream);
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(std::tie(want[i].crc32, want[i].size, want[i].time, want[i].key),
                      std::tie(got[i].crc32, got[i].size, got[i].time, got[i].key))
                << "packet " << i;
    }
    const std::string errors = WorkDirectory() + "/decode.txt";
    const std::string decode =
        "ffmpeg -nostdin -v error -i '" + avi + "' -f null - 2> '" + errors + "'";
    EXPECT_EQ(0, std::system(decode.c_str()));
    EXPECT_EQ("", ReadWholeFile(errors));
}

TEST(EndToEnd, InjectedFaultsLoseExactlyTheFramesThatCannotBeRebuilt) {
    const std::string clip = ClipPath("grainy.avi");
    const auto packets = ReadClipPackets(clip);
    const std::string faultLog = WorkDirectory() + "/faults.txt";
    // One datagram at a time, as the frames expected lost are worked out.
    CReferenceServer server(clip, {"--fast", "--seed", "7", "--lose", "0.03", "--duplicate", "0.03",
                                   "--stall-every", "500", "--stall-for", "1500", "--fault-log",
                                   faultLog, "--stop-and-wait"});
    ASSERT_TRUE(server.Listening());

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", "10"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    server.Stop();
    ExpectSummaryOfSamples(run);
    // The stalls hold both streams for 1.5 s, which is no stall of the recorder's.
    for (Stream stream : {Stream::Video, Stream::Audio})
        EXPECT_GE(SummaryOf(run.out, stream).longestGap, 1.4) << run.out;

    int duplicates = 0, stalls = 0;
    const auto lost = ReadLostFragments(faultLog, &duplicates, &stalls);
    EXPECT_GT(lost.size(), 10u);
    EXPECT_GT(duplicates, 10);
    EXPECT_GE(stalls, 2);
    const Expected expected = Rebuildable(packets, lost);
    EXPECT_LT(expected.video.size(), OfStream(packets, Stream::Video).size());
    ExpectSamples(expected.video, OfStream(run.samples, Stream::Video), Stream::Video);
    ExpectSamples(expected.audio, OfStream(run.samples, Stream::Audio), Stream::Audio);
}

} // namespace
} // namespace e2e
