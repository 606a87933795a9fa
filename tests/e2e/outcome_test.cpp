// How the recorder ends when the stream cannot be had: the filter's own
// message, the recorder's explanation and its exit code.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

const std::string kLongHost(40, 'h');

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

} // namespace
} // namespace e2e
