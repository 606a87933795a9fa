#pragma once

// What the graph tests share: COM on the test thread, a graph of the
// platform's filter graph manager with the test source and a renderer of the
// platform's, and a Sample Grabber callback that records what arrives.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "framework/com_ptr.h"
#include "tools/recorder/sample_grabber.h"
#include "tests/support/graph/test_source.h"

struct ReceivedSample {
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT timeResult = E_FAIL;
    bool syncPoint = false;
    bool discontinuity = false;
    std::vector<BYTE> data;
};

// Records every sample the Sample Grabber passes on; lives on the stack of a
// test and is not reference counted.
class CSampleRecorder : public ISampleGrabberCB {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override;
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    std::vector<ReceivedSample> Samples();
    void Clear();

  private:
    std::mutex m_lock;
    std::vector<ReceivedSample> m_samples;
};

class GraphTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The test source, added to the graph; m_pSource stays valid while the
    // graph holds it.
    void AddSource();
    ComPtr<IBaseFilter> AddPlatformFilter(REFCLSID clsid, LPCWSTR name);
    ComPtr<IPin> SourcePin();
    static ComPtr<IPin> FirstPin(IBaseFilter* pFilter, PIN_DIRECTION dir);
    // Runs without a clock, so that renderers take samples as fast as they come.
    void RunWithoutClock();
    // Waits for the first event of this code; false on timeout.
    bool WaitForEvent(long code, LONG_PTR* pParam1, DWORD timeoutMs);

    bool m_bComStarted = false;
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IBaseFilter> m_sourceFilter;
    CTestSource* m_pSource = nullptr;
};
