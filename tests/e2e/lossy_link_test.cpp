// The clip over a link that loses, the test relay between the recorder and
// the reference server: the receiver asks again for what was lost, and what
// leaves the pins is the clip's frames in order, each once.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/relayed_server.h"

namespace e2e {
namespace {

// "resent:   19 requests after silence, 11 datagrams arrived after them"
bool ResentOf(const std::string& recorderOut, long long& requests, long long& arrived) {
    const auto at = recorderOut.find("\nresent:");
    return at != std::string::npos &&
           std::sscanf(recorderOut.c_str() + at,
                       "\nresent: %lld requests after silence, %lld datagrams arrived", &requests,
                       &arrived) == 2;
}

// Each lost datagram costs the receiver a second of silence before it asks
// again, so the run ends with part of the clip: the part that came must be
// the clip's beginning, whole.
TEST(LossyLink, WhatReachesThePinsIsTheClipsBeginningInOrderEachFrameOnce) {
    const std::string clip = ClipPath("plain.avi");
    const auto packets = ReadClipPackets(clip);
    RelayOptions link;
    link.seed = 22;
    link.toServer.loss = 0.01;
    link.toClient.loss = 0.01;
    CRelayedServer server(clip, {"--fast"}, link);
    ASSERT_TRUE(server.Listening());

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", "5"});
    const RelayCounts counts = server.StopRelay();
    SCOPED_TRACE(server.RelaySummary());
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectSummaryOfSamples(run);
    // Both ways lost datagrams, and some that were lost were asked for again and came.
    EXPECT_GE(counts.toServer.lost, 1u);
    EXPECT_GE(counts.toClient.lost, 1u);
    long long resent = 0, arrivedAfter = 0;
    ASSERT_TRUE(ResentOf(run.out, resent, arrivedAfter)) << run.out;
    EXPECT_GE(arrivedAfter, 2) << run.out;

    for (Stream stream : {Stream::Video, Stream::Audio}) {
        const auto expected = OfStream(packets, stream);
        const auto samples = OfStream(run.samples, stream);
        ASSERT_LE(samples.size(), expected.size());
        EXPECT_GE(samples.size(), expected.size() / 5) << run.out;
        ExpectSamples({expected.begin(), expected.begin() + std::ptrdiff_t(samples.size())},
                      samples, stream);
    }
}

} // namespace
} // namespace e2e
