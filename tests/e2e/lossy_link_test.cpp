// The clip over a link that loses, the test relay between the recorder and
// the reference server: the receiver asks again for what was lost within a
// few round trips, and what leaves the pins is the clip's frames in order,
// each once, all of them.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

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

struct LinkCase {
    const char* name;
    std::vector<std::string> serverOptions;
    const char* link; // each way
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LossyLink : public ::testing::TestWithParam<LinkCase> {};

// Each loss, of a request or of its answer, costs one re-send a few round
// trips after it, and the server answers a repeated echo with what it sent,
// so the whole clip arrives long before the recording ends. Sent live, the
// answers the server holds until their frames are due are not asked for
// again: re-sends answered are no more than the losses. The same with
// --stop-and-wait, one datagram at a time, and with the pipelined exchange
// our server offers, where each seq named missing counts as a re-send.
TEST_P(LossyLink, TheWholeClipReachesThePinsInOrderEachFrameOnce) {
    const LinkCase& c = GetParam();
    const std::string clip = ClipPath("plain.avi");
    const auto packets = ReadClipPackets(clip);
    RelayOptions link;
    link.seed = 22;
    std::string error;
    ASSERT_TRUE(ParseLinkConditions(c.link, link.toServer, error)) << error;
    ASSERT_TRUE(ParseLinkConditions(c.link, link.toClient, error)) << error;
    CRelayedServer server(clip, c.serverOptions, link);
    ASSERT_TRUE(server.Listening());

    // The clip spans 4 s; over the link it takes a little longer.
    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", "7"});
    const RelayCounts counts = server.StopRelay();
    SCOPED_TRACE(server.RelaySummary());
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectSummaryOfSamples(run);
    EXPECT_GE(counts.toServer.lost, 1u);
    EXPECT_GE(counts.toClient.lost, 1u);
    long long resent = 0, arrivedAfter = 0;
    ASSERT_TRUE(ResentOf(run.out, resent, arrivedAfter)) << run.out;
    EXPECT_GE(arrivedAfter, 2) << run.out;
    // A lost re-send is one loss more for the same answer; a few spare for a
    // loaded machine's delays.
    EXPECT_LE(arrivedAfter, static_cast<long long>(counts.toServer.lost + counts.toClient.lost) + 3)
        << run.out;
    ExpectClipSamples(packets, run);
    // Our server offers the pipelined exchange unless told not to.
    long long window = -1, held = -1;
    const bool bPipelined =
        std::sscanf(LineOf(run.out, "pipeline:").c_str(),
                    "pipeline: window %lld datagrams, %lld held for their order", &window,
                    &held) == 2;
    EXPECT_EQ(c.serverOptions != std::vector<std::string>{"--stop-and-wait"}, bPipelined)
        << run.out;
    if (bPipelined) {
        EXPECT_GE(window, 16) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LossyLink,
    ::testing::Values(LinkCase{"Fast", {"--fast"}, "loss=0.01"},
                      LinkCase{"Live", {}, "loss=0.01,delay=2"},
                      LinkCase{"LiveOneAtATime", {"--stop-and-wait"}, "loss=0.01,delay=2"}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace e2e
