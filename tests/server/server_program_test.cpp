// lux5server itself, as a child process: its command line, its first lines,
// its events, and a clean end with a summary on SIGTERM.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/server_harness.h"

namespace server_test {
namespace {

// These tests run the server program as a child process and check its exit code, its words and
// what it serves. CServerProcess starts the child with its output going to files, and its
// destructor kills a child that is still running. A serving test calls WaitForPort to learn the
// port, talks to it through a CTestClient, sends SIGTERM, and calls Wait before it reads the
// summary. Bad command lines are rows of a table that one test goes through. ReadWhole opens the
// file anew on each call, so it can follow output that still grows; a file that does not open
// gives an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program with its output in files; killed if a test leaves it running.
class CServerProcess {
  public:
    // The arguments are a copy because the program's path is put in front of them and argv needs
    // pointers to writable characters.
    explicit CServerProcess(std::vector<std::string> args)
        : m_out(TemporaryPath("out.txt")), m_err(TemporaryPath("err.txt")) {
        args.insert(args.begin(), LUX5_SERVER_PROGRAM);
        // These pointers lead into the strings of args, so args must not change or go away before
        // the spawn.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        // A null pointer marks the end of argv for the new program.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The child opens these files as its descriptors 1 and 2 before the program starts.
        // O_TRUNC empties what an earlier child left at the same path.
        posix_spawn_file_actions_addopen(&files, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // posix_spawn takes argv[0] as a path and returns an error number on failure. m_pid is
        // then set back to -1, so that Wait returns at once and the destructor has nothing to
        // kill.
        if (posix_spawn(&m_pid, argv[0], &files, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~CServerProcess() {
        // After Wait has collected the child m_pid is -1. The check matters because kill takes -1
        // to mean every process it may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            // Collects the killed child so that it does not stay behind as a zombie. SIGKILL
            // cannot be caught, so this wait ends.
            waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit code, or -1 when it did not end within the timeout.
    int Wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            // With WNOHANG waitpid returns 0 while the child still runs, and the loop asks again
            // after 10 ms.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // A collected process id may be given to another process, so it is forgotten here.
                m_pid = -1;
                // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9,
                // gives 137. A crash thus cannot pass for exit code 0, 1 or 2.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        // After a timeout m_pid is kept, so the destructor still ends the child.
        return -1;
    }
    // To be called before Wait has returned an exit code, while m_pid still names the child.
    void Signal(int signal) const { kill(m_pid, signal); }
    // The port of its first line, once that line is complete; 0 if it never
    // came or names another address.
    int WaitForPort(const std::string& host = "127.0.0.1") {
        const std::string prefix = "listening on " + host + ":";
        // Up to 500 looks with 10 ms between them, about five seconds.
        for (int waited = 0; waited < 5000; waited += 10) {
            const std::string text = Out();
            // Without the line's end the port might be there only in part: "90" could be the
            // beginning of 9001.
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

// What the server says, on standard error, when it cannot run: what went
// wrong and what to do.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // In the table 2 stands for a command line that is wrong in itself, 1 for a file that cannot
    // be read, served or written.
    int exitCode;
    // Looked for right after the program's name on standard error. It may hold {tmp}/, which is
    // replaced as in the arguments.
    std::string message;
};

// GoogleTest finds this by its argument type and prints the row's name instead of the raw bytes of
// the struct.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

// A file ffmpeg reads that holds neither of the streams served: a second of
// 8 kHz 16-bit PCM in a WAV file.
void WriteWaveFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // Both helpers write in the machine's own byte order, which must be little-endian to match the
    // WAV format.
    const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<char*>(&v), 4); };
    const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<char*>(&v), 2); };
    // 8000 samples of two bytes, one second of sound.
    const std::uint32_t bytes = 16000;
    out << "RIFF";
    // The size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the data
    // chunk's head make 36, then the samples.
    u32(36 + bytes);
    out << "WAVEfmt ";
    // The length of the format fields that follow, up to the bits per sample.
    u32(16);
    u16(1); // PCM
    // One channel.
    u16(1);
    u32(8000);
    // Bytes per second: 8000 samples times 2 bytes. The next two fields are the bytes per sample
    // frame and the bits per sample.
    u32(16000);
    u16(2);
    u16(16);
    out << "data";
    u32(bytes);
    out << std::string(bytes, '\0');
}

// The rows name the test's scratch folder as {tmp}/, where tone.wav (see
// above) and notes.avi, a line of text, lie.
std::string InScratch(std::string text, const std::string& folder) {
    // The loop ends when no mark is left, so the folder must not contain the mark itself. The six
    // characters include the slash, so the folder has to bring its own: with "/x/",
    // "{tmp}/notes.avi" becomes "/x/notes.avi".
    for (std::size_t at; (at = text.find("{tmp}/")) != std::string::npos;)
        text.replace(at, 6, folder);
    return text;
}

class CommandLineTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineTest, BadUsageAndUnreadableMediaEndWithTheirCodesAndWords) {
    const std::string folder = TemporaryPath("");
    WriteWaveFile(folder + "tone.wav");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // server starts.
    std::ofstream(folder + "notes.avi") << "not a clip\n";
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args)
        args.push_back(InScratch(arg, folder));
    CServerProcess server(args);
    // Waiting comes first because the output is final only once the child has ended. A server that
    // started to serve instead would give -1 after ten seconds.
    EXPECT_EQ(GetParam().exitCode, server.Wait(10s));
    EXPECT_NE(std::string::npos,
              server.Err().find("lux5server: " + InScratch(GetParam().message, folder)))
        << server.Err();
    // Complaints belong on standard error alone, and no "listening on" line may have come before
    // them.
    EXPECT_EQ("", server.Out());
}

const std::string kClip = LUX5_SERVER_CLIP;
// The rows about --listen put this after the quoted value, so the wording stands in one place.
const std::string kListenTakes = "; it takes HOST:PORT, an IPv4 address (127.0.0.1:9001) or an "
                                 "IPv6 one in brackets ([::1]:9001), never a name";
const std::string kMakeClip = ": make one with scripts/make_clip.sh";

// Most rows give the real clip, so that the option in question is the only thing wrong. "::1:9001"
// is refused because without brackets it reads as an IPv6 address itself and leaves no port to
// find. 65536 is one above the highest port. The rows with code 1 have a valid command line and
// fail later, on the media file or the fault log.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        UsageCase{"NoMedia", {"--fast"}, 2, "--media FILE is required"},
        UsageCase{"MissingValue", {"--media"}, 2, "--media needs a value"},
        UsageCase{"UnknownOption", {"--media", kClip, "--bogus"}, 2, "unknown option --bogus"},
        UsageCase{"RateAboveOne",
                  {"--media", kClip, "--lose", "1.5"},
                  2,
                  "bad value for --lose: \"1.5\"; it takes a probability from 0 to 1"},
        UsageCase{"NegativeCount",
                  {"--media", kClip, "--max-clients", "-1"},
                  2,
                  "bad value for --max-clients: \"-1\"; it takes a whole number from 0 to 65536"},
        UsageCase{"HostName",
                  {"--media", kClip, "--listen", "localhost:9001"},
                  2,
                  "bad value for --listen: \"localhost:9001\"" + kListenTakes},
        UsageCase{"IPv6WithoutBrackets",
                  {"--media", kClip, "--listen", "::1:9001"},
                  2,
                  "bad value for --listen: \"::1:9001\"" + kListenTakes},
        UsageCase{"IPv6WithoutPort",
                  {"--media", kClip, "--listen", "[::1]"},
                  2,
                  "bad value for --listen: \"[::1]\"" + kListenTakes},
        UsageCase{"IPv4InBrackets",
                  {"--media", kClip, "--listen", "[127.0.0.1]:9001"},
                  2,
                  "bad value for --listen: \"[127.0.0.1]:9001\"" + kListenTakes},
        UsageCase{"NameInBrackets",
                  {"--media", kClip, "--listen", "[localhost]:9001"},
                  2,
                  "bad value for --listen: \"[localhost]:9001\"" + kListenTakes},
        UsageCase{"PortTooBig",
                  {"--media", kClip, "--listen", "127.0.0.1:65536"},
                  2,
                  "bad value for --listen: \"127.0.0.1:65536\"" + kListenTakes},
        UsageCase{"ZeroIdle",
                  {"--media", kClip, "--idle-timeout", "0"},
                  2,
                  "bad value for --idle-timeout: \"0\"; it takes seconds above 0, up to 86400"},
        UsageCase{"StallForAlone",
                  {"--media", kClip, "--stall-for", "10"},
                  2,
                  "--stall-for needs --stall-every"},
        UsageCase{"Unreadable",
                  {"--media", "/nonexistent/clip.avi"},
                  1,
                  "cannot open /nonexistent/clip.avi: No such file or directory: give the path of "
                  "a clip to serve, or make one with scripts/make_clip.sh"},
        UsageCase{"NotAMediaFile",
                  {"--media", "{tmp}/notes.avi"},
                  1,
                  "cannot open {tmp}/notes.avi: Invalid data found when processing input: give the "
                  "path of a clip to "
                  "serve, or make one with scripts/make_clip.sh"},
        UsageCase{"NeitherStream",
                  {"--media", "{tmp}/tone.wav"},
                  1,
                  "{tmp}/tone.wav has no MPEG-4 Part 2 video and no GSM 6.10 (Microsoft) audio" +
                      kMakeClip},
        UsageCase{"UnwritableFaultLog",
                  {"--media", kClip, "--fault-log", "/nonexistent/faults.txt"},
                  1,
                  "cannot write the fault log /nonexistent/faults.txt: No such file or directory: "
                  "check that its folder exists and that you may write there"}),
    [](const auto& test) { return std::string(test.param.name); });

// The project's version, whatever else is on the command line.
TEST(ProgramTest, VersionPrintsTheProjectsVersion) {
    // With --media alone the program would go on to serve; --version must win and end it.
    CServerProcess server({"--media", kClip, "--version"});
    EXPECT_EQ(0, server.Wait(10s));
    EXPECT_EQ("lux5server " LUX5_PROJECT_VERSION "\n", server.Out());
    EXPECT_EQ("", server.Err());
}

// A port another program holds: the server says so and how to get another.
TEST(ProgramTest, APortInUseSaysHowToListenElsewhere) {
    // The test itself holds the port, so the clash does not depend on what else runs on the
    // machine.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is still 0, so the system picks a free one; getsockname then writes
    // it back into the same struct.
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size));
    // The port is stored in network byte order, and ntohs turns it into the number to print.
    const std::string listen = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    CServerProcess server({"--media", kClip, "--listen", listen});
    EXPECT_EQ(1, server.Wait(10s));
    // Closed only after the server has ended, or the port could be free by the time it tries to
    // bind.
    close(holder);
    EXPECT_NE(std::string::npos,
              server.Err().find("lux5server: cannot listen on " + listen +
                                ": Address already in use: another program listens there; give "
                                "another port with --listen HOST:PORT, or port 0 for a free one"))
        << server.Err();
}

// Each option with its meaning, and the defaults a user would otherwise guess.
TEST(ProgramTest, HelpGivesEachOptionsMeaningAndDefault) {
    CServerProcess server({"--help"});
    EXPECT_EQ(0, server.Wait(10s));
    const std::string help = server.Out();
    // The search wants a line break, two spaces, the option and a space. A mention of the option
    // inside another one's text therefore does not count.
    for (const char* option :
         {"--media FILE", "--listen HOST:PORT", "--fast", "--loop", "--max-clients N",
          "--idle-timeout S", "--seed N", "--lose R", "--duplicate R", "--stall-every N",
          "--stall-for MS", "--overlong-after N", "--refuse-all", "--ignore-register",
          "--fault-log FILE", "--stop-and-wait", "--version"})
        EXPECT_NE(std::string::npos, help.find("\n  " + std::string(option) + " "))
            << option << " has no line of its own:\n"
            << help;
    // These are looked for anywhere in the text, so the check does not tie a default to its
    // option.
    for (const char* text : {"(default 127.0.0.1:9001)", "(default 16)", "(default 10)",
                             "(default 1)", "(default 0: for good)", "scripts/make_clip.sh"})
        EXPECT_NE(std::string::npos, help.find(text)) << text << ":\n" << help;
}

TEST(ProgramTest, ServesTheClipReportsItsClientsAndEndsCleanlyOnSigterm) {
    CServerProcess server(
        {"--media", kClip, "--listen", "127.0.0.1:0", "--fast", "--idle-timeout", "0.5"});
    // Port 0 lets the system choose, so the real port has to be read from the first line.
    const int port = server.WaitForPort();
    ASSERT_GT(port, 0) << server.Out() << server.Err();
    // The braces matter: with round brackets this line would declare a function named client.
    const CTestClient client{std::uint16_t(port)};

    const std::optional<Bytes> reply = client.Register();
    ASSERT_TRUE(reply);
    RegisterReply fields{};
    ASSERT_TRUE(ReadRegisterReply(reply->data(), int(reply->size()), fields));
    EXPECT_EQ(320, fields.width);
    EXPECT_EQ(240, fields.height);
    EXPECT_EQ(25, fields.frameRate);
    // The limit of 20 ends the stream inside the clip, and no further request follows the last
    // datagram, so the summary can be held to exactly 20.
    const auto received = client.Stream(ReadU32(reply->data()), 20);
    EXPECT_EQ(20u, received.size());
    // Two bytes are too short for any request; they appear as "wrong length 1" in the summary.
    client.Send({1, 2});
    // Twice the idle timeout of 0.5 s, so the client is forgotten before the signal comes.
    std::this_thread::sleep_for(1s); // idle long enough to be forgotten

    server.Signal(SIGTERM);
    // A process that SIGTERM simply killed would give 128 + 15 = 143 here; 0 shows that the
    // program ended by itself.
    EXPECT_EQ(0, server.Wait(10s));
    std::istringstream out(server.Out());
    std::string line;
    // The first two lines have fixed places and are read in turn. The events and the summary after
    // them are searched as one text.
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
    // The host is given in brackets, as the first line prints it; without them the prefix would
    // not match and the port would be 0.
    const int port = server.WaitForPort("[::1]");
    ASSERT_GT(port, 0) << server.Out() << server.Err();
    const CTestClient client{std::uint16_t(port), AF_INET6};
    const std::optional<Bytes> reply = client.Register();
    ASSERT_TRUE(reply);
    EXPECT_EQ(20u, client.Stream(ReadU32(reply->data()), 20).size());

    // There is no wait for the idle timeout here: the client is still registered when the signal
    // comes, and the summary must count it all the same.
    server.Signal(SIGTERM);
    EXPECT_EQ(0, server.Wait(10s));
    const std::string out = server.Out();
    // Position 0 makes this the very first line, and the line break keeps a longer number from
    // passing for the port.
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
        // Each pass has a child of its own, which ends before the next begins. The argument list
        // has a fixed length, so the run that offers the pipeline fills the last place with
        // --loop.
        CServerProcess server({"--media", kClip, "--listen", "127.0.0.1:0", "--fast",
                               stopAndWait ? "--stop-and-wait" : "--loop"});
        const int port = server.WaitForPort();
        ASSERT_GT(port, 0) << server.Out() << server.Err();
        const CTestClient client{std::uint16_t(port)};
        const std::optional<Bytes> reply = client.Register();
        ASSERT_TRUE(reply);
        EXPECT_EQ(std::size_t(stopAndWait ? kRegisterReplySize : kOfferingReplySize),
                  reply->size());
        // Window 5 with nothing acknowledged and no seq named: an offering server may send seqs 1
        // to 5 and must then stop, even though --loop keeps the stream from running out.
        WindowReport report{ReadU32(reply->data()), 5, 0, 0, {}};
        Bytes bytes(kReportLargestSize);
        bytes.resize(std::size_t(WriteWindowReport(bytes.data(), report)));
        client.Send(bytes);
        std::size_t received = 0;
        // Counts until nothing has come for 300 ms. No second report is sent, so the count cannot
        // go beyond the window.
        while (client.ReceiveData(300ms))
            ++received;
        EXPECT_EQ(stopAndWait ? 0u : 5u, received);

        server.Signal(SIGTERM);
        EXPECT_EQ(0, server.Wait(10s));
        const std::string out = server.Out();
        // A stop-and-wait server takes the report for a request of wrong length; the other one
        // counts its sender as a pipelined client.
        EXPECT_NE(std::string::npos,
                  out.find(stopAndWait ? "wrong length 1" : "pipelined: clients 1"))
            << out;
    }
}

} // namespace
} // namespace server_test
