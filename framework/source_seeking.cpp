/*
 * Answers seeking calls in media time from a stored start, stop, duration and rate, which are read
 * and written under the lock given to the constructor. SetPositions and SetRate store the new
 * values, let go of that lock and only then call ChangeStart, ChangeStop or ChangeRate, whose
 * result goes back to the caller. As there is one format, the format calls just compare GUIDs and
 * need no lock.
 */
#include "framework/source_seeking.h"

#include <uuids.h>

namespace {

// The largest REFERENCE_TIME, so an unset duration or stop lies beyond any real position.
constexpr REFERENCE_TIME kUnknownLength = 0x7FFFFFFFFFFFFFFFLL;

bool IsMediaTime(const GUID* pFormat) {
    return *pFormat == TIME_FORMAT_MEDIA_TIME;
}

// The position that a SetPositions flag makes of the current one.
bool ApplyPosition(REFERENCE_TIME& position, const LONGLONG* pValue, DWORD flags) {
    // The mask drops modifiers such as AM_SEEKING_ReturnTime, which would otherwise match no case.
    switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning:
        position = *pValue;
        return true;
    case AM_SEEKING_RelativePositioning:
        // The offset is signed: position 50 with value -20 becomes 30.
        position += *pValue;
        return true;
    case AM_SEEKING_IncrementalPositioning: // only meaningful for stop: from the start
    default:
        return false;
    }
}

} // namespace

// Only the pointer to the lock is kept, so the lock must outlive this object.
CSourceSeeking::CSourceSeeking(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT*, CCritSec* pLock)
    : CUnknown(pName, pUnk), m_rtDuration(kUnknownLength), m_rtStop(kUnknownLength),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                      AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetStopPos |
                      AM_SEEKING_CanGetDuration),
      m_pLock(pLock) {}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv && riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// IMediaSeeking

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities)
        return E_POINTER;
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities)
        return E_POINTER;
    // Saved because the answer overwrites the question. With the default capabilities, asking for
    // forwards and CanGetCurrentPos leaves forwards and gives S_FALSE; asking for CanGetCurrentPos
    // alone leaves 0 and gives E_FAIL.
    DWORD asked = *pCapabilities;
    *pCapabilities &= m_dwSeekingCaps;
    if (*pCapabilities == asked)
        return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat) {
    if (!pFormat)
        return E_POINTER;
    return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat) {
    if (!pFormat)
        return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat) {
    // The preferred format is also the one in use, as SetTimeFormat accepts no other.
    return QueryPreferredFormat(pFormat);
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat) {
    if (!pFormat)
        return E_POINTER;
    return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat) {
    if (!pFormat)
        return E_POINTER;
    return IsMediaTime(pFormat) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration) {
    if (!pDuration)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
    if (!pStop)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pCurrent = m_rtStart;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                               LONGLONG Source, const GUID* pSourceFormat) {
    if (!pTarget)
        return E_POINTER;
    // A null format means the one in use, which is media time.
    bool targetOk = !pTargetFormat || IsMediaTime(pTargetFormat);
    bool sourceOk = !pSourceFormat || IsMediaTime(pSourceFormat);
    // Past this check both sides are media time, so the conversion is a plain copy.
    if (!targetOk || !sourceOk)
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                          DWORD dwStopFlags) {
    const DWORD currentBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    // A pointer is required only where a position is to be set; a null one with no positioning
    // bits is skipped further down.
    if ((currentBits && !pCurrent) || (stopBits && !pStop))
        return E_POINTER;
    bool startChanged = false, stopChanged = false;
    {
        CAutoLock lock(m_pLock);
        if (currentBits) {
            // An incremental start fails here, before start or stop has been touched.
            if (!ApplyPosition(m_rtStart, pCurrent, currentBits))
                return E_INVALIDARG;
            startChanged = true;
        }
        if (stopBits == AM_SEEKING_IncrementalPositioning) {
            // Measured from the start just stored above, so the start has to be handled first:
            // absolute start 100 with incremental stop 50 gives stop 150.
            m_rtStop = m_rtStart + *pStop;
            stopChanged = true;
        } else if (stopBits) {
            // Incremental was taken by the branch above, which leaves absolute and relative for
            // this call.
            if (!ApplyPosition(m_rtStop, pStop, stopBits))
                return E_INVALIDARG;
            stopChanged = true;
        }
        // Hands back the resulting absolute position, not the value passed in: a relative 20 on a
        // start of 50 returns 70.
        if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent)
            *pCurrent = m_rtStart;
        if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop)
            *pStop = m_rtStop;
    }
    HRESULT hr = S_OK;
    // The inner scope has ended, so this method no longer holds the lock when the derived class is
    // called. A failure from ChangeStart is returned without calling ChangeStop, with the new
    // values already stored.
    if (startChanged)
        hr = ChangeStart();
    if (stopChanged && SUCCEEDED(hr))
        hr = ChangeStop();
    return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    // One lock covers both reads, so the pair cannot mix positions from before and after a
    // SetPositions. Either pointer may be null.
    CAutoLock lock(m_pLock);
    if (pCurrent)
        *pCurrent = m_rtStart;
    if (pStop)
        *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    CAutoLock lock(m_pLock);
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate) {
    // Negative zero compares equal to 0.0 and is refused as well.
    if (dRate == 0.0)
        return E_INVALIDARG;
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    // Called after the lock is released. A rate that ChangeRate turns down stays stored unless the
    // override puts another back.
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate) {
    if (!pdRate)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll)
        return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}
