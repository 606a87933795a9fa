// How the recorder ends when the stream cannot be had: the filter's own
// message, the recorder's explanation and its exit code. And when the streams
// came but not as live streams do: one stalled, one delivered nothing, one
// ended long before the other.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// A loopback UDP port nobody listens on: bound once to learn a free one.
int UnusedPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

struct Outcome {
    const char* what;
    std::vector<std::string> serverOptions; // no server at all when empty
    std::string address;                    // the server's when empty
    std::vector<std::string> recorderOptions;
    int exitCode;
    const char* message; // in what the recorder printed
};

void PrintTo(const Outcome& c, std::ostream* os) {
    *os << c.what;
}

class RecorderOutcome : public ::testing::TestWithParam<Outcome> {};

TEST_P(RecorderOutcome, EndsWithItsMessageAndExitCode) {
    const Outcome& c = GetParam();
    std::unique_ptr<CReferenceServer> server;
    std::string address = c.address;
    if (!c.serverOptions.empty()) {
        server = std::make_unique<CReferenceServer>(ClipPath("plain.avi"), c.serverOptions);
        ASSERT_TRUE(server->Listening());
        address = server->Address();
    } else if (address.empty()) {
        address = "LUX5://127.0.0.1:" + std::to_string(UnusedPort());
    }
    std::vector<std::string> options = {address, "--null", "--seconds", "8"};
    options.insert(options.end(), c.recorderOptions.begin(), c.recorderOptions.end());

    const RecorderRun run = RunRecorder(options);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
}

// One character longer than DNS carries.
const std::string kLongHost(254, 'h');

INSTANTIATE_TEST_SUITE_P(
    Failures, RecorderOutcome,
    ::testing::Values(
        Outcome{
            "ServerRefusesEveryRegistration", {"--refuse-all"}, "", {}, 5, "连接数太多，拒绝连接"},
        Outcome{"ServerNeverAnswersTheRegistration", {"--ignore-register"}, "", {}, 6, "连接超时"},
        // Wine reports no unreachable port on a UDP socket: the filter waits
        // out its three seconds.
        Outcome{"NothingListens", {}, "", {}, 6, "连接超时"},
        Outcome{"OverLongDatagramBreaksTheStreamOff",
                {"--fast", "--loop", "--overlong-after", "200"},
                "",
                {},
                7,
                "broke off"},
        Outcome{
            "FilterRefusesTheAddress", {}, "LUX5://" + kLongHost + ":9001", {}, 2, "0x80070057"},
        Outcome{"FilterCannotBeLoaded",
                {},
                "LUX5://127.0.0.1:9",
                {"--filter", "Z:\\nowhere\\none.ax"},
                3,
                "none.ax"}),
    [](const auto& info) { return std::string(info.param.what); });

// With the user's setting that turns the filter's boxes off, the graph's
// error is all the recorder hears of the failure: the same exit codes, and
// the filter's own code in what it prints.
class RecorderOutcomeWithoutBoxes : public ::testing::TestWithParam<Outcome> {};

TEST_P(RecorderOutcomeWithoutBoxes, EndsWithTheExitCodeOfTheFiltersError) {
    const Outcome& c = GetParam();
    CReferenceServer server(ClipPath("plain.avi"), c.serverOptions);
    ASSERT_TRUE(server.Listening());
    const CMessageBoxesOff boxesOff;

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", "8"});
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RecorderOutcomeWithoutBoxes,
    ::testing::Values(
        Outcome{"ServerRefusesEveryRegistration", {"--refuse-all"}, "", {}, 5, "(0x80040A02)"},
        Outcome{
            "ServerNeverAnswersTheRegistration", {"--ignore-register"}, "", {}, 6, "(0x80040A03)"}),
    [](const auto& info) { return std::string(info.param.what); });

// The longest gap between two samples of one stream, as the summary gives it.
struct Gap {
    Stream stream;
    double least, most; // seconds
};

struct Flow {
    const char* what;
    const char* clip;
    std::vector<std::string> serverOptions;
    const char* seconds;
    int exitCode;
    const char* message; // in what the recorder printed
    std::optional<Gap> gap;
};

void PrintTo(const Flow& c, std::ostream* os) {
    *os << c.what;
}

class RecorderVerdict : public ::testing::TestWithParam<Flow> {};

TEST_P(RecorderVerdict, SaysHowTheStreamsFlowed) {
    const Flow& c = GetParam();
    CReferenceServer server(ClipPath(c.clip), c.serverOptions);
    ASSERT_TRUE(server.Listening());

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", c.seconds});
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
    ExpectSummaryOfSamples(run);
    if (c.gap) {
        const double gap = SummaryOf(run.out, c.gap->stream).longestGap;
        EXPECT_GE(gap, c.gap->least) << run.out;
        EXPECT_LE(gap, c.gap->most) << run.out;
    }
}

// The server's stalls hold both streams; --stall-every counts datagrams, about
// 160 a second of the plain clip live, and without --stall-for a stall lasts
// for good. short_audio.avi has 8 s of video and 1 s of audio, so looped its
// audio pauses for 7 s of every 8; video_only.avi has no audio at all. The
// grainy clip's first frame takes five datagrams: one, then a stall for good,
// leaves both pins without a sample.
INSTANTIATE_TEST_SUITE_P(
    Streams, RecorderVerdict,
    ::testing::Values(
        Flow{"BothStreamsStallForSixSeconds",
             "plain.avi",
             {"--loop", "--stall-every", "300", "--stall-for", "6000"},
             "10",
             8,
             "stream stalled: no sample for",
             Gap{Stream::Video, 5.5, 7.5}},
        Flow{"BothStreamsStopForGood",
             "plain.avi",
             {"--loop", "--stall-every", "300"},
             "8",
             8,
             "stream stalled: it ran out at",
             {}},
        Flow{"AudioPausesWhileVideoGoesOn",
             "short_audio.avi",
             {"--loop"},
             "10",
             8,
             "the audio stream stalled: no sample for",
             Gap{Stream::Audio, 6.5, 7.5}},
        Flow{"StallOfTwoSecondsIsNoStall",
             "plain.avi",
             {"--loop", "--stall-every", "300", "--stall-for", "2000"},
             "8",
             0,
             "recorded (exit 0)",
             Gap{Stream::Video, 1.5, 3.5}},
        // All 6 s of the clip within the first second: what came covers the
        // run up to about 6 s, and the 3 s after are no stall.
        Flow{"FastClipIsNoStall", "grainy.avi", {"--fast"}, "9", 0, "recorded (exit 0)", {}},
        // Sent fast, the video's samples span 8 s, past the end of the 4 s
        // run, the audio's 1 s: the audio ran out about 3 s before the end.
        Flow{"FastVideoPastTheRunsEndIsNoEarlyEnd",
             "short_audio.avi",
             {"--fast"},
             "4",
             0,
             "recorded (exit 0)",
             {}},
        Flow{"AudioDeliversNothing",
             "video_only.avi",
             {},
             "6",
             9,
             "the audio stream delivered nothing",
             {}},
        Flow{"NeitherStreamDelivers",
             "grainy.avi",
             {"--stall-every", "1"},
             "6",
             9,
             "neither stream delivered a sample",
             {}},
        Flow{"AudioEndsLongBeforeVideo",
             "short_audio.avi",
             {},
             "8",
             10,
             "the audio stream ended",
             {}}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace e2e
