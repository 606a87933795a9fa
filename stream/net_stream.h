#pragma once

// The filter's output pin of one stream kind (stream/pin_kind.h): "Video"
// (XVID) or "Audio" (GSM 6.10). It owns its stream's shared ring, which the
// receiver fills with frame records, and its streaming thread turns each
// record into a timestamped sample.

#include <atomic>
#include <cstdint>

#include "framework/source.h"
#include "framework/source_seeking.h"
#include "framework/source_stream.h"
#include "queue/frame_record.h"
#include "queue/gathered_gets.h"
#include "queue/shared_ring.h"
#include "stream/pin_kind.h"
#include "stream/stream_latency.h"

constexpr std::uint32_t kRingDataSize = 0x100000;
constexpr LONG kSampleBufferSize = 0x80000; // holds any frame a record can carry
// Rebuilds of a damaged ring (a header or entries that make no sense) one
// run of a pin puts up with; one more ends the pin's stream with
// E_RING_DAMAGED sent to the graph with EC_ERRORABORT. A writer that slipped
// once is survived; a process that keeps scribbling is not.
constexpr int kMostRingRepairs = 3;
constexpr HRESULT E_RING_DAMAGED = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A01);

// Whether this command line starts a graph tool by its bare name, and names
// no player after it: such a process goes without the rings, every other
// uses them.
bool StartedAsBareGraphTool(const char* commandLine);

class CNetStream : public CSourceStream, public CSourceSeeking, public IAMLatency {
  public:
    // The pin of that kind, named by its row; its ring goes by ringName (see
    // CRingNames). latency outlives the pin.
    CNetStream(HRESULT* phr, CSource* pParent, StreamKind kind, const char* ringName,
               IStreamLatency& latency);
    ~CNetStream() override;

    // IUnknown, for the pin, its IMediaSeeking and its IAMLatency alike
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPin
    STDMETHODIMP QueryId(LPWSTR* Id) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override; // ignored

    // IAMLatency: what the pin adds to its samples' times: the latency it
    // took with its stream's first sample, or before that the one it would.
    STDMETHODIMP GetLatency(REFERENCE_TIME* prtLatency) override;

    // CBasePin
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    // CBaseOutputPin
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // From the receiver: the picture format and frame rate the server sends.
    HRESULT SetVideoFormat(std::int8_t frameRate, std::uint16_t width, std::uint16_t height);
    // Ends the stream: every FillBuffer from now on returns S_FALSE.
    void EndStream() { m_bEndOfStream.store(1); }
    bool StreamEnded() const { return m_bEndOfStream.load() != 0; }
    // Ends the stream once it has delivered every whole record its ring
    // holds. The writer raises it after its last put.
    void FinishStream() { m_bEndWhenDrained.store(1); }

    StreamKind Kind() const { return m_row.kind; }
    CSharedRing& Ring() { return m_Ring; }

  protected:
    // CSourceStream
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override; // a new run: no rebuilds counted yet
    HRESULT OnThreadDestroy() override { return S_OK; }
    HRESULT OnThreadStartPlay() override { return S_OK; }

    // CSourceSeeking: positions and rate are stored and change nothing here.
    HRESULT ChangeStart() override { return S_OK; }
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

  private:
    // One look at the ring for a record, taken into the sample and stamped.
    CGatheredGets::Result ReadRecord(IMediaSample* pSample, BYTE* pBuffer);
    // Times and length of the sample just read.
    void StampSample(IMediaSample* pSample, LONG length);
    // Says that the ring was rebuilt; false once that has happened more than
    // kMostRingRepairs times in this run.
    bool CountRebuild();

    const PinKindRow& m_row;
    CSharedRing m_Ring;
    CGatheredGets m_gets{m_Ring, KindRow(m_row.kind).record};
    BOOL m_bUseRing;
    BOOL m_bRestart = TRUE;
    BOOL m_bDiscontinuity = FALSE;
    int m_cRingRebuilds = 0;
    FrameRecord m_record; // the record being read
    std::atomic<LONG> m_bEndOfStream{0};
    REFERENCE_TIME m_rtBase = 0;
    IStreamLatency& m_latency;
    // Taken as the first sample after a restart is stamped, kept until the next.
    std::atomic<LONGLONG> m_rtRunLatency{0};
    std::atomic<LONG> m_bLatencyTaken{0};
    // The times of the sample being filled: read from its record, then made
    // relative to m_rtBase. Not the seeking positions of CSourceSeeking.
    REFERENCE_TIME m_rtSampleStart = 0;
    REFERENCE_TIME m_rtSampleStop = 0;
    std::atomic<LONG> m_lFrameDuration{400000};
    std::atomic<LONG> m_lWidth{320};
    std::atomic<LONG> m_lHeight{240};
    CCritSec m_csStream{"stream/net_stream.h: CNetStream.m_csStream"};
    std::atomic<LONG> m_bEndWhenDrained{0};
};
