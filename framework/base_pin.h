#pragma once

// The pin base: IPin and IQualityControl. Connecting agrees on a media type
// by trying the types of both pins through CheckMediaType/GetMediaType. A
// pin's references are its filter's: the filter owns its pins.

#include <windows.h>
#include <strmif.h>

#include "framework/base_filter.h"
#include "framework/com_ptr.h"
#include "framework/media_type.h"

class CBasePin : public CUnknown, public IPin, public IQualityControl {
  public:
    CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
             LPCWSTR pName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;  // the filter's
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override; // the filter's

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;                   // the pin's name
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override; // S_OK or S_FALSE
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override; // E_NOTIMPL
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override; // E_NOTIMPL
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // What derived pins decide.
    // Anything but S_OK refuses the type: Connect and ReceiveConnection then
    // return VFW_E_TYPE_NOT_ACCEPTED, whatever the reason was.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Types in order of preference, from 0; anything but S_OK ends the list.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT BreakConnect();

    // State changes of the filter, for connected pins.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

    bool IsConnected() const { return bool(m_Connected); }
    IPin* GetConnected() const { return m_Connected.Get(); }
    bool IsStopped() const { return m_pFilter->IsStopped(); }
    LPCWSTR Name() const { return m_pName; }
    // Changes whenever the pin's list of types changes.
    LONG GetMediaTypeVersion() const { return m_TypeVersion; }

  protected:
    WCHAR* m_pName = nullptr;
    ComPtr<IPin> m_Connected;
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr; // not AddRef'ed
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = MAXLONGLONG;
    double m_dRate = 1.0;

  private:
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    // Tries the types of one enumerator that match the partial type pmt.
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    void DropConnection();

    LONG m_TypeVersion = 1;
};

// A media type that leaves fields open (GUID_NULL) matches any value there.
bool MatchesPartial(const CMediaType& partial, const AM_MEDIA_TYPE& full);
bool IsPartiallySpecified(const AM_MEDIA_TYPE& type);
