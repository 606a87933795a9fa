/*
 * Negotiates and keeps the connection between two pins. Connect turns the caller's type into
 * candidates, through AgreeMediaType and TryMediaTypes, and AttemptConnection offers each one to
 * the other pin's ReceiveConnection, which runs the same checks from its side. Derived pins steer
 * this through CheckConnect, CheckMediaType, SetMediaType, CompleteConnect and BreakConnect. The
 * peer in m_Connected and the agreed type in m_mt are changed under m_pLock, and connecting or
 * disconnecting requires a stopped filter.
 */
#include "framework/base_pin.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "diag/trace.h"
#include "framework/enum_media_types.h"

namespace {

bool FieldMatches(const GUID& partial, const GUID& full) {
    return partial == GUID_NULL || partial == full;
}

} // namespace

// An open subtype does not count: a type with major and format type set is tried as it stands,
// without enumerating.
bool IsPartiallySpecified(const AM_MEDIA_TYPE& type) {
    return type.majortype == GUID_NULL || type.formattype == GUID_NULL;
}

bool MatchesPartial(const CMediaType& partial, const AM_MEDIA_TYPE& full) {
    if (!FieldMatches(partial.majortype, full.majortype) ||
        !FieldMatches(partial.subtype, full.subtype) ||
        !FieldMatches(partial.formattype, full.formattype))
        return false;
    // A format type without a format block accepts any block of that format type. Otherwise the
    // lengths are compared first, so memcmp never reads past the shorter block: 40 bytes against
    // 48 is simply no match.
    if (partial.formattype == GUID_NULL || partial.cbFormat == 0)
        return true;
    return partial.cbFormat == full.cbFormat &&
           std::memcmp(partial.pbFormat, full.pbFormat, full.cbFormat) == 0;
}

// *phr is written only on failure, so the caller must set it to a success code beforehand.
CBasePin::CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {
    if (pName) {
        std::size_t length = std::wcslen(pName) + 1;
        m_pName = new (std::nothrow) WCHAR[length];
        if (m_pName)
            std::memcpy(m_pName, pName, length * sizeof(WCHAR));
        else if (phr)
            *phr = E_OUTOFMEMORY;
    }
}

CBasePin::~CBasePin() {
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no count of its own: holding a pin keeps the whole filter alive, and releasing it can
// destroy the filter with its pins.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() {
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() {
    return m_pFilter->Release();
}

// IPin

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin)
        return E_POINTER;
    LUX5_TRACE("pin %ls: Connect", m_pName);
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    CMediaType partial;
    if (pmt && FAILED(partial.Set(*pmt)))
        return E_OUTOFMEMORY;
    return AgreeMediaType(pReceivePin, &partial);
}

// A fully specified type gets a single attempt and its result is returned as is; only a partial
// one starts the search.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    if (!IsPartiallySpecified(*pmt))
        return AttemptConnection(pReceivePin, pmt);

    // Our own types first, then the receiving pin's.
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        ComPtr<IEnumMediaTypes> pEnum;
        HRESULT hr =
            pass == 0 ? EnumMediaTypes(pEnum.Out()) : pReceivePin->EnumMediaTypes(pEnum.Out());
        // A pin that cannot enumerate its types does not end the search; the other pin's list may
        // still yield one.
        if (FAILED(hr))
            continue;
        hr = TryMediaTypes(pReceivePin, pmt, pEnum.Get());
        if (SUCCEEDED(hr))
            return S_OK;
        // Keep the most telling reason why nothing was agreed.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES && hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_FAIL &&
            hr != E_INVALIDARG)
            failure = hr;
    }
    // For example, if our own types end in VFW_E_NOT_STOPPED and the receiver's in
    // VFW_E_TYPE_NOT_ACCEPTED, the first is returned. If both passes give a telling reason, the
    // second one wins.
    return failure;
}

// Returns the result of the last attempt, or VFW_E_NO_ACCEPTABLE_TYPES when no type matched pmt
// and nothing was attempted.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    AM_MEDIA_TYPE* pType = nullptr;
    ULONG fetched = 0;
    while (pEnum->Next(1, &pType, &fetched) == S_OK && fetched == 1) {
        CMediaType candidate;
        HRESULT hr = candidate.Set(*pType);
        // The enumerator's allocation is freed right after the copy, before any branch, so that no
        // way out of the loop leaks it.
        DeleteMediaType(pType);
        if (FAILED(hr))
            return hr;
        if (!MatchesPartial(*pmt, candidate))
            continue;
        hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr))
            return hr;
        failure = hr;
    }
    return failure;
}

// Makes one complete attempt and, on failure, leaves this pin unconnected again so that the next
// candidate can be tried.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // BreakConnect also runs when the checks fail, before m_Connected is set. Overrides must
        // therefore cope with a connection that was never completed, and with being called once
        // per failed candidate.
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(pmt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Set before the calls below so that overrides of SetMediaType and CompleteConnect can already
    // reach the peer through GetConnected.
    m_Connected = ComPtr<IPin>(pReceivePin);
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            // By now the receiver considers itself connected, so it has to be told. When
            // ReceiveConnection itself fails, the receiver is left to undo its own side.
            pReceivePin->Disconnect();
        }
    }
    BreakConnect();
    DropConnection();
    return hr == S_FALSE ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

// The receiving half of AttemptConnection: the same checks and order, but it does not call back to
// the connector to connect. On failure it clears only its own side, and the connector learns of it
// from the result.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType type;
    if (FAILED(type.Set(*pmt)))
        return E_OUTOFMEMORY;
    if (CheckMediaType(&type) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = ComPtr<IPin>(pConnector);
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr))
        return S_OK;
    BreakConnect();
    DropConnection();
    return hr;
}

// Ends this side only; the peer needs its own Disconnect. If BreakConnect fails, the connection
// and its type stay as they were.
STDMETHODIMP CBasePin::Disconnect() {
    LUX5_TRACE("pin %ls: Disconnect", m_pName);
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_Connected)
        return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    DropConnection();
    return S_OK;
}

void CBasePin::DropConnection() {
    m_Connected.Reset();
    m_mt = CMediaType();
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (!pPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    m_Connected.CopyTo(pPin);
    return m_Connected ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        // With a null format pointer and zero length, the caller can free the structure as usual
        // even after this failure.
        std::memset(pmt, 0, sizeof *pmt);
        return VFW_E_NOT_CONNECTED;
    }
    // The caller receives its own copy, including the format block, and must free it.
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo)
        return E_POINTER;
    pInfo->pFilter = m_pFilter;
    // The caller must release the filter returned in the structure.
    m_pFilter->AddRef();
    pInfo->dir = m_dir;
    pInfo->achName[0] = L'\0';
    if (m_pName) {
        std::wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
        pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
    }
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

// The string is allocated with CoTaskMemAlloc for the caller to free. An unnamed pin yields an
// empty string, one terminator long, rather than null.
STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    if (!Id)
        return E_POINTER;
    const WCHAR* name = m_pName ? m_pName : L"";
    std::size_t bytes = (std::wcslen(name) + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*Id)
        return E_OUTOFMEMORY;
    std::memcpy(*Id, name, bytes);
    return S_OK;
}

// Runs the same check as a real connection but changes nothing on the pin itself. Any result but
// S_OK, errors included, becomes S_FALSE.
STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt)
        return E_POINTER;
    CMediaType type;
    if (FAILED(type.Set(*pmt)))
        return E_OUTOFMEMORY;
    return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    return CEnumMediaTypes::Create(this, 0, ppEnum);
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() {
    return S_OK;
}

// Only records the values; a derived pin that passes data on has to forward the segment itself.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

// IQualityControl

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    m_pQSink = piqc;
    return S_OK;
}

// What derived pins decide

HRESULT CBasePin::GetMediaType(int, CMediaType*) {
    return VFW_S_NO_MORE_ITEMS;
}

// ConnectionMediaType reports m_mt, so an override must still call this or store the type there
// itself.
HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    return m_mt.Set(*pmt);
}

// Two outputs or two inputs cannot be connected. Overrides that ask the peer for more interfaces
// should keep this check by calling it.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION dir;
    HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// Called once the type is set and, on the connecting side, after the receiver has accepted. A
// failure here makes the caller undo the connection.
HRESULT CBasePin::CompleteConnect(IPin*) {
    return S_OK;
}

// Only Disconnect heeds a failure from this; the failed-connection paths ignore the result and
// clear the connection anyway.
HRESULT CBasePin::BreakConnect() {
    return S_OK;
}
