/*
 * Moves a filter between stopped, paused and running, and answers the graph's questions about its
 * pins, name, clock and setup data. A transition holds m_csStateChange from start to end, and
 * m_pLock only while the state is read or written and pins are started. Pause starts the connected
 * pins, Run goes through Pause when the filter is stopped, and Stop sets the state first and then
 * winds the pins down. JoinFilterGraph stores the graph, its event sink and the filter's name,
 * which QueryFilterInfo and NotifyEvent use later.
 */
#include "framework/base_filter.h"

#include <cstring>
#include <cwchar>

#include "diag/trace.h"
#include "framework/base_pin.h"
#include "framework/enum_pins.h"
#include "framework/registration.h"

namespace {

// For the trace.
const char* StateName(FILTER_STATE state) {
    return state == State_Running ? "running" : state == State_Paused ? "paused" : "stopped";
}

} // namespace

CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_pLock(pLock), m_clsid(clsid) {}

// Only the name is owned here. The graph and sink pointers carry no reference, so there is nothing
// to release for them.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
}

// Each cast selects the base whose vtable the caller will use. IMediaFilter and IPersist are bases
// of IBaseFilter, so the three share one implementation.
STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter)
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// IPersist

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (!pClsID)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// IMediaFilter

STDMETHODIMP CBaseFilter::Stop() {
    // One state change at a time, so that a Pause on another thread cannot
    // start a pin's thread while this Stop ends it. The pins are made
    // inactive outside the state lock: a pin waits there for its streaming
    // thread, which may itself need the lock on the way out (a renderer
    // asking its seeking upstream at the end of stream).
    CAutoLock change(&m_csStateChange);
    LUX5_TRACE("filter %p: Stop, was %s", static_cast<void*>(this), StateName(m_State));
    {
        CAutoLock lock(m_pLock);
        // A repeated Stop succeeds without calling Inactive on the pins a second time.
        if (m_State == State_Stopped)
            return S_OK;
        // Set before the pins wind down, so a streaming thread that checks IsStopped during the
        // wait already sees the filter as stopped.
        m_State = State_Stopped;
    }
    // The filter stays stopped even when a pin reports a failure here; the caller just gets that
    // result.
    return DeactivatePins(GetPinCount());
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock change(&m_csStateChange);
    LUX5_TRACE("filter %p: Pause, was %s", static_cast<void*>(this), StateName(m_State));
    // Doubles as the count of pins to undo: if pin 2 fails, DeactivatePins(2) covers pins 0 and 1
    // and leaves out pin 2, whose Active did not succeed.
    int failedPin = 0;
    HRESULT hr = EnterPaused(&failedPin);
    // A pin that failed leaves the filter stopped: the pins made active
    // before it end their threads again, outside the state lock.
    if (FAILED(hr))
        DeactivatePins(failedPin);
    return hr;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock change(&m_csStateChange);
    LUX5_TRACE("filter %p: Run, was %s", static_cast<void*>(this), StateName(m_State));
    if (IsStopped()) {
        // Pause takes m_csStateChange again on this thread, so that lock must be re-entrant. The
        // state lock is taken only afterwards, because a failing Pause deactivates pins and must
        // not do so under it.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    CAutoLock lock(m_pLock);
    // A Run while already running only replaces the start time; the pins are not called again.
    m_tStart = tStart;
    if (m_State != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// From running, only the state changes: the pins are still active and Active is not called again.
HRESULT CBaseFilter::EnterPaused(int* pFailedPin) {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        HRESULT hr = ActivatePins(pFailedPin);
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Paused;
    return S_OK;
}

// Stops at the first failure and writes *pFailedPin only then. Unconnected pins are skipped, so a
// filter with nothing connected still succeeds.
HRESULT CBaseFilter::ActivatePins(int* pFailedPin) {
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* pPin = GetPin(i);
        if (pPin && pPin->IsConnected()) {
            HRESULT hr = pPin->Active();
            if (FAILED(hr)) {
                *pFailedPin = i;
                return hr;
            }
        }
    }
    return S_OK;
}

// Goes on after a failure so that no later pin keeps its thread: with count 3 and pin 0 failing,
// pins 1 and 2 are still made inactive and pin 0's result is returned.
HRESULT CBaseFilter::DeactivatePins(int count) {
    HRESULT result = S_OK;
    for (int i = 0; i < count; ++i) {
        CBasePin* pPin = GetPin(i);
        if (pPin && pPin->IsConnected()) {
            HRESULT hr = pPin->Inactive();
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
    }
    return result;
}

// Answers at once, without the timeout or a lock. During a Stop it can report stopped while pins
// are still winding down.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
    if (!State)
        return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    m_pClock = ComPtr<IReferenceClock>(pClock);
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock)
        return E_POINTER;
    // Keeps SetSyncSource on another thread from replacing the clock during the copy.
    CAutoLock lock(m_pLock);
    m_pClock.CopyTo(pClock);
    return S_OK;
}

// IAMovieSetup

STDMETHODIMP CBaseFilter::Register() {
    const AMOVIESETUP_FILTER* pSetup = GetSetupData();
    return pSetup ? RegisterFilterWithMapper(*pSetup, TRUE) : S_FALSE;
}

STDMETHODIMP CBaseFilter::Unregister() {
    const AMOVIESETUP_FILTER* pSetup = GetSetupData();
    return pSetup ? RegisterFilterWithMapper(*pSetup, FALSE) : S_FALSE;
}

// IBaseFilter

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    return CEnumPins::Create(this, 0, ppEnum);
}

// The comparison is exact, including case, and the first of two equal names wins.
// CBasePin::QueryId hands out the same name, so an id from there finds its pin again. The caller
// must release the pin, a reference that counts on this filter.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!Id || !ppPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* pPin = GetPin(i);
        if (pPin && std::wcscmp(pPin->Name(), Id) == 0) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (!pInfo)
        return E_POINTER;
    pInfo->achName[0] = L'\0';
    if (m_pName) {
        // wcsncpy leaves a long name unterminated, hence the explicit terminator; what does not
        // fit is cut off.
        std::wcsncpy(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
        pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
    }
    pInfo->pGraph = m_pGraph;
    // The caller gets a counted pointer and must release it, although the filter itself holds
    // none.
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    // Cleared first, so that leaving a graph (null pGraph), or joining one without an event sink,
    // leaves no pointer to the former sink.
    m_pSink = nullptr;
    if (pGraph) {
        // The graph holds this filter, so holding the graph's sink would be a
        // reference cycle: keep it without a reference, as the graph expects.
        ComPtr<IMediaEventSink> pSink;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, pSink.OutVoid())))
            m_pSink = pSink.Get();
    }
    delete[] m_pName;
    m_pName = nullptr;
    if (pName) {
        std::size_t length = std::wcslen(pName) + 1;
        m_pName = new (std::nothrow) WCHAR[length];
        // If the allocation fails, the filter still joins the graph, only without a name.
        if (m_pName)
            std::memcpy(m_pName, pName, length * sizeof(WCHAR));
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (!pVendorInfo)
        return E_POINTER;
    *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

// Returns E_NOTIMPL outside a graph and also when the graph offers no event sink.
HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* pSink = m_pSink;
    if (!pSink)
        return E_NOTIMPL;
    // The graph counts completions per renderer, identified by the filter.
    if (EventCode == EC_COMPLETE)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}
