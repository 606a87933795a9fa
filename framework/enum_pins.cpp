/*
 * Walks a filter's pins by index for IEnumPins callers. An enumerator keeps its own position and
 * the pin version it last saw; Next, Skip and Clone compare that version with the filter's current
 * one before they use the position, and Reset takes up the new version and starts again at 0. Pins
 * are asked of the filter on each call, so no list of them is held here.
 */
#include "framework/enum_pins.h"

#include <new>

#include "framework/base_pin.h"

HRESULT CEnumPins::Create(CBaseFilter* pFilter, ULONG position, IEnumPins** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    auto* pEnum = new (std::nothrow) CEnumPins(pFilter, position);
    *ppEnum = pEnum;
    if (!pEnum)
        return E_OUTOFMEMORY;
    // The one reference the caller gets and has to release.
    pEnum->NonDelegatingAddRef();
    return S_OK;
}

CEnumPins::CEnumPins(CBaseFilter* pFilter, ULONG position)
    : CUnknown(L"Pin enumerator", nullptr), m_pFilter(pFilter), m_Position(position),
      m_Version(pFilter->GetPinVersion()) {}

STDMETHODIMP CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv && riid == IID_IEnumPins)
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (!ppPins)
        return E_POINTER;
    // With several pins asked for, S_FALSE alone would not tell how many slots were filled.
    if (cPins > 1 && !pcFetched)
        return E_INVALIDARG;
    if (pcFetched)
        *pcFetched = 0;
    if (!InSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    const ULONG count = ULONG(m_pFilter->GetPinCount());
    while (fetched < cPins && m_Position < count) {
        CBasePin* pPin = m_pFilter->GetPin(int(m_Position++));
        if (!pPin)
            break;
        ppPins[fetched] = pPin;
        // This reference belongs to the caller, who releases the pin.
        pPin->AddRef();
        ++fetched;
    }
    if (pcFetched)
        *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (!InSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // Past the end the position stays where it was.
    const ULONG count = ULONG(m_pFilter->GetPinCount());
    // The subtraction runs only once m_Position <= count is known, so it cannot wrap. With 3 pins
    // and position 1, Skip(2) moves to 3, while Skip(3) gives S_FALSE.
    if (m_Position > count || cPins > count - m_Position)
        return S_FALSE;
    m_Position += cPins;
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (!InSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    return Create(m_pFilter.Get(), m_Position, ppEnum);
}
