#include "stream/net_stream.h"

#include <dshow.h>

#include "diag/trace.h"
#include "diag/user_output.h"
#include "net/address/find_string.h"
#include "net/transport/performance_clock.h"
#include "queue/poll_grid.h"

namespace {

constexpr int kPollsASecond = 1000 / poll_grid::kPeriodMs;

} // namespace

bool StartedAsBareGraphTool(const char* commandLine) {
    const std::int32_t player = FindString("wmplayer.exe", commandLine);
    const std::int32_t graphTool = FindString("graphedt.exe", commandLine);
    return graphTool == 0 && player <= 0;
}

CNetStream::CNetStream(HRESULT* phr, CSource* pParent, StreamKind kind, const char* ringName,
                       IStreamLatency& latency)
    : CSourceStream(nullptr, phr, pParent, PinRow(kind).pName),
      CSourceSeeking(L"MediaSeeking", nullptr, phr, pParent->pStateLock()), m_row(PinRow(kind)),
      m_bUseRing(!StartedAsBareGraphTool(GetCommandLineA())), m_latency(latency) {
    // The memory of the records a take holds, had once for the pin's life.
    if (!m_gets.Allocate() && phr)
        *phr = E_OUTOFMEMORY;
    if (m_bUseRing) {
        // Join a ring that exists under that name, here or in another process,
        // as it stands; only when there is none, make a new, empty one.
        if (m_Ring.Open(ringName) != 0)
            m_Ring.Create(ringName, kRingDataSize);
    }
    LUX5_TRACE("pin %ls: ring %s at %p, used %d", CBasePin::Name(), ringName,
               static_cast<void*>(&m_Ring), int(m_bUseRing));
}

CNetStream::~CNetStream() {
    // Waits for a FillBuffer that is still inside its locked section.
    CAutoLock lock(&m_csStream);
}

STDMETHODIMP CNetStream::QueryInterface(REFIID riid, void** ppv) {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CNetStream::AddRef() {
    return CSourceStream::GetOwner()->AddRef();
}

STDMETHODIMP_(ULONG) CNetStream::Release() {
    return CSourceStream::GetOwner()->Release();
}

STDMETHODIMP CNetStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IAMLatency)
        return GetInterface(static_cast<IAMLatency*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CNetStream::GetLatency(REFERENCE_TIME* prtLatency) {
    if (!prtLatency)
        return E_POINTER;
    *prtLatency = m_bLatencyTaken.load() ? m_rtRunLatency.load() : m_latency.StreamLatency();
    return S_OK;
}

// IPin

STDMETHODIMP CNetStream::QueryId(LPWSTR* Id) {
    return CBasePin::QueryId(Id);
}

// IQualityControl

STDMETHODIMP CNetStream::Notify(IBaseFilter*, Quality) {
    return S_OK;
}

// Media types and buffers

HRESULT CNetStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CAutoLock lock(m_pSource->pStateLock());
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    BYTE* pFormat = pMediaType->AllocFormatBuffer(m_row.cbFormat);
    if (!pFormat)
        return E_OUTOFMEMORY;
    const PinFormat format{m_lFrameDuration.load(), m_lWidth.load(), m_lHeight.load()};
    m_row.pFillType(format, pMediaType, pFormat);
    return S_OK;
}

HRESULT CNetStream::CheckMediaType(const CMediaType* pmt) {
    CAutoLock lock(m_pSource->pStateLock());
    if (*pmt->Type() != *m_row.pMajorType || *pmt->Subtype() != *m_row.pSubtype || !pmt->Format())
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CNetStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CAutoLock lock(m_pSource->pStateLock());
    pRequest->cBuffers = 1;
    pRequest->cbBuffer = kSampleBufferSize;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < kSampleBufferSize ? E_FAIL : S_OK;
}

HRESULT CNetStream::SetVideoFormat(std::int8_t frameRate, std::uint16_t width,
                                   std::uint16_t height) {
    // A rate of 0 or below would give no or a negative frame period, and with
    // it samples that end before they start: keep the period there was.
    if (frameRate > 0)
        m_lFrameDuration.store(10000000 / frameRate);
    m_lWidth.store(width);
    m_lHeight.store(height);
    return S_OK;
}

// Sample delivery

HRESULT CNetStream::OnThreadCreate() {
    m_cRingRebuilds = 0;
    m_gets.Drop();
    return S_OK;
}

bool CNetStream::CountRebuild() {
    diag::DebugLine(m_row.pRebuiltLine);
    m_bDiscontinuity = TRUE;
    LUX5_TRACE("pin %ls: ring rebuilt, %d before this run", CBasePin::Name(), m_cRingRebuilds);
    return ++m_cRingRebuilds <= kMostRingRepairs;
}

CGatheredGets::Result CNetStream::ReadRecord(IMediaSample* pSample, BYTE* pBuffer) {
    // The record under one hold of the get semaphore, with the whole records
    // behind it, which later calls hand out. The reader gives up
    // once the stream stops: another process may hold a semaphore for ever.
    // A payload larger than kMostPayload, or than the sample buffer, is no
    // record of ours; it is never copied past the buffer's end.
    CAutoLock lock(&m_csStream);
    const LONG cbBuffer = pSample->GetSize();
    const CGatheredGets::Result result = m_gets.Read(
        m_record, pBuffer, std::uint32_t(cbBuffer > 0 ? cbBuffer : 0), &ThreadStopFlag());
    if (result == CGatheredGets::Result::Taken && m_record.lPayload > 0) {
        m_rtSampleStart = m_record.llStart;
        m_rtSampleStop = m_record.llStop;
        StampSample(pSample, m_record.lPayload);
    }
    return result;
}

void CNetStream::StampSample(IMediaSample* pSample, LONG length) {
    // The first sample plays the latency after the stream's start, and every
    // one after it as late: what the network delays less than that is in time.
    if (m_bRestart) {
        m_rtBase = m_rtSampleStart;
        m_rtRunLatency.store(m_latency.TakeRunLatency());
        m_bLatencyTaken.store(1);
    }
    m_rtSampleStart = m_rtSampleStart - m_rtBase + m_rtRunLatency.load();
    m_rtSampleStop = m_rtSampleStart + (m_row.bFramePeriod ? m_lFrameDuration.load() : 0);
    pSample->SetActualDataLength(length);
    pSample->SetTime(&m_rtSampleStart, &m_rtSampleStop);
}

HRESULT CNetStream::FillBuffer(IMediaSample* pSample) {
    BYTE* pBuffer = nullptr;
    pSample->GetPointer(&pBuffer);
    if (m_bRestart && m_bUseRing)
        m_gets.Reset(&ThreadStopFlag());
    for (int waits = 1;; ++waits) {
        // The end flag comes first: records still queued are not delivered,
        // nor those taken with the last.
        if (m_bEndOfStream.load() || ThreadStopping()) {
            m_gets.Drop();
            pSample->SetActualDataLength(0);
            return S_FALSE;
        }
        // Looked at before the ring: raised after the writer's last put, so
        // a ring without a whole record then holds no more to deliver.
        const bool bDrained = m_bEndWhenDrained.load() != 0;
        // A pin without a usable ring waits as one whose ring stays empty.
        const CGatheredGets::Result result =
            m_bUseRing ? ReadRecord(pSample, pBuffer) : CGatheredGets::Result::Waiting;
        if (result == CGatheredGets::Result::Taken)
            break;
        if (result == CGatheredGets::Result::Waiting) {
            if (bDrained) {
                pSample->SetActualDataLength(0);
                return S_FALSE;
            }
            if (waits % kPollsASecond == 0)
                LUX5_TRACE("pin %ls: no record for %d s", CBasePin::Name(), waits / kPollsASecond);
            // On the receiver's grid: just after it has put what it gathered.
            Sleep(poll_grid::MsUntilLook(PerformanceCounterMs()));
        } else if (result == CGatheredGets::Result::Rebuilt) {
            // Records lost to another process's scribbling end the stream
            // only once that keeps happening.
            if (!CountRebuild())
                return E_RING_DAMAGED;
        } else {
            m_bRestart = TRUE;
            return S_FALSE;
        }
    }
    // An empty payload is a failed read, as one the ring refused.
    if (m_record.lPayload == 0) {
        m_bRestart = TRUE;
        return S_FALSE;
    }

    // Only the first sample after a restart is a sync point; the first after
    // lost records is a discontinuity.
    if (m_bDiscontinuity) {
        m_bDiscontinuity = FALSE;
        pSample->SetDiscontinuity(TRUE);
    }
    if (m_bRestart) {
        m_bRestart = FALSE;
        pSample->SetSyncPoint(TRUE);
    } else if (m_row.bFramePeriod) {
        pSample->SetSyncPoint(FALSE);
    }
    return S_OK;
}
