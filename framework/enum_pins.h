#pragma once

// IEnumPins over a filter's pins. It holds a reference on the filter and
// fails with VFW_E_ENUM_OUT_OF_SYNC once the filter's pins have changed,
// until Reset.

#include "framework/base_filter.h"
#include "framework/com_ptr.h"

class CEnumPins : public CUnknown, public IEnumPins {
  public:
    static HRESULT Create(CBaseFilter* pFilter, ULONG position, IEnumPins** ppEnum);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IEnumPins
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

  private:
    CEnumPins(CBaseFilter* pFilter, ULONG position);
    ~CEnumPins() override = default;
    bool InSync() const { return m_Version == m_pFilter->GetPinVersion(); }

    const ComPtr<CBaseFilter> m_pFilter; // a reference on it for as long as we live
    ULONG m_Position;
    LONG m_Version;
};
