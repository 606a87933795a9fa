/*
 * Takes in a stream, keeps nothing of its samples and leaves counts and results for a test to
 * poll. CBareSink owns the lock and the single pin, and Create hands it out holding one reference.
 * An output pin that connects is refused an allocator, announces its own through NotifyAllocator,
 * then calls Receive and EndOfStream, which note the calling thread's apartment through
 * ProbeApartment.
 */
#include "tests/framework/graph/bare_sink.h"

#include <objbase.h>

#include <new>

// {E5A3D8C1-7B42-4F0E-9C6D-2A1B3F4E5D60}, known to no registry.
static const CLSID kBareSinkClsid = {
    0xe5a3d8c1, 0x7b42, 0x4f0e, {0x9c, 0x6d, 0x2a, 0x1b, 0x3f, 0x4e, 0x5d, 0x60}};

CBareSinkPin::CBareSinkPin(CBareSink* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBasePin(L"Bare sink pin", pFilter, pLock, phr, L"In", PINDIR_INPUT) {}

CBareSinkPin::~CBareSinkPin() {
    if (m_pAllocator)
        m_pAllocator->Release();
}

STDMETHODIMP CBareSinkPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv && riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

namespace {

HRESULT ProbeApartment() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE is a success too and needs its CoUninitialize; a failed call must not get one.
    if (SUCCEEDED(hr))
        CoUninitialize();
    return hr;
}

} // namespace

STDMETHODIMP CBareSinkPin::EndOfStream() {
    // Stored before the count goes up, so a thread that polls for the end finds the result in
    // place.
    m_hrEndApartment = ProbeApartment();
    ++m_ends;
    return S_OK;
}

STDMETHODIMP CBareSinkPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator)
        *ppAllocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
}

STDMETHODIMP CBareSinkPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL) {
    if (!pAllocator)
        return E_POINTER;
    // AddRef comes first, so that being told again of the allocator already held cannot free it.
    pAllocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
    return S_OK;
}

STDMETHODIMP CBareSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

STDMETHODIMP CBareSinkPin::Receive(IMediaSample* pSample) {
    if (!pSample)
        return E_POINTER;
    if (m_received == 0)
        m_hrReceiveApartment = ProbeApartment();
    ++m_received;
    return S_OK;
}

STDMETHODIMP CBareSinkPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples,
                                           long* nProcessed) {
    long done = 0;
    while (done < nSamples && Receive(pSamples[done]) == S_OK)
        ++done;
    if (nProcessed)
        *nProcessed = done;
    return done == nSamples ? S_OK : S_FALSE;
}

CBareSink* CBareSink::Create() {
    auto* pSink = new (std::nothrow) CBareSink();
    if (pSink)
        pSink->NonDelegatingAddRef();
    return pSink;
}

CBareSink::CBareSink()
    : CBaseFilter(L"Bare sink", nullptr, &m_lock, kBareSinkClsid), m_pin(this, &m_lock, &m_hrPin) {}
