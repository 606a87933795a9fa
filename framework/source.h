#pragma once

// The source filter base: owns its output pins (each pin adds itself when it
// is constructed; the filter deletes them when it goes) and the state lock
// that filter and pins share.

#include "framework/base_filter.h"

class CSourceStream;

class CSource : public CBaseFilter {
  public:
    CSource(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    CSource(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // Called by the pins' base constructor and destructor.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);

    CCritSec* pStateLock() { return &m_cStateLock; }

  protected:
    // For a filter's constructor, with what new gave for a pin: true when the
    // pin is in the array. A pin that could not be added belongs to nobody,
    // and is deleted here.
    bool KeepPin(CSourceStream* pStream);
    // Deletes every pin now, for a filter whose pins must go before its own
    // members do; the destructor deletes those that are left.
    void DeletePins();

    int m_iPins = 0;
    CSourceStream** m_paStreams = nullptr;
    CCritSec m_cStateLock{"framework/source.h: CSource.m_cStateLock"};

  private:
    // Index of a pin in the array, or -1.
    int FindPinNumber(IPin* pPin);
};
