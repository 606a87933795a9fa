#pragma once

// The network source filter: two output pins, "Video" and "Audio", fed by
// the receiver thread through their rings, the interfaces an application
// or the property page uses to give it the server's address, and those a
// player reads the network's state and the connect's progress through.

#include <strmif.h>
#include <ocidl.h>

#include <atomic>
#include <mutex>

#include "filter/net_source_ids.h"
// After net_source_ids.h, whose initguid.h makes this define its IID: no
// library of the toolchain has it.
#include <qnetwork.h>
#include "framework/source.h"
#include "net/net_thread.h"
#include "stream/net_stream.h"
#include "stream/ring_names.h"

class CNetSource : public CSource,
                   public IAMFilterMiscFlags,
                   public ISpecifyPropertyPages,
                   public IFileSourceFilter,
                   public INetSourceStatus,
                   public IAMNetworkStatus,
                   public IAMOpenProgress,
                   public INetSourceStatistics,
                   private IReceiverHost,
                   private IStreamLatency {
  public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CNetSource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseFilter
    int GetPinCount() override;       // one pin per stream kind, always
    CBasePin* GetPin(int n) override; // in the kinds' order: 0 Video, 1 Audio

    // IMediaFilter
    STDMETHODIMP Stop() override; // ends both streams and the receiver first
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override; // live

    // IAMFilterMiscFlags. The pins report their latency through IAMLatency
    // and add it to their samples' times themselves. They offer no
    // IAMPushSource: a graph that reads it offsets a live stream by the
    // latency (SetStreamOffset), which would add it a second time, and none
    // of its flags describes times that are the server's, counted from the
    // first record a pin takes, not capture times on the graph's clock.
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

    // IDispatch, of IAMNetworkStatus: by name without a type library
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;                          // 0
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override; // E_NOTIMPL
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override; // the seven properties, 1 to 7
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override; // property gets

    // IAMNetworkStatus
    STDMETHODIMP get_ReceivedPackets(LONG* pReceivedPackets) override;     // datagrams
    STDMETHODIMP get_RecoveredPackets(LONG* pRecoveredPackets) override;   // after a re-send
    STDMETHODIMP get_LostPackets(LONG* pLostPackets) override;             // seqs missing
    STDMETHODIMP get_ReceptionQuality(LONG* pReceptionQuality) override;   // last 100 places
    STDMETHODIMP get_BufferingCount(LONG* pBufferingCount) override;       // 0: never buffers
    STDMETHODIMP get_IsBroadcast(VARIANT_BOOL* pIsBroadcast) override;     // true: live
    STDMETHODIMP get_BufferingProgress(LONG* pBufferingProgress) override; // 100 from a frame on

    // IAMOpenProgress
    STDMETHODIMP QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) override; // 3 stages
    STDMETHODIMP AbortOperation() override; // ends the receiver and both streams

    // INetSourceStatistics
    STDMETHODIMP GetStatistics(NetSourceStatistics* pStatistics) override; // S_FALSE: no receiver

    CNetStream* VideoStream() const { return Stream(KindIndex(StreamKind::Video)); }
    CNetStream* AudioStream() const { return Stream(KindIndex(StreamKind::Audio)); }
    bool HasReceiver() const { return m_netThread.Running(); }
    const CRingNames& RingNames() const { return m_ringNames; }

    // IReceiverHost, and what tests see of the filter's flags
    bool AddressLoaded() const override { return m_bAddressLoaded.load() != 0; }
    bool StopRequested() const override { return m_bStop.load() != 0 || m_bAborted.load() != 0; }

  private:
    CNetSource(LPUNKNOWN pUnk, HRESULT* phr);
    CNetStream* Stream(int n) const;
    // What the receiver published; a filter without one reports it ended.
    ReceiverSnapshot Snapshot() const;

    // Sets a flag of StopRequested while no request goes out: once it is set,
    // the receiver sends nothing more.
    void RaiseStop(std::atomic<LONG>& flag);

    // IReceiverHost
    std::mutex& SendLock() override { return m_sendLock; }
    CReceiverStatistics& Statistics() override { return m_statistics; }
    void NotifyFailure(ReceiverState failure) override; // EC_ERRORABORT to the graph
    CSharedRing& VideoRing() override { return VideoStream()->Ring(); }
    CSharedRing& AudioRing() override { return AudioStream()->Ring(); }
    void SetVideoFormat(std::int8_t frameRate, std::uint16_t width, std::uint16_t height) override;
    void EndStreams() override;
    std::uint32_t EndAfterSilenceSeconds() const override; // the user's setting
    void FinishStreams() override;

    // IStreamLatency: the user's LatencyMilliseconds, else the receiver's;
    // taken once for the filter's one run of its receiver
    REFERENCE_TIME StreamLatency() const override;
    REFERENCE_TIME TakeRunLatency() override;

    // Before the pins, which take their rings' names from it.
    CRingNames m_ringNames;
    std::atomic<LONG> m_bStop{0};
    std::atomic<LONG> m_bAddressLoaded{0};
    std::atomic<LONG> m_bAborted{0};
    std::mutex m_sendLock;
    CReceiverStatistics m_statistics;         // before the receiver, which publishes into it
    std::atomic<LONGLONG> m_rtRunLatency{-1}; // -1 until a pin took it
    CNetThread m_netThread;
};
