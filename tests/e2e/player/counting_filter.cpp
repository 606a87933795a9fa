/*
 * Relays media samples and stream events from an upstream pin to a downstream one, tallying how
 * each sample was received. The input has to connect first, because the output offers the input's
 * media type and hands on the allocator the input was told about. A sample then travels from
 * Receive through Deliver to the downstream Receive on the caller's thread, and that result goes
 * back upstream. m_csCounts guards the tallies and the hold settings, and is not held during the
 * downstream call or the hold.
 */
#include "tests/e2e/player/counting_filter.h"

#include <initguid.h>

#include <new>

#include "tools/recorder/crc32.h"

// The counting filter's class, for GetClassID only: it is made directly.
// {C6FE32E1-7CF9-45EA-9A0D-D63E5267F18F}
DEFINE_GUID(CLSID_CountingFilter, 0xc6fe32e1, 0x7cf9, 0x45ea, 0x9a, 0x0d, 0xd6, 0x3e, 0x52, 0x67,
            0xf1, 0x8f);

namespace {
// How long a held stream waits for the picture to be taken.
constexpr DWORD kHoldTimeoutMs = 10000;
} // namespace

CCountingInputPin::CCountingInputPin(CCountingFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBasePin(L"Counting input", pFilter, pLock, phr, L"In", PINDIR_INPUT), m_pCounter(pFilter) {}

STDMETHODIMP CCountingInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// IPin

STDMETHODIMP CCountingInputPin::EndOfStream() {
    // Recorded before forwarding, so the flag is set even when nothing is connected downstream.
    m_pCounter->EndOfStreamSeen();
    IPin* pNext = m_pCounter->m_output.GetConnected();
    return pNext ? pNext->EndOfStream() : S_OK;
}

STDMETHODIMP CCountingInputPin::BeginFlush() {
    IPin* pNext = m_pCounter->m_output.GetConnected();
    return pNext ? pNext->BeginFlush() : S_OK;
}

STDMETHODIMP CCountingInputPin::EndFlush() {
    IPin* pNext = m_pCounter->m_output.GetConnected();
    return pNext ? pNext->EndFlush() : S_OK;
}

STDMETHODIMP CCountingInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                           double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    IPin* pNext = m_pCounter->m_output.GetConnected();
    return pNext ? pNext->NewSegment(tStart, tStop, dRate) : S_OK;
}

// IMemInputPin

STDMETHODIMP CCountingInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator)
        return E_POINTER;
    *ppAllocator = nullptr;
    // With this answer the upstream pin has to bring an allocator itself and name it through
    // NotifyAllocator.
    return VFW_E_NO_ALLOCATOR;
}

STDMETHODIMP CCountingInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // Only stored here; the downstream pin learns of it in the output's CompleteConnect.
    m_pAllocator = ComPtr<IMemAllocator>(pAllocator);
    m_bReadOnly = bReadOnly != FALSE;
    return S_OK;
}

STDMETHODIMP CCountingInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

STDMETHODIMP CCountingInputPin::Receive(IMediaSample* pSample) {
    if (!pSample)
        return E_POINTER;
    return m_pCounter->Deliver(pSample);
}

STDMETHODIMP CCountingInputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples,
                                                long* nSamplesProcessed) {
    if (!pSamples || !nSamplesProcessed)
        return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    // Stops at the first result other than S_OK, since S_FALSE also asks the sender to stop. An
    // empty batch returns S_OK.
    while (*nSamplesProcessed < nSamples && hr == S_OK) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP CCountingInputPin::ReceiveCanBlock() {
    // S_OK means Receive may block: it runs the downstream Receive and can wait out a hold.
    return S_OK;
}

// CBasePin

HRESULT CCountingInputPin::CheckMediaType(const CMediaType*) {
    return S_OK;
}

HRESULT CCountingInputPin::BreakConnect() {
    m_pAllocator.Reset();
    return S_OK;
}

CCountingOutputPin::CCountingOutputPin(CCountingFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBasePin(L"Counting output", pFilter, pLock, phr, L"Out", PINDIR_OUTPUT),
      m_pCounter(pFilter) {}

HRESULT CCountingOutputPin::CheckMediaType(const CMediaType* pmt) {
    const CCountingInputPin& input = m_pCounter->m_input;
    // Compares major type and subtype only, so a differing format block still passes. Nothing is
    // accepted until the input is connected.
    return input.IsConnected() && *pmt->Type() == *input.Type().Type() &&
                   *pmt->Subtype() == *input.Type().Subtype()
               ? S_OK
               : S_FALSE;
}

HRESULT CCountingOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    const CCountingInputPin& input = m_pCounter->m_input;
    if (iPosition != 0 || !input.IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(input.Type());
}

HRESULT CCountingOutputPin::CompleteConnect(IPin* pReceivePin) {
    IMemAllocator* pAllocator = m_pCounter->m_input.Allocator();
    if (!pAllocator)
        return VFW_E_NO_ALLOCATOR;
    ComPtr<IMemInputPin> input;
    HRESULT hr = pReceivePin->QueryInterface(IID_IMemInputPin, input.OutVoid());
    if (FAILED(hr))
        return hr;
    hr = input->NotifyAllocator(pAllocator, m_pCounter->m_input.ReadOnly());
    if (FAILED(hr))
        return hr;
    // Set only after the downstream pin took the allocator; until then Deliver answers
    // VFW_E_NOT_CONNECTED.
    m_pInputPin = input;
    return S_OK;
}

HRESULT CCountingOutputPin::BreakConnect() {
    m_pInputPin.Reset();
    return S_OK;
}

CCountingFilter::CCountingFilter(HRESULT* phr)
    : CBaseFilter(L"Counting filter", nullptr, &m_csFilter, CLSID_CountingFilter),
      m_input(this, &m_csFilter, phr), m_output(this, &m_csFilter, phr) {}

CCountingFilter* CCountingFilter::Create(HRESULT* phr) {
    *phr = S_OK;
    auto* pFilter = new (std::nothrow) CCountingFilter(phr);
    if (!pFilter) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    // Taken before the check so that the release below can destroy a half-built filter. On success
    // this reference belongs to the caller.
    pFilter->NonDelegatingAddRef();
    if (FAILED(*phr)) {
        pFilter->NonDelegatingRelease();
        return nullptr;
    }
    return pFilter;
}

CBasePin* CCountingFilter::GetPin(int n) {
    if (n == 0)
        return &m_input;
    if (n == 1)
        return &m_output;
    return nullptr;
}

// The handles are borrowed and never closed here, so they must outlive the streaming. A null hHeld
// turns holding off.
void CCountingFilter::HoldAt(REFERENCE_TIME tHold, HANDLE hHeld, HANDLE hRelease) {
    CAutoLock lock(&m_csCounts);
    m_tHold = tHold;
    m_hHeld = hHeld;
    m_hRelease = hRelease;
}

CountedStream CCountingFilter::Counted() {
    CAutoLock lock(&m_csCounts);
    return m_counted;
}

HRESULT CCountingFilter::Deliver(IMediaSample* pSample) {
    IMemInputPin* pNext = m_output.Downstream();
    if (!pNext)
        return VFW_E_NOT_CONNECTED;
    // Called without m_csCounts, as a renderer may block until presentation time and Counted would
    // stall with it.
    const HRESULT hr = pNext->Receive(pSample);
    REFERENCE_TIME tStart = -1, tStop = -1;
    // A sample without a time stamp still counts, but leaves first and last alone and cannot start
    // a hold.
    const bool bTimed = SUCCEEDED(pSample->GetTime(&tStart, &tStop));
    bool bHold = false;
    {
        CAutoLock lock(&m_csCounts);
        if (hr != S_OK) {
            ++m_counted.refused;
            return hr;
        }
        if (++m_counted.samples == 1) {
            BYTE* pData = nullptr;
            m_counted.firstSize = pSample->GetActualDataLength();
            if (SUCCEEDED(pSample->GetPointer(&pData)) && m_counted.firstSize > 0)
                m_counted.firstCrc = Crc32(pData, std::size_t(m_counted.firstSize));
        }
        if (bTimed) {
            // A negative value means not set yet. Last follows arrival order, not the highest
            // time: starts 0, 80, 40 give first 0 and last 40.
            if (m_counted.first < 0)
                m_counted.first = tStart;
            m_counted.last = tStart;
        }
        // The renderer's Receive returns once it has shown the sample.
        if (bTimed && m_hHeld && m_tHeldStart < 0 && tStart >= m_tHold) {
            // Remembering the start also limits the filter to one hold. With m_tHold at 20000000
            // (2 s), a sample at 19800000 passes and one at 20200000 holds.
            m_tHeldStart = tStart;
            bHold = true;
        }
    }
    // Blocking this thread keeps the upstream filter from delivering the next sample, so the frame
    // stays up. The wait's result is ignored: after a timeout the stream simply goes on.
    if (bHold) {
        SetEvent(m_hHeld);
        WaitForSingleObject(m_hRelease, kHoldTimeoutMs);
    }
    return hr;
}

void CCountingFilter::EndOfStreamSeen() {
    CAutoLock lock(&m_csCounts);
    m_counted.bEndOfStream = true;
}
