#include <initguid.h>

#include "tests/support/graph/graph_fixture.h"
#include "tests/support/com_checks.h"

STDMETHODIMP CSampleRecorder::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CSampleRecorder::SampleCB(double, IMediaSample* pSample) {
    ReceivedSample sample;
    sample.timeResult = pSample->GetTime(&sample.start, &sample.stop);
    sample.syncPoint = pSample->IsSyncPoint() == S_OK;
    sample.discontinuity = pSample->IsDiscontinuity() == S_OK;
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    sample.data.assign(pData, pData + pSample->GetActualDataLength());
    std::lock_guard<std::mutex> lock(m_lock);
    m_samples.push_back(std::move(sample));
    return S_OK;
}

std::vector<ReceivedSample> CSampleRecorder::Samples() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_samples;
}

void CSampleRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_samples.clear();
}

void GraphTest::SetUp() {
    ASSERT_EQ(0, CUnknown::ObjectsActive());
    ASSERT_SUCCEEDED(CoInitialize(nullptr));
    m_bComStarted = true;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, m_graph.OutVoid()));
}

void GraphTest::TearDown() {
    if (m_graph) {
        if (auto control = m_graph.As<IMediaControl>(IID_IMediaControl))
            control->Stop();
    }
    m_sourceFilter.Reset();
    m_graph.Reset();
    m_pSource = nullptr;
    // Every object of the framework is gone with the graph.
    EXPECT_EQ(0, CUnknown::ObjectsActive());
    if (m_bComStarted)
        CoUninitialize();
}

void GraphTest::AddSource() {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTestSource::CreateInstance(nullptr, &hr);
    ASSERT_HR(S_OK, hr);
    ASSERT_TRUE(pUnknown);
    m_pSource = static_cast<CTestSource*>(pUnknown);
    ASSERT_HR(S_OK,
              pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, m_sourceFilter.OutVoid()));
    ASSERT_HR(S_OK, m_graph->AddFilter(m_sourceFilter.Get(), L"Test source"));
}

ComPtr<IBaseFilter> GraphTest::AddPlatformFilter(REFCLSID clsid, LPCWSTR name) {
    ComPtr<IBaseFilter> filter;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     filter.OutVoid()));
    if (filter) {
        EXPECT_HR(S_OK, m_graph->AddFilter(filter.Get(), name));
    }
    return filter;
}

ComPtr<IPin> GraphTest::SourcePin() {
    ComPtr<IPin> pin;
    EXPECT_HR(S_OK, m_sourceFilter->FindPin(L"Out", pin.Out()));
    return pin;
}

ComPtr<IPin> GraphTest::FirstPin(IBaseFilter* pFilter, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(pins.Out())))
        return {};
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION pinDir;
        if (SUCCEEDED(pin->QueryDirection(&pinDir)) && pinDir == dir)
            return pin;
    }
    return {};
}

void GraphTest::RunWithoutClock() {
    auto filter = m_graph.As<IMediaFilter>(IID_IMediaFilter);
    ASSERT_TRUE(filter);
    ASSERT_HR(S_OK, filter->SetSyncSource(nullptr));
    auto control = m_graph.As<IMediaControl>(IID_IMediaControl);
    ASSERT_HR_EITHER(S_OK, S_FALSE, control->Run());
}

bool GraphTest::WaitForEvent(long code, LONG_PTR* pParam1, DWORD timeoutMs) {
    auto events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    DWORD deadline = GetTickCount() + timeoutMs;
    for (;;) {
        long got = 0;
        LONG_PTR param1 = 0, param2 = 0;
        if (events->GetEvent(&got, &param1, &param2, 20) == S_OK) {
            events->FreeEventParams(got, param1, param2);
            if (got == code) {
                if (pParam1)
                    *pParam1 = param1;
                return true;
            }
        }
        if (LONG(GetTickCount() - deadline) > 0)
            return false;
    }
}
