#pragma once

// IMediaSeeking for a source pin, in media time only: stores start, stop and
// rate under the lock it is given and tells the derived pin through
// ChangeStart, ChangeStop and ChangeRate. A pin that derives from this and
// from its pin base hands this interface's IUnknown to the pin.

#include <windows.h>
#include <strmif.h>

#include "framework/crit_sec.h"
#include "framework/unknown.h"

class CSourceSeeking : public IMediaSeeking, public CUnknown {
  public:
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override; // media time only
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override; // the start position
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    // Stores what it is given, but for what the interface's contract calls an
    // error: incremental positioning of the current position (incremental
    // means "from the current position", so only the stop can be one) is
    // E_INVALIDARG and changes nothing.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    // A rate of zero is E_INVALIDARG, as the contract says, and changes
    // nothing; any other rate, negative ones too, is stored for ChangeRate to
    // judge.
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override; // none

  protected:
    CSourceSeeking(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    // Told after the new value is stored.
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    REFERENCE_TIME m_rtDuration;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop;
    double m_dRateSeeking = 1.0;
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
};
