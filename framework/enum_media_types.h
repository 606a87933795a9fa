#pragma once

// IEnumMediaTypes over a pin's GetMediaType list. Hands out copies in task
// memory, which the caller frees with DeleteMediaType; fails with
// VFW_E_ENUM_OUT_OF_SYNC once the pin's list has changed, until Reset.

#include "framework/base_pin.h"
#include "framework/com_ptr.h"

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
  public:
    static HRESULT Create(CBasePin* pPin, ULONG position, IEnumMediaTypes** ppEnum);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IEnumMediaTypes
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

  private:
    CEnumMediaTypes(CBasePin* pPin, ULONG position);
    ~CEnumMediaTypes() override = default;
    bool InSync() const { return m_Version == m_pPin->GetMediaTypeVersion(); }

    const ComPtr<CBasePin> m_pPin; // a reference on it for as long as we live
    ULONG m_Position;
    LONG m_Version;
};
