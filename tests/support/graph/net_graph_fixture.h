#pragma once

// The network source in graphs of the platform's filter graph manager: each
// pin feeds a Sample Grabber, which records what passes, and a Null Renderer.
// The rings are watched through attachments of the test's own, by name.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "filter/net_source.h"
#include "queue/shared_ring.h"
#include "tests/support/graph/graph_fixture.h"

class NetSourceGraphTest : public GraphTest {
  protected:
    void TearDown() override;

    // Creates the filter through its creation function and adds it to the graph.
    void AddNetSource();
    ComPtr<IPin> NetPin(LPCWSTR name);
    // Video (or Audio) pin → Sample Grabber → Null Renderer.
    void ConnectVideo() { ConnectThroughGrabber(L"Video", &m_videoSamples, &m_videoRenderer); }
    void ConnectAudio() { ConnectThroughGrabber(L"Audio", &m_audioSamples, &m_audioRenderer); }
    void ConnectBothPins();
    // Attaches m_videoRing and m_audioRing to the pins' rings by the names
    // the filter gave them.
    void WatchRings();
    // The whole streaming set-up: the filter added, both pins connected, the
    // rings watched and each renderer's end of stream reported.
    void BuildWatchedGraph();

    // From now on each renderer's end of stream reaches the test as an
    // EC_COMPLETE naming that renderer, instead of one for the whole graph.
    void ReportEachEndOfStream();
    // Whether the renderer has reported its end of stream, waiting up to timeoutMs.
    bool EndOfStreamReached(IBaseFilter* pRenderer, DWORD timeoutMs);
    bool BothEndsOfStreamReached(DWORD timeoutMs);
    // For a new run: the ends reported so far no longer count.
    void ForgetEndsOfStream() { m_endedRenderers.clear(); }

    // Both rings emptied, which the first FillBuffer of each pin does: from
    // then on both pins wait for records.
    bool WaitUntilRingsEmpty();
    // The graph runs its filters only once every renderer has finished
    // pausing, that is has a first sample or an end of stream.
    bool WaitUntilSourceRuns();
    static bool WaitForSamples(CSampleRecorder& recorder, std::size_t count);
    static bool WaitForCount(CSharedRing& ring, std::int32_t count);
    ComPtr<IMediaControl> Control();

    CNetSource* m_pNetSource = nullptr;
    CSampleRecorder m_videoSamples, m_audioSamples;
    ComPtr<IBaseFilter> m_videoRenderer, m_audioRenderer;
    std::unique_ptr<CSharedRing> m_videoRing, m_audioRing;

  private:
    void ConnectThroughGrabber(LPCWSTR pinName, CSampleRecorder* pRecorder,
                               ComPtr<IBaseFilter>* pRenderer);

    std::set<LONG_PTR> m_endedRenderers;
};

// The same for a filter that talks to a server of the test's own: Winsock is
// up for the test, and no receiver of an earlier test still runs (a process
// has at most one, and a filter made while one runs gets none).
class ServedNetSourceGraphTest : public NetSourceGraphTest {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Milliseconds a call took.
template <typename Call> DWORD MillisecondsFor(Call call) {
    const DWORD begin = GetTickCount();
    call();
    return GetTickCount() - begin;
}
