#include "bench/wine/sample_counter.h"

#include "bench/wine/perf_counter.h"

STDMETHODIMP CSampleCounter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CSampleCounter::SampleCB(double, IMediaSample* pSample) {
    if (!pSample)
        return S_OK;
    const long length = pSample->GetActualDataLength();
    if (m_samples.fetch_add(1) == 0)
        m_firstSampleTime.store(PerfCounterNow());
    m_bytes.fetch_add(length > 0 ? std::uint64_t(length) : 0);
    m_threadId.store(GetCurrentThreadId());
    return S_OK;
}
