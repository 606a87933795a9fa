/*
 * Connects an output pin to a downstream IMemInputPin and sends samples through it. CheckConnect
 * fetches that interface, CompleteConnect settles on an allocator, Active and Inactive commit and
 * decommit it, and BreakConnect lets go of both. While active, GetDeliveryBuffer supplies an empty
 * sample and Deliver passes a filled one on.
 */
#include "framework/output_pin.h"

#include "framework/mem_allocator.h"

CBaseOutputPin::CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    // In a destructor this runs this class's version, not a derived one. After an earlier
    // BreakConnect both pointers are null and nothing happens.
    BreakConnect();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // What a failed query left in its out parameter is not a reference.
    IMemInputPin* pInputPin = nullptr;
    if (FAILED(pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInputPin)))) {
        m_pInputPin.Reset();
        return VFW_E_NO_TRANSPORT;
    }
    m_pInputPin = ComPtr<IMemInputPin>::Attach(pInputPin);
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    // Relies on the m_pInputPin stored by CheckConnect, as DecideAllocator uses it without a null
    // check.
    return DecideAllocator(m_pInputPin.Get(), m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
    // Decommitting first wakes any thread still waiting for a buffer, which dropping the pointer
    // alone would not do.
    if (m_pAllocator)
        m_pAllocator->Decommit();
    m_pAllocator.Reset();
    m_pInputPin.Reset();
    return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) {
    allocator.Reset();
    ALLOCATOR_PROPERTIES required{};
    pPin->GetAllocatorRequirements(&required); // a pin without requirements fails this
    // CMemAllocator refuses an alignment of 0 with VFW_E_BADALIGN; 1 puts no constraint on it.
    if (required.cbAlign == 0)
        required.cbAlign = 1;

    // The downstream pin's allocator first, then one of our own. What a
    // failed GetAllocator left in its out parameter is not a reference.
    IMemAllocator* pOffered = nullptr;
    HRESULT hr = pPin->GetAllocator(&pOffered);
    if (SUCCEEDED(hr)) {
        allocator = ComPtr<IMemAllocator>::Attach(pOffered);
        hr = TryAllocator(pPin, allocator.Get(), required);
        if (SUCCEEDED(hr))
            return S_OK;
        // The error from the offered allocator is dropped; if our own fails too, the caller gets
        // that error.
        allocator.Reset();
    }
    hr = CMemAllocator::CreateInstance(allocator.Out());
    if (FAILED(hr))
        return hr;
    hr = TryAllocator(pPin, allocator.Get(), required);
    if (SUCCEEDED(hr))
        return S_OK;
    allocator.Reset();
    return hr;
}

HRESULT CBaseOutputPin::TryAllocator(IMemInputPin* pPin, IMemAllocator* pAlloc,
                                     const ALLOCATOR_PROPERTIES& required) {
    // Works on a copy, so changes DecideBufferSize makes for the first allocator do not carry over
    // to the second try.
    ALLOCATOR_PROPERTIES request = required;
    HRESULT hr = DecideBufferSize(pAlloc, &request);
    if (FAILED(hr))
        return hr;
    // The input pin hears of the allocator only once its sizes are decided. FALSE tells it that
    // the samples are not read-only.
    return pPin->NotifyAllocator(pAlloc, FALSE);
}

HRESULT CBaseOutputPin::Active() {
    return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Inactive() {
    // Also ends GetDeliveryBuffer calls that are waiting for a free sample.
    return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    // Goes to the connected pin itself, as IMemInputPin has no call for the end of the stream.
    return m_Connected->EndOfStream();
}
