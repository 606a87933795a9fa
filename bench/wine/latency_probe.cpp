#include "bench/wine/latency_probe.h"

#include <algorithm>
#include <cstring>

#include "bench/wine/perf_counter.h"

STDMETHODIMP CLatencyProbe::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CLatencyProbe::SampleCB(double, IMediaSample* pSample) {
    // Taken first, so that nothing of ours counts as the pin's time.
    const std::int64_t now = PerfCounterNow();
    BYTE* pData = nullptr;
    if (!pSample || FAILED(pSample->GetPointer(&pData)) || !pData ||
        pSample->GetActualDataLength() < long(sizeof(std::int64_t)))
        return S_OK;
    std::int64_t putAt = 0;
    std::memcpy(&putAt, pData, sizeof putAt);
    const std::uint32_t index = m_arrived.fetch_add(1);
    if (index < m_capacity)
        m_ticks[index] = now - putAt;
    return S_OK;
}

std::vector<std::int64_t> CLatencyProbe::Ticks() const {
    const std::uint32_t kept = std::min(m_arrived.load(), m_capacity);
    return std::vector<std::int64_t>(m_ticks.get(), m_ticks.get() + kept);
}
