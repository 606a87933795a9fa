#include <winsock2.h>

#include "tests/support/graph/net_graph_fixture.h"

#include <string>

#include "net/net_thread.h"
#include "tests/support/com_checks.h"
#include "tests/support/wait_until.h"

namespace {

// Each wait ends as soon as its condition holds; the bound only ends a test
// whose condition never comes. On a heavily loaded machine a first sample
// once took over 5 s.
constexpr DWORD kWaitMs = 30000;

} // namespace

void NetSourceGraphTest::TearDown() {
    // The renderers are released first because the base ends COM, after which no interface may be
    // released. The test's own ring attachments go last, when the graph has let go of the filter.
    m_videoRenderer.Reset();
    m_audioRenderer.Reset();
    GraphTest::TearDown();
    m_pNetSource = nullptr;
    m_videoRing.reset();
    m_audioRing.reset();
}

void ServedNetSourceGraphTest::SetUp() {
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    ASSERT_TRUE(WaitUntil([] { return !NetThreadRunning(); }, kWaitMs))
        << "an earlier receiver still runs";
    NetSourceGraphTest::SetUp();
}

void ServedNetSourceGraphTest::TearDown() {
    NetSourceGraphTest::TearDown();
    WSACleanup();
}

void NetSourceGraphTest::AddNetSource() {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CNetSource::CreateInstance(nullptr, &hr);
    ASSERT_HR(S_OK, hr);
    ASSERT_TRUE(pUnknown);
    m_pNetSource = static_cast<CNetSource*>(pUnknown);
    ASSERT_HR(S_OK,
              pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, m_sourceFilter.OutVoid()));
    ASSERT_HR(S_OK, m_graph->AddFilter(m_sourceFilter.Get(), L"Net source"));
}

ComPtr<IPin> NetSourceGraphTest::NetPin(LPCWSTR name) {
    ComPtr<IPin> pin;
    EXPECT_HR(S_OK, m_sourceFilter->FindPin(name, pin.Out()));
    return pin;
}

void NetSourceGraphTest::ConnectThroughGrabber(LPCWSTR pinName, CSampleRecorder* pRecorder,
                                               ComPtr<IBaseFilter>* pRenderer) {
    const std::wstring name(pinName);
    auto grabberFilter = AddPlatformFilter(CLSID_SampleGrabberFilter, (name + L" grabber").c_str());
    *pRenderer = AddPlatformFilter(CLSID_NullRendererFilter, (name + L" renderer").c_str());
    ASSERT_TRUE(grabberFilter && *pRenderer);
    // Direct connections only: the graph must not bring in a decoder.
    ASSERT_HR(S_OK,
              m_graph->ConnectDirect(NetPin(pinName).Get(),
                                     FirstPin(grabberFilter.Get(), PINDIR_INPUT).Get(), nullptr));
    ASSERT_HR(S_OK,
              m_graph->ConnectDirect(FirstPin(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                     FirstPin(pRenderer->Get(), PINDIR_INPUT).Get(), nullptr));
    auto grabber = grabberFilter.As<ISampleGrabber>(IID_SampleGrabber);
    ASSERT_TRUE(grabber);
    // The 0 selects SampleCB; 1 would select BufferCB, which the recorder does not implement.
    ASSERT_HR(S_OK, grabber->SetCallback(pRecorder, 0));
}

void NetSourceGraphTest::ConnectBothPins() {
    ConnectVideo();
    ConnectAudio();
}

void NetSourceGraphTest::WatchRings() {
    m_videoRing = std::make_unique<CSharedRing>();
    m_audioRing = std::make_unique<CSharedRing>();
    ASSERT_EQ(0, m_videoRing->Open(m_pNetSource->RingNames().Video()));
    ASSERT_EQ(0, m_audioRing->Open(m_pNetSource->RingNames().Audio()));
}

void NetSourceGraphTest::BuildWatchedGraph() {
    AddNetSource();
    ConnectBothPins();
    WatchRings();
    ReportEachEndOfStream();
}

void NetSourceGraphTest::ReportEachEndOfStream() {
    auto events = m_graph.As<IMediaEventEx>(IID_IMediaEventEx);
    ASSERT_TRUE(events);
    // By default the graph manager holds these events back until all renderers are done and then
    // sends a single one.
    ASSERT_HR(S_OK, events->CancelDefaultHandling(EC_COMPLETE));
}

bool NetSourceGraphTest::EndOfStreamReached(IBaseFilter* pRenderer, DWORD timeoutMs) {
    auto events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    const LONG_PTR renderer = reinterpret_cast<LONG_PTR>(pRenderer);
    const DWORD begin = GetTickCount();
    while (m_endedRenderers.count(renderer) == 0) {
        long code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        if (events->GetEvent(&code, &param1, &param2, 10) == S_OK) {
            // Taking an event removes it from the queue, so the end of any renderer is remembered,
            // not just the awaited one. If audio ends while the test waits for video, the later
            // wait for audio finds it in the set at once.
            if (code == EC_COMPLETE)
                m_endedRenderers.insert(param2);
            events->FreeEventParams(code, param1, param2);
        } else if (GetTickCount() - begin > timeoutMs) {
            return false;
        }
    }
    return true;
}

bool NetSourceGraphTest::BothEndsOfStreamReached(DWORD timeoutMs) {
    // The timeout applies to each renderer in turn, so 1000 can mean about 2000 ms in all. If
    // video times out, audio is not waited for.
    return EndOfStreamReached(m_videoRenderer.Get(), timeoutMs) &&
           EndOfStreamReached(m_audioRenderer.Get(), timeoutMs);
}

bool NetSourceGraphTest::WaitUntilRingsEmpty() {
    return WaitUntil([&] { return m_videoRing->Count() == 0 && m_audioRing->Count() == 0; },
                     kWaitMs);
}

bool NetSourceGraphTest::WaitUntilSourceRuns() {
    return WaitUntil(
        [&] {
            FILTER_STATE state = State_Stopped;
            return m_sourceFilter->GetState(0, &state) == S_OK && state == State_Running;
        },
        kWaitMs);
}

bool NetSourceGraphTest::WaitForSamples(CSampleRecorder& recorder, std::size_t count) {
    return WaitUntil([&] { return recorder.Samples().size() >= count; }, kWaitMs);
}

bool NetSourceGraphTest::WaitForCount(CSharedRing& ring, std::int32_t count) {
    return WaitUntil([&] { return ring.Count() == count; }, kWaitMs);
}

ComPtr<IMediaControl> NetSourceGraphTest::Control() {
    return m_graph.As<IMediaControl>(IID_IMediaControl);
}
