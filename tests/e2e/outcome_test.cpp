// How the recorder ends when the stream cannot be had: the filter's own
// message, the recorder's explanation and its exit code. And when the streams
// came but not as live streams do: one stalled, one delivered nothing, one
// ended long before the other.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/support/script_peer.h"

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

// A register reply of this many bytes, which no server of ours sends: as much
// of an accepting one as fits, then zeros.
CScriptPeer::Script RegisterReplyOf(std::size_t size) {
    return [size](const CScriptPeer::Bytes&, int n) -> std::vector<CScriptPeer::Bytes> {
        if (n != 0)
            return {};
        CScriptPeer::Bytes reply = {0, 0, 0, 0, 0, 1, 0x40, 0x01, 0xF0, 0x00, 25};
        reply.resize(size);
        return {reply};
    };
}

// What the filter meets: the reference server with its options, else a
// scripted peer that answers the registration with replyBytes, else the
// row's address, else a port nobody listens on.
struct Outcome {
    const char* what;
    std::vector<std::string> serverOptions;
    std::optional<std::size_t> replyBytes;
    std::string address;
    std::vector<std::string> recorderOptions;
    int exitCode;
    std::string message;  // in what the recorder printed
    const char* receiver; // the summary's receiver line; nullptr: no summary
};

void PrintTo(const Outcome& c, std::ostream* os) {
    *os << c.what;
}

RecorderRun RunOutcome(const Outcome& c) {
    std::unique_ptr<CReferenceServer> server;
    std::unique_ptr<CScriptPeer> peer;
    std::string address = c.address;
    if (!c.serverOptions.empty()) {
        server = std::make_unique<CReferenceServer>(ClipPath("plain.avi"), c.serverOptions);
        if (!server->Listening()) {
            ADD_FAILURE() << "the reference server did not start";
            return {};
        }
        address = server->Address();
    } else if (c.replyBytes) {
        peer = std::make_unique<CScriptPeer>(RegisterReplyOf(*c.replyBytes));
        address = "LUX5://127.0.0.1:" + std::to_string(peer->Port());
    } else if (address.empty()) {
        address = "LUX5://127.0.0.1:" + std::to_string(UnusedPort());
    }
    std::vector<std::string> options = {address, "--null", "--seconds", "8"};
    options.insert(options.end(), c.recorderOptions.begin(), c.recorderOptions.end());
    return RunRecorder(options);
}

// The exit code, the words, and the receiver's state in the summary all say
// the same.
void ExpectOutcome(const Outcome& c, const RecorderRun& run) {
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
    if (!c.receiver)
        return;
    EXPECT_NE(std::string::npos, run.out.find("\nreceiver: " + std::string(c.receiver) + "\n"))
        << run.out;
}

class RecorderOutcome : public ::testing::TestWithParam<Outcome> {};

// The filter's boxes in Chinese, as they have always been; RecorderOutcomeInEnglish has the
// English ones.
TEST_P(RecorderOutcome, EndsWithItsMessageAndExitCode) {
    const CFilterLanguage chinese("zh");
    ExpectOutcome(GetParam(), RunOutcome(GetParam()));
}

// One character longer than DNS carries.
const std::string kLongHost(254, 'h');
// A name that resolves nowhere (.invalid is kept so for good) and that no
// name server is even asked for: its first label is longer than the 63
// bytes DNS carries, so the resolver gives up on this machine, at once.
const std::string kUnresolvableHost = std::string(64, 'n') + ".invalid";

INSTANTIATE_TEST_SUITE_P(
    Failures, RecorderOutcome,
    ::testing::Values(
        Outcome{"ServerRefusesEveryRegistration",
                {"--refuse-all"},
                {},
                "",
                {},
                5,
                "too many connections: 连接数太多，拒绝连接",
                "refused by the server"},
        // The filter takes a reply it cannot read as no server of ours.
        Outcome{
            "EmptyRegisterReply", {}, 0, "", {}, 5, "no server of ours", "refused by the server"},
        Outcome{
            "OneByteRegisterReply", {}, 1, "", {}, 5, "no server of ours", "refused by the server"},
        Outcome{"RegisterReplyOneByteShort",
                {},
                10,
                "",
                {},
                5,
                "no server of ours",
                "refused by the server"},
        Outcome{"RegisterReplyLongerThanTheBuffer",
                {},
                4097,
                "",
                {},
                5,
                "no server of ours",
                "refused by the server"},
        Outcome{"LongestRegisterReply",
                {},
                65507,
                "",
                {},
                5,
                "no server of ours (an empty, short or over-long reply): 服务器不存在",
                "refused by the server"},
        Outcome{"ServerNeverAnswersTheRegistration",
                {"--ignore-register"},
                {},
                "",
                {},
                6,
                "within about 3 s: 连接超时",
                "no answer from the server"},
        // Wine reports no unreachable port on a UDP socket: the filter waits
        // out its three seconds.
        Outcome{"NothingListens", {}, {}, "", {}, 6, "连接超时", "no answer from the server"},
        Outcome{"HostDoesNotResolve",
                {},
                {},
                "LUX5://" + kUnresolvableHost + ":9001",
                {},
                6,
                "the host name could not be resolved: 无法解析主机名：" + kUnresolvableHost,
                "host not found"},
        Outcome{"OverLongDatagramBreaksTheStreamOff",
                {"--fast", "--loop", "--overlong-after", "200"},
                {},
                "",
                {},
                7,
                "broke off",
                "ended"},
        // What went wrong and what to do, in words, with the HRESULT after them.
        Outcome{"FilterRefusesTheAddress",
                {},
                {},
                "LUX5://" + kLongHost + ":9001",
                {},
                2,
                ": the address must look like LUX5://host:port: a host name of at most 253 "
                "characters, an IPv6 address in brackets (0x80070057)",
                "waiting for an address"},
        Outcome{"AddressOfAnotherScheme",
                {},
                {},
                "http://127.0.0.1:9001",
                {},
                2,
                "the filter refused the address http://127.0.0.1:9001: the address must look like "
                "LUX5://host:port, or name a .lux5 file (0x80004005)",
                "waiting for an address"},
        Outcome{"MissingAddressFile",
                {},
                {},
                "Z:\\nowhere\\server.lux5",
                {},
                2,
                ": the .lux5 file does not exist: check its path (0x80070003)",
                "waiting for an address"},
        Outcome{"UnwritableStatsFile",
                {},
                {},
                "",
                {"--stats", "Z:\\nowhere\\stats.txt"},
                1,
                "cannot write the stats file Z:\\nowhere\\stats.txt: check that its folder "
                "exists and that you may write there (0x80070003)",
                nullptr},
        Outcome{"FilterCannotBeLoaded",
                {},
                {},
                "LUX5://127.0.0.1:9",
                {"--filter", "Z:\\nowhere\\none.ax"},
                3,
                "Z:\\nowhere\\none.ax does not exist: give the module's path with --filter, or "
                "register it with regsvr32 (0x8007007E)",
                nullptr}),
    [](const auto& test) { return std::string(test.param.what); });

// The filter's boxes in English, as the recorder quotes them.
class RecorderOutcomeInEnglish : public ::testing::TestWithParam<Outcome> {};

TEST_P(RecorderOutcomeInEnglish, QuotesTheBoxInTheUsersLanguage) {
    const CFilterLanguage english("en");
    ExpectOutcome(GetParam(), RunOutcome(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RecorderOutcomeInEnglish,
    ::testing::Values(
        Outcome{"ServerRefusesEveryRegistration",
                {"--refuse-all"},
                {},
                "",
                {},
                5,
                "too many connections: The server has too many connections and refused this "
                "one: try again later.",
                "refused by the server"},
        Outcome{"EmptyRegisterReply",
                {},
                0,
                "",
                {},
                5,
                "(an empty, short or over-long reply): There is no server at this address: what "
                "answered is no streaming server of ours.",
                "refused by the server"},
        Outcome{"HostDoesNotResolve",
                {},
                {},
                "LUX5://" + kUnresolvableHost + ":9001",
                {},
                6,
                "the host name could not be resolved: The server's host name could not be "
                "resolved: " +
                    kUnresolvableHost,
                "host not found"}),
    [](const auto& test) { return std::string(test.param.what); });

// The AVI file is opened once the graph is built: one it cannot write ends
// the recording before it runs.
TEST(RecorderOutcomeOfAFile, AnUnwritableAviFileSaysWhatToDo) {
    const RecorderRun run = RunRecorder({"LUX5://127.0.0.1:" + std::to_string(UnusedPort()),
                                         "--out", "Z:\\nowhere\\out.avi", "--seconds", "1"});
    EXPECT_EQ(4, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("lux5rec: the AVI file Z:\\nowhere\\out.avi cannot be written: check "
                           "that its folder exists and that you may write there (0x80070003)"))
        << run.out << run.err;
}

// With the user's setting that turns the filter's boxes off, the graph's
// error is all the recorder hears of the failure: the same exit codes, and
// the filter's own code in what it prints.
class RecorderOutcomeWithoutBoxes : public ::testing::TestWithParam<Outcome> {};

TEST_P(RecorderOutcomeWithoutBoxes, EndsWithTheExitCodeOfTheFiltersError) {
    const CMessageBoxesOff boxesOff;
    ExpectOutcome(GetParam(), RunOutcome(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RecorderOutcomeWithoutBoxes,
    ::testing::Values(
        Outcome{"ServerRefusesEveryRegistration",
                {"--refuse-all"},
                {},
                "",
                {},
                5,
                "(0x80040A02)",
                "refused by the server"},
        Outcome{"EmptyRegisterReply", {}, 0, "", {}, 5, "(0x80040A02)", "refused by the server"},
        Outcome{"ServerNeverAnswersTheRegistration",
                {"--ignore-register"},
                {},
                "",
                {},
                6,
                "(0x80040A03)",
                "no answer from the server"},
        Outcome{"HostDoesNotResolve",
                {},
                {},
                "LUX5://" + kUnresolvableHost + ":9001",
                {},
                6,
                "the host name could not be resolved (0x80040A04)",
                "host not found"}),
    [](const auto& test) { return std::string(test.param.what); });

// A process that keeps scribbling on the video ring: the pin rebuilds its
// header a few times, then gives up on it, and the recording ends as a
// stream that broke off.
TEST(RecorderOutcomeOfARing, ARingDamagedPastRepairBreaksTheStreamOff) {
    CReferenceServer server(ClipPath("plain.avi"), {"--loop"});
    ASSERT_TRUE(server.Listening());
    CRecorder recorder;
    ASSERT_TRUE(recorder.Start({server.Address(), "--null", "--seconds", "30"}));
    // Until the recorder ends, or for longer than its run would last.
    for (int i = 0; i < 200 && !recorder.Ended(); ++i) {
        ScribbleOnRing(kFixedVideoRing);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const RecorderRun run = recorder.Finish();
    EXPECT_EQ(7, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              run.out.find("outcome:  the stream broke off: a ring of the filter was damaged past "
                           "repair (0x80040A01) (exit 7)"))
        << run.out;
}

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
    [](const auto& test) { return std::string(test.param.what); });

} // namespace
} // namespace e2e
