#include "framework/enum_media_types.h"

#include <new>

HRESULT CEnumMediaTypes::Create(CBasePin* pPin, ULONG position, IEnumMediaTypes** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    auto* pEnum = new (std::nothrow) CEnumMediaTypes(pPin, position);
    *ppEnum = pEnum;
    if (!pEnum)
        return E_OUTOFMEMORY;
    pEnum->NonDelegatingAddRef();
    return S_OK;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, ULONG position)
    : CUnknown(L"Media type enumerator", nullptr), m_pPin(pPin), m_Position(position),
      m_Version(pPin->GetMediaTypeVersion()) {}

STDMETHODIMP CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv && riid == IID_IEnumMediaTypes)
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
    if (!ppMediaTypes)
        return E_POINTER;
    if (cMediaTypes > 1 && !pcFetched)
        return E_INVALIDARG;
    if (pcFetched)
        *pcFetched = 0;
    if (!InSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType type;
        HRESULT hr = m_pPin->GetMediaType(int(m_Position), &type);
        AM_MEDIA_TYPE* pCopy = hr == S_OK ? CreateMediaType(&type) : nullptr;
        if (hr == E_OUTOFMEMORY || (hr == S_OK && !pCopy)) {
            // Nothing half done: the caller gets no types and the position stays.
            m_Position -= fetched;
            while (fetched > 0)
                DeleteMediaType(ppMediaTypes[--fetched]);
            return E_OUTOFMEMORY;
        }
        if (!pCopy)
            break;
        ppMediaTypes[fetched++] = pCopy;
        ++m_Position;
    }
    if (pcFetched)
        *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (!InSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // Past the end the position goes to the end, as callers of the
    // platform's enumerators expect: what is left to skip then gives S_FALSE.
    for (; cMediaTypes > 0; --cMediaTypes) {
        CMediaType type;
        if (m_pPin->GetMediaType(int(m_Position), &type) != S_OK)
            return S_FALSE;
        ++m_Position;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Version = m_pPin->GetMediaTypeVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (!InSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    return Create(m_pPin.Get(), m_Position, ppEnum);
}
