// Stopping the filter while both pins stream, in a real graph: Stop takes
// its second, ends both streams downstream, and a later run delivers only
// the ends of the streams, whatever the rings hold. Stop and destruction
// return also when another process took a ring's semaphore for good.

#include "tests/support/graph/net_graph_fixture.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/lookup/name_lookup.h"
#include "tests/filter/held_resolver.h"
#include "tests/support/graph/other_process.h"
#include "tests/support/test_support.h"
#include "tests/support/com_checks.h"
#include "tests/support/wait_until.h"

namespace {

using namespace net_testing;

class StopTest : public NetSourceGraphTest {
  protected:
    void SetUp() override {
        NetSourceGraphTest::SetUp();
        BuildWatchedGraph();
    }

    // Runs the graph until each pin has delivered one record of another
    // process: both stream, and neither is waiting for its first sample.
    void StreamOneSampleEach() {
        ASSERT_EQ(0, PutRecord(*m_videoRing, Video(0, 1, 90, 10)));
        ASSERT_EQ(0, PutRecord(*m_audioRing, Audio(0, 0, 91, 65)));
        RunWithoutClock();
        ASSERT_TRUE(WaitUntilRingsEmpty());
        ASSERT_EQ(0, PutInOtherProcess({Video(5000000, 1, 1, 100), Audio(7000000, 0, 2, 65)}));
        ASSERT_TRUE(WaitForSamples(m_videoSamples, 1));
        ASSERT_TRUE(WaitForSamples(m_audioSamples, 1));
        ASSERT_TRUE(WaitUntilSourceRuns());
    }
};

TEST_F(StopTest, StopWhileStreamingEndsBothStreamsAfterASecondAndALaterRunDeliversNothing) {
    StreamOneSampleEach();
    testing_support::CRecordingSink sink;

    // The filter's own Stop while the graph downstream still runs, so that
    // the renderers report the ends of stream they get.
    HRESULT hr = E_FAIL;
    DWORD ms = MillisecondsFor([&] { hr = m_sourceFilter->Stop(); });
    EXPECT_HR(S_OK, hr);
    EXPECT_GE(ms, 900u);
    EXPECT_TRUE(BothEndsOfStreamReached(500));
    EXPECT_EQ(std::vector<std::string>{"Stop...\n"}, sink.Lines());
    FILTER_STATE state = State_Running;
    ASSERT_HR(S_OK, m_sourceFilter->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);

    // Ten whole records in each ring, with the end flag set: none is delivered
    // and none is taken.
    for (std::uint32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(0, PutRecord(*m_videoRing, Video(i * 400000, 1, 10 + i, 100)));
        ASSERT_EQ(0, PutRecord(*m_audioRing, Audio(i * 200000, 0, 30 + i, 65)));
    }
    ASSERT_EQ(40, m_videoRing->Count());
    ASSERT_EQ(30, m_audioRing->Count());

    ms = MillisecondsFor([&] { hr = Control()->Stop(); });
    EXPECT_HR(S_OK, hr);
    EXPECT_GE(ms, 900u);
    ForgetEndsOfStream();
    RunWithoutClock();
    // At once: the streams end without waiting for anything.
    EXPECT_TRUE(BothEndsOfStreamReached(1000));
    EXPECT_EQ(1u, m_videoSamples.Samples().size());
    EXPECT_EQ(1u, m_audioSamples.Samples().size());
    EXPECT_EQ(40, m_videoRing->Count());
    EXPECT_EQ(30, m_audioRing->Count());
}

// Ends the program when the scope lasts longer than the limit: a call that
// hangs cannot be taken back, and the test must fail rather than wait for ever.
class CHangWatch {
  public:
    CHangWatch(const char* what, DWORD limitMs)
        : m_what(what), m_limitMs(limitMs), m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_watcher([this] { Watch(); }) {}
    ~CHangWatch() {
        SetEvent(m_hDone);
        m_watcher.join();
        CloseHandle(m_hDone);
    }
    CHangWatch(const CHangWatch&) = delete;
    CHangWatch& operator=(const CHangWatch&) = delete;

  private:
    void Watch() {
        if (WaitForSingleObject(m_hDone, m_limitMs) == WAIT_OBJECT_0)
            return;
        std::fprintf(stderr, "%s has not returned after %lu ms: it hangs\n", m_what,
                     static_cast<unsigned long>(m_limitMs));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }

    const char* m_what;
    DWORD m_limitMs;
    HANDLE m_hDone;
    std::thread m_watcher;
};

enum class Held { GetSemaphores, PutSemaphores };
enum class When { BeforeTheRun, WhileStreaming };
enum class How { StopThenRelease, ReleaseRunning };

struct HeldCase {
    Held held;
    When when;
    How how;
};

std::string CaseName(const testing::TestParamInfo<HeldCase>& info) {
    const HeldCase& c = info.param;
    return std::string(c.held == Held::GetSemaphores ? "Get" : "Put") +
           (c.when == When::BeforeTheRun ? "BeforeTheRun" : "WhileStreaming") +
           (c.how == How::StopThenRelease ? "StopThenRelease" : "ReleaseRunning");
}

class HeldSemaphoreTest : public StopTest, public testing::WithParamInterface<HeldCase> {
  protected:
    static std::vector<std::string> Semaphores(Held held) {
        const char prefix = held == Held::GetSemaphores ? 'G' : 'P';
        return {prefix + std::string(kVideoRingName), prefix + std::string(kAudioRingName)};
    }
    // Releases the graph and with it the filter; the fixture's own teardown
    // then has nothing left to do.
    void ReleaseGraph() {
        m_videoRenderer.Reset();
        m_audioRenderer.Reset();
        m_sourceFilter.Reset();
        m_pNetSource = nullptr;
        m_graph.Reset();
    }
};

// The held semaphores stay taken as long as anyone has them open: the
// filter, and the rings the test watches. Once all are gone, a new filter
// makes new ones and streams.
TEST_P(HeldSemaphoreTest, StopAndDestructionReturnAndANewFilterStreamsAfterwards) {
    const HeldCase c = GetParam();
    if (c.when == When::BeforeTheRun) {
        ASSERT_EQ(0, HoldSemaphoresInOtherProcess(Semaphores(c.held)));
        // The pins' first act is to empty their rings, which needs both.
        RunWithoutClock();
    } else {
        StreamOneSampleEach();
        ASSERT_EQ(0, HoldSemaphoresInOtherProcess(Semaphores(c.held)));
        // A whole record in each ring sends each pin into its get.
        if (c.held == Held::GetSemaphores) {
            ASSERT_EQ(0, PutRecord(*m_videoRing, Video(9000000, 1, 3, 100)));
            ASSERT_EQ(0, PutRecord(*m_audioRing, Audio(9000000, 0, 4, 65)));
        }
    }
    Sleep(200); // the pins are waiting in the ring now

    if (c.how == How::StopThenRelease) {
        HRESULT hr = E_FAIL;
        DWORD ms = 0;
        {
            CHangWatch watch("IMediaControl::Stop", 10000);
            ms = MillisecondsFor([&] { hr = Control()->Stop(); });
        }
        EXPECT_HR(S_OK, hr);
        EXPECT_LT(ms, 1500u);
        RecordProperty("stop_ms", int(ms));
    }
    DWORD ms = 0;
    {
        CHangWatch watch("The graph's release", 10000);
        ms = MillisecondsFor([&] { ReleaseGraph(); });
    }
    EXPECT_LT(ms, 1500u);
    RecordProperty("release_ms", int(ms));
    EXPECT_EQ(0, CUnknown::ObjectsActive());

    m_videoRing.reset();
    m_audioRing.reset();
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, m_graph.OutVoid()));
    m_videoSamples.Clear();
    m_audioSamples.Clear();
    ForgetEndsOfStream();
    BuildWatchedGraph();
    StreamOneSampleEach();
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, HeldSemaphoreTest,
    testing::Values(HeldCase{Held::GetSemaphores, When::BeforeTheRun, How::StopThenRelease},
                    HeldCase{Held::PutSemaphores, When::BeforeTheRun, How::StopThenRelease},
                    HeldCase{Held::GetSemaphores, When::WhileStreaming, How::StopThenRelease},
                    HeldCase{Held::PutSemaphores, When::WhileStreaming, How::StopThenRelease},
                    HeldCase{Held::GetSemaphores, When::BeforeTheRun, How::ReleaseRunning},
                    HeldCase{Held::GetSemaphores, When::WhileStreaming, How::ReleaseRunning}),
    CaseName);

// Another process scribbles on the video ring's shared header while the
// pins stream: the pin rebuilds it, says so and streams on; what the ring
// held is lost, never delivered torn. Once it has rebuilt it more often than
// a slip explains, the pin ends its stream and the graph hears why.
struct Scribble {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
};

constexpr char kRebuilt[] = "Video ring damaged: rebuilt, what it held is lost\n";

int Rebuilds(testing_support::CRecordingSink& sink) {
    int count = 0;
    for (const std::string& line : sink.Lines())
        count += line == kRebuilt;
    return count;
}

bool WaitForRebuilds(testing_support::CRecordingSink& sink, int count) {
    for (int i = 0; i < 300 && Rebuilds(sink) < count; ++i)
        Sleep(10);
    return Rebuilds(sink) == count;
}

class DamagedRingTest : public StopTest, public testing::WithParamInterface<Scribble> {};

TEST_P(DamagedRingTest, APinRebuildsTheHeaderAndStreamsOnUntilItKeepsHappening) {
    const Scribble scribble = GetParam();
    StreamOneSampleEach();
    testing_support::CRecordingSink sink;

    // The header is damaged while the pin waits for a record.
    ASSERT_EQ(0, ScribbleHeaderInOtherProcess(kVideoRingName, scribble.offset, scribble.value));
    ASSERT_TRUE(WaitForRebuilds(sink, 1));
    EXPECT_FALSE(m_videoRing->Damaged());
    EXPECT_EQ(0, m_videoRing->Count());

    // The stream goes on: the next record arrives whole.
    const TestRecord next = Video(9000000, 1, 6, 100);
    ASSERT_EQ(0, PutInOtherProcess({next}));
    ASSERT_TRUE(WaitForSamples(m_videoSamples, 2));
    EXPECT_EQ(Payload(next), m_videoSamples.Samples().back().data);

    // Three more: one more than a run puts up with.
    for (int rebuilds = 2; rebuilds <= kMostRingRepairs + 1; ++rebuilds) {
        ASSERT_EQ(0, ScribbleHeaderInOtherProcess(kVideoRingName, scribble.offset, scribble.value));
        ASSERT_TRUE(WaitForRebuilds(sink, rebuilds));
    }
    // The video renderer's end of stream, then the error; audio streams on.
    auto events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    bool videoEnded = false;
    HRESULT error = S_OK;
    for (int i = 0; i < 300 && (!videoEnded || error == S_OK); ++i) {
        long code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        if (events->GetEvent(&code, &param1, &param2, 10) != S_OK)
            continue;
        if (code == EC_COMPLETE)
            videoEnded = videoEnded || param2 == LONG_PTR(m_videoRenderer.Get());
        if (code == EC_ERRORABORT)
            error = HRESULT(param1);
        events->FreeEventParams(code, param1, param2);
    }
    EXPECT_TRUE(videoEnded);
    EXPECT_HR(E_RING_DAMAGED, error);
    EXPECT_EQ(2u, m_videoSamples.Samples().size());
    ASSERT_EQ(0, PutInOtherProcess({Audio(9000000, 0, 8, 65)}));
    EXPECT_TRUE(WaitForSamples(m_audioSamples, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Scribbles, DamagedRingTest,
    testing::Values(Scribble{"PutIndex", offsetof(SharedRingHeader, dwPutIndex), 0xFFFFFFF0u},
                    Scribble{"DataSize", offsetof(SharedRingHeader, dwDataSize), 0x7FFFFFF0u},
                    Scribble{"ReadPos", offsetof(SharedRingHeader, dwReadPos), 0x7FFFFFF0u},
                    // In range: the ring is empty, and its header says otherwise.
                    Scribble{"PutIndexInRange", offsetof(SharedRingHeader, dwPutIndex), 8191},
                    Scribble{"WritePosInRange", offsetof(SharedRingHeader, dwWritePos), 12345},
                    Scribble{"ReadPosInRange", offsetof(SharedRingHeader, dwReadPos), 12345}),
    [](const testing::TestParamInfo<Scribble>& test) { return std::string(test.param.what); });

TEST(NameLookup, DestroyingTheFilterWhileItsReceiverLooksUpANameReturnsAtOnce) {
    ASSERT_EQ(0, CUnknown::ObjectsActive());
    HeldResolver::hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(HeldResolver::hRelease);
    SetHostResolver(&HeldResolver::Resolve);
    testing_support::CRecordingSink sink;
    {
        HRESULT hr = S_OK;
        CUnknown* pUnknown = CNetSource::CreateInstance(nullptr, &hr);
        ASSERT_HR(S_OK, hr);
        ComPtr<IFileSourceFilter> file;
        ASSERT_HR(S_OK,
                  pUnknown->NonDelegatingQueryInterface(IID_IFileSourceFilter, file.OutVoid()));
        ASSERT_TRUE(static_cast<CNetSource*>(pUnknown)->HasReceiver());
        ASSERT_HR(S_OK, file->Load(L"LUX5://slow.invalid:9", nullptr));
        ASSERT_TRUE(WaitUntil([] { return HeldResolver::started.load() == 1; }, 3000));

        DWORD ms = 0;
        {
            CHangWatch watch("The filter's release", 10000);
            ms = MillisecondsFor([&] { file.Reset(); });
        }
        EXPECT_LT(ms, 1500u);
        RecordProperty("release_ms", int(ms));
        EXPECT_EQ(0, CUnknown::ObjectsActive());
    }
    // The lookup is still under way; once it ends, its result goes nowhere
    // and what it held is freed.
    EXPECT_EQ(1, LookupsUnderWay());
    SetEvent(HeldResolver::hRelease);
    EXPECT_TRUE(WaitUntil([] { return LookupsUnderWay() == 0; }, 3000));
    EXPECT_TRUE(sink.Messages().empty());
    for (const std::string& line : sink.Lines())
        EXPECT_EQ(std::string::npos, line.find("register")) << line;
    SetHostResolver(nullptr);
    CloseHandle(HeldResolver::hRelease);
}

} // namespace
