// A broadcast that ends: the reference server plays its clip once, live, and
// then sends nothing more. With the user's EndAfterSilenceSeconds the filter
// ends both streams that long after, once every frame is out, and the
// recorder ends with them, early and successfully; a server that only pauses
// for less is followed, and 0 never ends anything.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// The number after "label" at the start of a line of out, or -1.
double NumberAfter(const std::string& out, const std::string& label) {
    const auto at = out.find("\n" + label);
    return at == std::string::npos ? -1 : std::stod(out.substr(at + 1 + label.size()));
}

double LastArrival(const std::vector<Sample>& samples) {
    double last = 0;
    for (const Sample& s : samples)
        last = std::max(last, s.arrival);
    return last;
}

struct BroadcastEnd {
    const char* what;
    std::uint32_t endAfterSilence; // seconds, the user's setting
    std::vector<std::string> serverOptions;
    const char* seconds; // the recording's
    int exitCode;
    const char* receiver; // the summary's receiver line
    const char* outcome;  // in the summary's outcome line
    bool bEndsEarly;      // the setting's time after the last sample
    bool bStalls;         // the server pauses on the way
};

void PrintTo(const BroadcastEnd& c, std::ostream* os) {
    *os << c.what;
}

class BroadcastEndTest : public ::testing::TestWithParam<BroadcastEnd> {};

TEST_P(BroadcastEndTest, EndsTheRecordingOnlyAfterTheSetSilence) {
    const BroadcastEnd& c = GetParam();
    const CUserSetting setting("EndAfterSilenceSeconds", c.endAfterSilence);
    const std::string clip = ClipPath("plain.avi");
    const auto packets = ReadClipPackets(clip);
    CReferenceServer server(clip, c.serverOptions);
    ASSERT_TRUE(server.Listening());

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", c.seconds});
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("\nreceiver: " + std::string(c.receiver) + "\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find(c.outcome)) << run.out;
    // Every frame the server sent reached the pins before the ends of the
    // streams, and none came twice.
    ExpectSummaryOfSamples(run);
    ExpectClipSamples(packets, run);

    const double duration = NumberAfter(run.out, "duration: ");
    const double afterLastSample = duration - LastArrival(run.samples);
    if (c.bEndsEarly) {
        // Late by the receive slice, the pins' polls and a loaded machine.
        EXPECT_GE(afterLastSample, c.endAfterSilence - 0.5) << run.out;
        EXPECT_LE(afterLastSample, c.endAfterSilence + 3.0) << run.out;
    } else {
        EXPECT_GE(duration, std::stod(c.seconds)) << run.out;
    }
    if (c.bStalls) {
        for (Stream stream : {Stream::Video, Stream::Audio})
            EXPECT_GE(SummaryOf(run.out, stream).longestGap, 1.4) << run.out;
    }
}

// The plain clip lasts 4 s live and takes about 160 datagrams a second; each
// stall of 1.5 s leaves the filter without an answer for up to 2.2 s (the
// server drops the requests meanwhile, the re-send after it is answered).
INSTANTIATE_TEST_SUITE_P(
    Cases, BroadcastEndTest,
    ::testing::Values(BroadcastEnd{"EndsTheSetTimeAfterTheServerStops",
                                   2,
                                   {},
                                   "30",
                                   0,
                                   "ended: the server went silent",
                                   "outcome:  recorded until the broadcast ended at ",
                                   true,
                                   false},
                      // Longer than the recorder's 5 s: the silence that ended
                      // the broadcast is no stall of its streams.
                      BroadcastEnd{"StallsShorterThanTheSetTimeAreFollowed",
                                   6,
                                   {"--stall-every", "300", "--stall-for", "1500"},
                                   "30",
                                   0,
                                   "ended: the server went silent",
                                   "outcome:  recorded until the broadcast ended at ",
                                   true,
                                   true},
                      // Without the end, the clip's end is a stall of the rest of the run,
                      // which lasts past the default's 10 s.
                      BroadcastEnd{"ZeroNeverEnds",
                                   0,
                                   {},
                                   "17",
                                   8,
                                   "streaming",
                                   "stream stalled: it ran out at",
                                   false,
                                   false}),
    [](const auto& test) { return std::string(test.param.what); });

} // namespace
} // namespace e2e
