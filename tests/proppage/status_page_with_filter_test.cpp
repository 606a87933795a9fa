// The status page on the real filter as an application gets both once the
// module is registered: the filter in a graph of the platform's, both pins
// into Null Renderers, running and streaming from a server of the test's own
// on 127.0.0.1 that lets its stream out in steps; the page made by COM from
// its CLSID, in a window of the test's and in the platform's own property
// frame. What the page shows is what the server sent and what the filter
// itself answers. Registration is machine-wide, so this program runs in a Wine
// prefix of its own, and since the receiver runs once per process, each
// scenario runs in a process of its own.

#include <winsock2.h>
#include <windows.h>
#include <dshow.h>
#include <olectl.h>
#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/shipped_module.h"
#include "tests/support/datagrams.h"
#include "tests/support/test_server.h"
#include "tests/proppage/own_process.h"
#include "tests/proppage/page_test_support.h"
#include "tests/support/com_checks.h"
#include "tests/support/property_frame.h"
#include "tests/support/test_support.h"

// The platform's Null Renderer, which its headers do not name.
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_NullRendererFilter, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08,
            0x03, 0x9e, 0x37);

namespace {

using namespace page_testing;

// The status page's values (its resource ids).
constexpr int kStateValue = 1100;
constexpr int kServerValue = 1101;
constexpr int kFormatValue = 1102;
constexpr int kDatagramsValue = 1103;
constexpr int kBytesValue = 1104;
constexpr int kLostValue = 1105;
constexpr int kOldValue = 1106;
constexpr int kVideoFramesValue = 1109;
constexpr int kAudioFramesValue = 1110;

constexpr int kDatagramSize = 28 + 16; // header and payload of test_datagrams::V and A

// What the filter should count once the server has let its stream out up to
// a sequence number: each datagram a whole frame, every tenth one of audio,
// the others video key frames; 51 and 52 are never sent, 150 is sent twice.
struct Step {
    std::uint32_t lastSeq;
    LONGLONG datagrams, lost, old, video, audio;
};
constexpr Step kSteps[] = {
    {100, 98, 2, 0, 88, 10},
    {200, 199, 2, 1, 178, 20},
    {300, 299, 2, 1, 268, 30},
};

// A server that accepts the registration and answers each request with the
// next datagram, up to the sequence number the test allows; beyond it, it is
// silent until the test allows more.
class CSteppedServer {
  public:
    CSteppedServer() : m_server([this](const Bytes&, int n) { return Answer(n); }) {}
    bool Listening() const { return m_server.Listening(); }
    std::string Address() const { return "LUX5://127.0.0.1:" + std::to_string(m_server.Port()); }
    std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }
    void Allow(std::uint32_t lastSeq) { m_allowed.store(lastSeq); }

  private:
    // On the server's thread.
    std::vector<Bytes> Answer(int n) {
        if (n == 0)
            return {RegisterReplyBytes(0, 320, 240, 25)};
        while (m_next == 51 || m_next == 52)
            ++m_next;
        if (m_next > m_allowed.load())
            return {};
        const std::uint32_t seq = m_next++;
        const Bytes datagram =
            test_datagrams::Encode(seq % 10 == 0 ? test_datagrams::A(seq, seq, 1, 1)
                                                 : test_datagrams::V(seq, seq, 1, 1, 1));
        if (seq == 150)
            return {datagram, datagram};
        return {datagram};
    }

    std::atomic<std::uint32_t> m_allowed{0};
    std::uint32_t m_next = 1;
    CTestServer m_server; // last: its thread uses what is above
};

// The filter from COM in a running graph, streaming from the server.
class StreamingFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Listening());
        ASSERT_HR(S_OK, CoInitialize(nullptr));
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_NetSource, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, m_filter.OutVoid()));
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, m_graph.OutVoid()));
        ASSERT_HR(S_OK, m_graph->AddFilter(m_filter.Get(), L"Net source"));
        for (LPCWSTR pPin : {L"Video", L"Audio"})
            ConnectToNullRenderer(pPin);
        // Running before the address comes, as a player does.
        m_control = m_graph.As<IMediaControl>(IID_IMediaControl);
        ASSERT_TRUE(m_control);
        // S_FALSE while the renderers have no sample yet.
        ASSERT_SUCCEEDED(m_control->Run());
        auto fileSource = m_filter.As<IFileSourceFilter>(IID_IFileSourceFilter);
        ASSERT_TRUE(fileSource);
        const std::string address = m_server.Address();
        ASSERT_HR(S_OK,
                  fileSource->Load(std::wstring(address.begin(), address.end()).c_str(), nullptr));
    }

    void TearDown() override {
        if (m_control) {
            EXPECT_HR(S_OK, m_control->Stop());
        }
        m_control.Reset();
        m_graph.Reset();
        m_filter.Reset();
        CoUninitialize();
    }

    void ConnectToNullRenderer(LPCWSTR pPinName) {
        ComPtr<IBaseFilter> renderer;
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, renderer.OutVoid()));
        ASSERT_HR(S_OK, m_graph->AddFilter(renderer.Get(), pPinName));
        ComPtr<IPin> output, input;
        ComPtr<IEnumPins> pins;
        ASSERT_HR(S_OK, m_filter->FindPin(pPinName, output.Out()));
        ASSERT_HR(S_OK, renderer->EnumPins(pins.Out()));
        ASSERT_HR(S_OK, pins->Next(1, input.Out(), nullptr));
        ASSERT_HR(S_OK, m_graph->ConnectDirect(output.Get(), input.Get(), nullptr));
    }

    // What the filter itself answers.
    NetSourceStatistics FilterStatistics() const {
        NetSourceStatistics statistics = {};
        auto source = m_filter.As<INetSourceStatistics>(IID_INetSourceStatistics);
        EXPECT_TRUE(source);
        if (source) {
            EXPECT_HR(S_OK, source->GetStatistics(&statistics));
        }
        return statistics;
    }

    CSteppedServer m_server;
    ComPtr<IBaseFilter> m_filter;
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_control;
};

std::string Text(LONGLONG count) {
    return std::to_string(count);
}

// --- In a window of the test's --------------------------------------------

class OwnProcessPageInAWindow : public StreamingFilterTest {
  protected:
    void SetUp() override {
        StreamingFilterTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_NetSourceStatusPage, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IPropertyPage, m_page.OutVoid()));
        ASSERT_HR(S_OK, m_page->SetPageSite(&m_site));
        IUnknown* objects[] = {m_filter.Get()};
        ASSERT_HR(S_OK, m_page->SetObjects(1, objects));
        ASSERT_HR(S_OK, m_host.Activate(m_page.Get()));
        ShowWindow(m_host.Window(), SW_SHOW);
        ASSERT_HR(S_OK, m_page->Show(SW_SHOW));
    }

    void TearDown() override {
        if (m_page) {
            EXPECT_HR(S_OK, m_page->Deactivate());
            EXPECT_HR(S_OK, m_page->SetObjects(0, nullptr));
            m_page.Reset();
        }
        StreamingFilterTest::TearDown();
    }

    std::string Value(int id) const { return ControlText(m_host.Dialog(), id); }

    // Handles the page's messages until the value shows the text.
    bool WaitForValue(int id, const std::string& text, DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        while (Value(id) != text) {
            if (GetTickCount() - start >= timeoutMs)
                return false;
            PumpMessagesFor(50);
        }
        return true;
    }

    CRecordingPageSite m_site;
    CPageHost m_host;
    ComPtr<IPropertyPage> m_page;
};

TEST_F(OwnProcessPageInAWindow, FollowsTheStreamStepByStep) {
    for (const Step& step : kSteps) {
        SCOPED_TRACE("up to seq " + std::to_string(step.lastSeq));
        m_server.Allow(step.lastSeq);
        // The page changes by itself: its refresh reads the filter anew.
        ASSERT_TRUE(WaitForValue(kDatagramsValue, Text(step.datagrams), 10000))
            << "the page shows " << Value(kDatagramsValue) << " datagrams";
        // Quiet now: the server waits for the next step.
        PumpMessagesFor(700);
        const NetSourceStatistics filter = FilterStatistics();
        EXPECT_EQ(step.datagrams, filter.llDatagrams);
        EXPECT_EQ("Streaming", Value(kStateValue));
        EXPECT_EQ(m_server.HostAndPort(), Value(kServerValue));
        EXPECT_EQ("320 x 240 at 25 fps", Value(kFormatValue));
        EXPECT_EQ(Text(filter.llBytes), Value(kBytesValue));
        EXPECT_EQ(Text(step.datagrams * kDatagramSize), Value(kBytesValue));
        EXPECT_EQ(Text(step.lost), Value(kLostValue));
        EXPECT_EQ(Text(step.old), Value(kOldValue));
        EXPECT_EQ(Text(step.video), Value(kVideoFramesValue));
        EXPECT_EQ(Text(step.audio), Value(kAudioFramesValue));
    }
}

// --- In the platform's property frame --------------------------------------

// What a thread of the test saw of the frame while the frame's own thread
// ran it; checked once the frame is closed.
struct FrameObservation {
    bool bFrameFound = false;
    std::vector<std::wstring> tabs;
    std::vector<std::string> datagramsShown; // after each step on the status page
    std::string datagramsWhileHidden;        // on the address page, the stream moving on
    LONGLONG filterDatagramsWhileHidden = 0;
    std::string datagramsShownAgain;
};

class CFrameWatcher {
  public:
    CFrameWatcher(CSteppedServer& server, INetSourceStatistics* pFilter)
        : m_server(server), m_pFilter(pFilter) {}

    static DWORD WINAPI Run(LPVOID pParameter) {
        static_cast<CFrameWatcher*>(pParameter)->Watch();
        return 0;
    }
    const FrameObservation& Seen() const { return m_seen; }

  private:
    void Watch() {
        m_hwndFrame = testing_support::WaitForPropertyFrame(30000);
        if (!m_hwndFrame)
            return;
        m_seen.bFrameFound = true;
        ReadTabs();
        SendMessageW(m_hwndFrame, PSM_SETCURSEL, 1, 0);
        for (int i = 0; i < 2; ++i) {
            m_server.Allow(kSteps[i].lastSeq);
            m_seen.datagramsShown.push_back(WaitForDatagrams(Text(kSteps[i].datagrams), 10000));
        }
        // The address page in front: the status page's tab is hidden.
        SendMessageW(m_hwndFrame, PSM_SETCURSEL, 0, 0);
        m_server.Allow(kSteps[2].lastSeq);
        for (int i = 0; i < 100 && FilterDatagrams() != kSteps[2].datagrams; ++i)
            Sleep(100);
        Sleep(1500); // three ticks of the page's refresh
        m_seen.filterDatagramsWhileHidden = FilterDatagrams();
        m_seen.datagramsWhileHidden = Datagrams();
        SendMessageW(m_hwndFrame, PSM_SETCURSEL, 1, 0);
        m_seen.datagramsShownAgain = WaitForDatagrams(Text(kSteps[2].datagrams), 3000);
        PostMessageW(m_hwndFrame, WM_COMMAND, IDCANCEL, 0);
    }

    void ReadTabs() {
        const HWND hwndTabs = PropSheet_GetTabControl(m_hwndFrame);
        const int cTabs = int(SendMessageW(hwndTabs, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < cTabs; ++i) {
            WCHAR text[64] = L"";
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            SendMessageW(hwndTabs, TCM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
            m_seen.tabs.emplace_back(text);
        }
    }

    std::string Datagrams() const {
        return testing_support::FrameControlText(m_hwndFrame, kDatagramsValue);
    }

    // The count shown once it is the text, or the last shown at the time limit.
    std::string WaitForDatagrams(const std::string& text, DWORD timeoutMs) const {
        const DWORD start = GetTickCount();
        std::string shown = Datagrams();
        while (shown != text && GetTickCount() - start < timeoutMs) {
            Sleep(50);
            shown = Datagrams();
        }
        return shown;
    }

    LONGLONG FilterDatagrams() const {
        NetSourceStatistics statistics = {};
        m_pFilter->GetStatistics(&statistics);
        return statistics.llDatagrams;
    }

    CSteppedServer& m_server;
    INetSourceStatistics* m_pFilter;
    HWND m_hwndFrame = nullptr;
    FrameObservation m_seen;
};

class OwnProcessPageInThePlatformsFrame : public StreamingFilterTest {};

TEST_F(OwnProcessPageInThePlatformsFrame, ShowsTheStreamOnItsTabOnly) {
    auto specify = m_filter.As<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    auto statistics = m_filter.As<INetSourceStatistics>(IID_INetSourceStatistics);
    ASSERT_TRUE(specify && statistics);
    CAUUID pages = {};
    ASSERT_HR(S_OK, specify->GetPages(&pages));
    CFrameWatcher watcher(m_server, statistics.Get());
    const HANDLE hThread = CreateThread(nullptr, 0, CFrameWatcher::Run, &watcher, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    IUnknown* objects[] = {m_filter.Get()};
    // Modal: returns once the watcher has closed the frame.
    EXPECT_HR(S_OK,
              OleCreatePropertyFrame(nullptr, 0, 0, L"luX5NetSource", 1, objects, pages.cElems,
                                     pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr));
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    CoTaskMemFree(pages.pElems);

    const FrameObservation& seen = watcher.Seen();
    ASSERT_TRUE(seen.bFrameFound);
    EXPECT_EQ((std::vector<std::wstring>{L"luX5NetSource", L"Status"}), seen.tabs);
    // Each step reaches the page on its own.
    EXPECT_EQ((std::vector<std::string>{Text(kSteps[0].datagrams), Text(kSteps[1].datagrams)}),
              seen.datagramsShown);
    // Behind the other tab the page reads nothing, though the stream went on.
    EXPECT_EQ(kSteps[2].datagrams, seen.filterDatagramsWhileHidden);
    EXPECT_EQ(Text(kSteps[1].datagrams), seen.datagramsWhileHidden);
    EXPECT_EQ(Text(kSteps[2].datagrams), seen.datagramsShownAgain);
}

// Each scenario in a process of its own, with a filter made there.
TEST(StatusPageWithFilterTest, ScenariosInProcessesOfTheirOwn) {
    const std::vector<std::string> scenarios = OwnProcessScenarios();
    ASSERT_FALSE(scenarios.empty());
    for (const std::string& scenario : scenarios) {
        SCOPED_TRACE(scenario);
        EXPECT_EQ(0, RunInOwnProcess(scenario));
    }
}

} // namespace

int main(int argc, char** argv) {
    return page_testing::RunTestsWithOwnProcessScenarios(argc, argv);
}
