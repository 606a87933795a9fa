#pragma once

// The network source filter: two output pins, "Video" and "Audio", fed by
// the receiver thread through their rings, and the interfaces an application
// or the property page uses to give it the server's address.

#include <strmif.h>
#include <ocidl.h>

#include <atomic>

#include "filter/net_source_ids.h"
#include "framework/source.h"
#include "net/net_thread.h"
#include "stream/net_stream.h"
#include "stream/ring_names.h"

class CNetSource : public CSource,
                   public IAMFilterMiscFlags,
                   public ISpecifyPropertyPages,
                   public IFileSourceFilter,
                   public INetSourceStatus,
                   private IReceiverHost {
  public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CNetSource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseFilter
    int GetPinCount() override;       // always 2
    CBasePin* GetPin(int n) override; // 0 Video, 1 Audio

    // IMediaFilter
    STDMETHODIMP Stop() override; // ends both streams and the receiver first
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override; // live

    // IAMFilterMiscFlags. The pins offer no IAMPushSource: their times are
    // the server's, counted from the first record a pin takes, not capture
    // times on the graph's clock, so there is no latency to report that
    // would be more than a guess, and none of its flags describes them.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override; // a source

    // IBaseFilter
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override; // by pin name

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override; // the address page, then the status page

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // INetSourceStatus
    BOOL STDMETHODCALLTYPE IsBusy() override; // running, paused, or Audio connected

    CNetStream* VideoStream() const { return Stream(0); }
    CNetStream* AudioStream() const { return Stream(1); }
    bool HasReceiver() const { return m_netThread.Running(); }
    const CRingNames& RingNames() const { return m_ringNames; }

    // IReceiverHost, and what tests see of the filter's flags
    bool AddressLoaded() const override { return m_bAddressLoaded.load() != 0; }
    bool StopRequested() const override { return m_bStop.load() != 0; }

  private:
    CNetSource(LPUNKNOWN pUnk, HRESULT* phr);
    CNetStream* Stream(int n) const;

    // IReceiverHost
    CSharedRing& VideoRing() override { return VideoStream()->Ring(); }
    CSharedRing& AudioRing() override { return AudioStream()->Ring(); }
    void SetVideoFormat(std::int8_t frameRate, std::uint16_t width, std::uint16_t height) override;
    void EndStreams() override;

    // Before the pins, which take their rings' names from it.
    CRingNames m_ringNames;
    std::atomic<LONG> m_bStop{0};
    std::atomic<LONG> m_bAddressLoaded{0};
    CNetThread m_netThread;
};
