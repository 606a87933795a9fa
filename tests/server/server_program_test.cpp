// lux5server itself, as a child process: its command line, its first lines,
// its events, and a clean end with a summary on SIGTERM.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/server_harness.h"

namespace server_test {
namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program with its output in files; killed if a test leaves it running.
class CServerProcess {
  public:
    explicit CServerProcess(std::vector<std::string> args)
        : m_out(TemporaryPath("out.txt")), m_err(TemporaryPath("err.txt")) {
        args.insert(args.begin(), LUX5_SERVER_PROGRAM);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&m_pid, argv[0], &files, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~CServerProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit code, or -1 when it did not end within the timeout.
    int Wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    void Signal(int signal) const { kill(m_pid, signal); }
    // The port of its first line, once that line is complete; 0 if it never
    // came or names another address.
    int WaitForPort(const std::string& host = "127.0.0.1") {
        const std::string prefix = "listening on " + host + ":";
        for (int waited = 0; waited < 5000; waited += 10) {
            const std::string text = Out();
            if (text.find('\n') != std::string::npos)
                return text.compare(0, prefix.size(), prefix) == 0
                           ? std::stoi(text.substr(prefix.size()))
                           : 0;
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }
    std::string Out() const { return ReadWhole(m_out); }
    std::string Err() const { return ReadWhole(m_err); }

  private:
    std::string m_out, m_err;
    pid_t m_pid = -1;
};

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
};

class CommandLineTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineTest, BadUsageAndUnreadableMediaEndWithTheirCodes) {
    CServerProcess server(GetParam().args);
    EXPECT_EQ(GetParam().exitCode, server.Wait(10s));
    EXPECT_FALSE(server.Err().empty());
    EXPECT_EQ("", server.Out());
}

const std::string kClip = LUX5_SERVER_CLIP;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        UsageCase{"NoMedia", {"--fast"}, 2}, UsageCase{"MissingValue", {"--media"}, 2},
        UsageCase{"UnknownOption", {"--media", kClip, "--bogus"}, 2},
        UsageCase{"RateAboveOne", {"--media", kClip, "--lose", "1.5"}, 2},
        UsageCase{"NegativeCount", {"--media", kClip, "--max-clients", "-1"}, 2},
        UsageCase{"HostName", {"--media", kClip, "--listen", "localhost:9001"}, 2},
        UsageCase{"IPv6WithoutBrackets", {"--media", kClip, "--listen", "::1:9001"}, 2},
        UsageCase{"IPv6WithoutPort", {"--media", kClip, "--listen", "[::1]"}, 2},
        UsageCase{"IPv4InBrackets", {"--media", kClip, "--listen", "[127.0.0.1]:9001"}, 2},
        UsageCase{"NameInBrackets", {"--media", kClip, "--listen", "[localhost]:9001"}, 2},
        UsageCase{"PortTooBig", {"--media", kClip, "--listen", "127.0.0.1:65536"}, 2},
        UsageCase{"ZeroIdle", {"--media", kClip, "--idle-timeout", "0"}, 2},
        UsageCase{"StallForAlone", {"--media", kClip, "--stall-for", "10"}, 2},
        UsageCase{"Unreadable", {"--media", "/nonexistent/clip.avi"}, 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ProgramTest, ServesTheClipReportsItsClientsAndEndsCleanlyOnSigterm) {
    CServerProcess server(
        {"--media", kClip, "--listen", "127.0.0.1:0", "--fast", "--idle-timeout", "0.5"});
    const int port = server.WaitForPort();
    ASSERT_GT(port, 0) << server.Out() << server.Err();
    const CTestClient client{std::uint16_t(port)};

    const std::optional<Bytes> reply = client.Register();
    ASSERT_TRUE(reply);
    RegisterReply fields{};
    ASSERT_TRUE(ReadRegisterReply(reply->data(), int(reply->size()), fields));
    EXPECT_EQ(320, fields.width);
    EXPECT_EQ(240, fields.height);
    EXPECT_EQ(25, fields.frameRate);
    const auto received = client.Stream(ReadU32(reply->data()), 20);
    EXPECT_EQ(20u, received.size());
    client.Send({1, 2});
    std::this_thread::sleep_for(1s); // idle long enough to be forgotten

    server.Signal(SIGTERM);
    EXPECT_EQ(0, server.Wait(10s));
    std::istringstream out(server.Out());
    std::string line;
    std::getline(out, line);
    EXPECT_EQ("listening on 127.0.0.1:" + std::to_string(port), line);
    std::getline(out, line);
    EXPECT_NE(std::string::npos, line.find("320x240, 25 fps, 50 video frames")) << line;
    const std::string rest(std::istreambuf_iterator<char>(out), {});
    EXPECT_NE(std::string::npos, rest.find("registered client=1 token=")) << rest;
    EXPECT_NE(std::string::npos, rest.find("forgot client=1")) << rest;
    EXPECT_NE(std::string::npos, rest.find("summary: clients served 1, data datagrams sent 20"))
        << rest;
    EXPECT_NE(std::string::npos, rest.find("wrong length 1")) << rest;
}

// Its first line names the address as the filter's addresses write it, and
// whoever registers on ::1 is served there.
TEST(ProgramTest, ListensOnIPv6AndServesAClientThere) {
    CServerProcess server({"--media", kClip, "--listen", "[::1]:0", "--fast"});
    const int port = server.WaitForPort("[::1]");
    ASSERT_GT(port, 0) << server.Out() << server.Err();
    const CTestClient client{std::uint16_t(port), AF_INET6};
    const std::optional<Bytes> reply = client.Register();
    ASSERT_TRUE(reply);
    EXPECT_EQ(20u, client.Stream(ReadU32(reply->data()), 20).size());

    server.Signal(SIGTERM);
    EXPECT_EQ(0, server.Wait(10s));
    const std::string out = server.Out();
    EXPECT_EQ(0u, out.find("listening on [::1]:" + std::to_string(port) + "\n")) << out;
    EXPECT_NE(std::string::npos, out.find("registered client=1 token=")) << out;
    EXPECT_NE(std::string::npos, out.find(" from [::1]:")) << out;
    EXPECT_NE(std::string::npos, out.find("summary: clients served 1, data datagrams sent 20"))
        << out;
}

// The program offers the pipelined exchange unless told --stop-and-wait, and
// its summary counts a client that took it.
TEST(ProgramTest, OffersThePipelineUnlessToldToStopAndWait) {
    for (const bool stopAndWait : {false, true}) {
        SCOPED_TRACE(stopAndWait);
        CServerProcess server({"--media", kClip, "--listen", "127.0.0.1:0", "--fast",
                               stopAndWait ? "--stop-and-wait" : "--loop"});
        const int port = server.WaitForPort();
        ASSERT_GT(port, 0) << server.Out() << server.Err();
        const CTestClient client{std::uint16_t(port)};
        const std::optional<Bytes> reply = client.Register();
        ASSERT_TRUE(reply);
        EXPECT_EQ(std::size_t(stopAndWait ? kRegisterReplySize : kOfferingReplySize),
                  reply->size());
        WindowReport report{ReadU32(reply->data()), 5, 0, 0, {}};
        Bytes bytes(kReportLargestSize);
        bytes.resize(std::size_t(WriteWindowReport(bytes.data(), report)));
        client.Send(bytes);
        std::size_t received = 0;
        while (client.ReceiveData(300ms))
            ++received;
        EXPECT_EQ(stopAndWait ? 0u : 5u, received);

        server.Signal(SIGTERM);
        EXPECT_EQ(0, server.Wait(10s));
        const std::string out = server.Out();
        EXPECT_NE(std::string::npos,
                  out.find(stopAndWait ? "wrong length 1" : "pipelined: clients 1"))
            << out;
    }
}

} // namespace
} // namespace server_test
