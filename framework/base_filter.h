#pragma once

// The filter base: IBaseFilter (with IMediaFilter and IPersist), the
// stopped/paused/running state, the reference clock, membership of a graph,
// pin enumeration and events to the graph. Derived filters provide the pins.

#include <windows.h>
#include <strmif.h>
#include <evcode.h>
#include <vfwmsgs.h>

#include "framework/com_ptr.h"
#include "framework/crit_sec.h"
#include "framework/unknown.h"

class CBasePin;
struct AMOVIESETUP_FILTER;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
  public:
    // pLock is the filter's state lock, shared with its pins.
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The filter's pins, 0 to GetPinCount() - 1; a pin is not AddRef'ed.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    // One at a time: a Stop and a Pause from two threads end in the state of
    // whichever came last, with the pins' threads to match.
    STDMETHODIMP Stop() override;                     // stopped, then pins inactive
    STDMETHODIMP Pause() override;                    // pins active when leaving stopped
    STDMETHODIMP Run(REFERENCE_TIME tStart) override; // paused first if stopped
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IAMovieSetup
    STDMETHODIMP Register() override;   // S_FALSE for a filter without setup data
    STDMETHODIMP Unregister() override; // the same

    // What registration tells the filter mapper of this filter; none by default.
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;   // by pin name
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override; // name and graph
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override; // none: E_NOTIMPL

    // Passes an event to the graph's event sink, if the filter is in a graph.
    HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

    FILTER_STATE State() const { return m_State; }
    bool IsStopped() const { return m_State == State_Stopped; }
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    // Changes whenever pins come or go, so that enumerators notice.
    LONG GetPinVersion() const { return m_PinVersion; }
    void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

  protected:
    CCritSec* m_pLock;
    FILTER_STATE m_State = State_Stopped;
    ComPtr<IReferenceClock> m_pClock;
    REFERENCE_TIME m_tStart = 0;

  private:
    // Under the state lock; on failure the filter stays stopped and
    // *pFailedPin is the pin that failed.
    HRESULT EnterPaused(int* pFailedPin);
    HRESULT ActivatePins(int* pFailedPin);
    // Pins 0 to count - 1 that are connected; the first failure is returned.
    HRESULT DeactivatePins(int count);

    // Held for a whole Stop, Pause or Run, taken before the state lock.
    CCritSec m_csStateChange{"framework/base_filter.h: CBaseFilter.m_csStateChange"};
    CLSID m_clsid;
    WCHAR* m_pName = nullptr;           // given by JoinFilterGraph
    IFilterGraph* m_pGraph = nullptr;   // not AddRef'ed: the graph holds us
    IMediaEventSink* m_pSink = nullptr; // not AddRef'ed either
    LONG m_PinVersion = 1;
};
