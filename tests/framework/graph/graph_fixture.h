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

#include "tests/framework/test_filter/test_source.h"
#include "tests/support/com_ptr.h"

// The platform's own sink filters, which its headers do not name.
// {C1F400A0-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_SampleGrabberFilter, 0xc1f400a0, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08,
            0x03, 0x9e, 0x37);
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_NullRendererFilter, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08,
            0x03, 0x9e, 0x37);
// {6B652FFF-11FE-4FCE-92AD-0266B5D7C78F}
DEFINE_GUID(IID_SampleGrabber, 0x6b652fff, 0x11fe, 0x4fce, 0x92, 0xad, 0x02, 0x66, 0xb5, 0xd7, 0xc7,
            0x8f);

struct ReceivedSample {
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT timeResult = E_FAIL;
    bool syncPoint = false;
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
