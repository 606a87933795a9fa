// The trace a user turns on: a real graph run against a server of the test's
// own writes the lines of each stage into the trace file, in the order they
// happen; with the trace off, no file comes at all; and the settings that
// turn it on (the environment over the user's registry value) are read as
// each filter is made.

#include <winsock2.h>

#include "tests/support/graph/net_graph_fixture.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diag/trace.h"
#include "net/net_thread.h"
#include "tests/filter/fresh_filter.h"
#include "tests/support/com_checks.h"
#include "tests/support/datagrams.h"
#include "tests/support/test_server.h"
#include "tests/support/test_support.h"
#include "tests/support/user_setting.h"

namespace {

using namespace test_datagrams;

constexpr std::uint32_t kFrames = 10; // of each stream
constexpr int kUnanswered = 5;        // the data request left without an answer once

template <typename Condition> bool WaitUntil(Condition condition, DWORD timeoutMs) {
    const DWORD begin = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - begin > timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

// Registers, then answers each data request with the next video or audio
// frame in turn, from a video key frame on; one request goes unanswered, so
// that it is sent again.
std::vector<Bytes> FramesWithOneLoss(const Bytes&, int n) {
    if (n == 0)
        return {RegisterReplyBytes(0, 320, 240, 25)};
    if (n == kUnanswered)
        return {};
    const std::uint32_t seq = std::uint32_t(n < kUnanswered ? n : n - 1);
    if (seq > 2 * kFrames)
        return {};
    const std::uint32_t frame = (seq + 1) / 2;
    return {Encode(seq % 2 ? V(seq, frame, 1, 1, seq == 1) : A(seq, frame, 1, 1))};
}

// An environment variable of the process for the length of a test.
class CVariable {
  public:
    CVariable(const char* name, const char* value) : m_name(name) {
        SetEnvironmentVariableA(name, value);
    }
    ~CVariable() { SetEnvironmentVariableA(m_name, nullptr); }
    CVariable(const CVariable&) = delete;
    CVariable& operator=(const CVariable&) = delete;

  private:
    const char* m_name;
};

std::string TracePath() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "lux5_trace_" + std::to_string(GetCurrentProcessId()) + ".txt";
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The text of each line after its time and thread.
std::vector<std::string> TraceTexts(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> texts;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string product, time, thread, text;
        fields >> product >> time >> thread;
        std::getline(fields >> std::ws, text);
        EXPECT_EQ("luX5NetSource", product) << line;
        texts.push_back(text);
    }
    return texts;
}

// Where the first text holding part stands from position from on, or npos.
std::size_t Find(const std::vector<std::string>& texts, const std::string& part,
                 std::size_t from = 0) {
    for (std::size_t i = from; i < texts.size(); ++i) {
        if (texts[i].find(part) != std::string::npos)
            return i;
    }
    return std::string::npos;
}

class TraceTest : public ServedNetSourceGraphTest {
  protected:
    void SetUp() override {
        ServedNetSourceGraphTest::SetUp();
        DeleteFileA(m_path.c_str());
    }
    void TearDown() override {
        ServedNetSourceGraphTest::TearDown();
        // The file stays open until a filter made with the trace off closes it.
        SetEnvironmentVariableA("LUX5_TRACE", nullptr);
        diag::ReadTraceSetting();
        DeleteFileA(m_path.c_str());
    }

    // Pauses, loads the server's address by name, runs until every frame has been
    // delivered, and stops.
    void StreamAndStop() {
        CTestServer server(&FramesWithOneLoss);
        ASSERT_TRUE(server.Listening());
        BuildWatchedGraph();
        ASSERT_TRUE(m_pNetSource->HasReceiver());
        ASSERT_HR_EITHER(S_OK, S_FALSE, Control()->Pause());
        ASSERT_TRUE(WaitUntilRingsEmpty());
        const std::wstring name = L"LUX5://localhost:" + std::to_wstring(server.Port());
        ASSERT_HR(S_OK, m_pNetSource->Load(name.c_str(), nullptr));
        ASSERT_HR_EITHER(S_OK, S_FALSE, Control()->Run());
        ASSERT_TRUE(WaitForSamples(m_videoSamples, kFrames));
        ASSERT_TRUE(WaitForSamples(m_audioSamples, kFrames));
        ASSERT_HR(S_OK, Control()->Stop());
        ASSERT_TRUE(WaitUntil([] { return !NetThreadRunning(); }, 5000));
    }

    const std::string m_path = TracePath();
    CVariable m_tracePath{"LUX5_TRACE_PATH", m_path.c_str()};
    testing_support::CRecordingSink m_sink;
};

TEST_F(TraceTest, OnItWritesEachStageOfARunInOrder) {
    CVariable trace("LUX5_TRACE", "1");
    ASSERT_NO_FATAL_FAILURE(StreamAndStop());

    const std::vector<std::string> texts = TraceTexts(m_path);
    // What follows from what; the streaming threads run beside the receiver.
    std::size_t at = 0;
    for (const char* expected : {
             "pin Video: ring ",
             "pin Audio: ring ",
             ": made, receiver 1",
             "pin Video: Connect",
             "pin Audio: Connect",
             ": Pause, was stopped",
             "Load \"LUX5://localhost:",
             "receiver: resolving",
             "receiver: registering",
             "receiver: the server answers the register request",
             "receiver: accepted, 25 fps, 320 x 240",
             "receiver: streaming",
             "receiver: request sent again",
             ": Stop ends both streams and the receiver",
             "receiver: ended",
             "receiver thread ends",
         }) {
        SCOPED_TRACE(expected);
        at = Find(texts, expected, at);
        ASSERT_NE(std::string::npos, at);
        ++at;
    }
    for (const char* stage : {": Run, was paused", "pin Video: streaming thread starts",
                              "pin Audio: streaming thread ends", "lookup thread starts"})
        EXPECT_NE(std::string::npos, Find(texts, stage)) << stage;
    const std::size_t load = Find(texts, "Load \"");
    ASSERT_NE(std::string::npos, load);
    EXPECT_EQ("\": 0x00000000", texts[load].substr(texts[load].size() - 13));

    // The debugger's described lines stay as they were, without the trace's.
    const std::vector<std::string> lines = m_sink.Lines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Begin register to server...\n"));
    for (const std::string& line : lines)
        EXPECT_NE(0u, line.rfind("luX5NetSource", 0)) << line;
}

TEST_F(TraceTest, OffItWritesNoFile) {
    CVariable trace("LUX5_TRACE", "0");
    ASSERT_NO_FATAL_FAILURE(StreamAndStop());
    EXPECT_FALSE(FileExists(m_path));
}

// Whether a filter made under these settings traces: the environment, where
// it is set, over the user's value.
TEST_F(TraceTest, TheEnvironmentWinsOverTheUsersValue) {
    const struct {
        const char* variable; // nullptr: not set
        std::optional<DWORD> value;
        bool bOn;
    } cases[] = {
        {nullptr, std::nullopt, false}, {nullptr, 0, false}, {nullptr, 1, true}, {nullptr, 7, true},
        {"1", std::nullopt, true},      {"0", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.variable ? c.variable : "unset") << ", "
                                        << (c.value ? std::to_string(*c.value) : "none"));
        DeleteFileA(m_path.c_str());
        {
            CUserSetting setting("Trace", c.value);
            CVariable trace("LUX5_TRACE", c.variable);
            filter_testing::FreshFilter filter;
            ASSERT_TRUE(filter.pNetSource);
            EXPECT_EQ(c.bOn, diag::TraceOn());
        }
        SetEnvironmentVariableA("LUX5_TRACE", "0");
        diag::ReadTraceSetting(); // closes the file
        const std::vector<std::string> texts = TraceTexts(m_path);
        EXPECT_EQ(c.bOn, Find(texts, ": made, receiver ") != std::string::npos);
        EXPECT_EQ(c.bOn, FileExists(m_path));
    }
}

} // namespace
