/*
 * Hands out reference-counted media samples from a pool cut from one memory block. SetProperties
 * fixes the sizes, Commit builds the samples, GetBuffer takes one from m_free, and the sample's
 * last Release brings it back through ReleaseBuffer. The lists, the committed flag and the block
 * are guarded by m_lock, and lists of equal size mean that no sample is out. Decommit ends the
 * supply at once, but the block stays until the last sample returns.
 */
#include "framework/mem_allocator.h"

#include <cstdint>
#include <new>

// CMediaSample

CMediaSample::CMediaSample(CMemAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer)
    : m_pAllocator(pAllocator), m_pBuffer(pBuffer), m_cbBuffer(cbBuffer) {}

// The buffer is a slice of the allocator's block and is freed with that, not here.
CMediaSample::~CMediaSample() {
    DeleteMediaType(m_pMediaType);
}

void CMediaSample::Recycle() {
    // Starts at the full size, so a user who never sets a length passes on the whole buffer.
    m_lActual = m_cbBuffer;
    m_bTimeValid = m_bStopValid = m_bMediaTimeValid = false;
    m_bSyncPoint = m_bPreroll = m_bDiscontinuity = false;
    // A type left behind would announce a format change with the next user's data.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample)
        return GetInterface(static_cast<IMediaSample*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
    return ULONG(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    LONG count = InterlockedDecrement(&m_cRef);
    // Zero returns the sample to the pool. After a Decommit, ReleaseBuffer may delete this very
    // object, so only the local count is used afterwards.
    if (count == 0)
        m_pAllocator->ReleaseBuffer(this);
    return ULONG(count);
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() {
    return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd)
        return E_POINTER;
    if (!m_bTimeValid)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_tStart;
    // A start without a stop still succeeds: start 500 gives end 501 with VFW_S_NO_STOP_TIME,
    // which callers must tell apart from S_OK.
    if (!m_bStopValid) {
        *pTimeEnd = m_tStart + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_tStop;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    m_bTimeValid = pTimeStart != nullptr;
    // A stop without a start does not count; null for both clears the times.
    m_bStopValid = pTimeStart && pTimeEnd;
    if (pTimeStart)
        m_tStart = *pTimeStart;
    if (pTimeEnd)
        m_tStop = *pTimeEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() {
    return m_bSyncPoint ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    m_bSyncPoint = bIsSyncPoint != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() {
    return m_bPreroll ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    m_bPreroll = bIsPreroll != FALSE;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() {
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    // Past m_cbBuffer begins the next sample's slice of the shared block.
    if (length < 0 || length > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType)
        return E_POINTER;
    *ppMediaType = nullptr;
    // No attached type means the format is unchanged. Otherwise the caller gets a copy of its own,
    // to free with DeleteMediaType.
    if (!m_pMediaType)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    // The old type goes before the copy is made, so after E_OUTOFMEMORY the sample carries no
    // type.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    if (!pMediaType)
        return S_OK;
    m_pMediaType = CreateMediaType(pMediaType);
    return m_pMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
    return m_bDiscontinuity ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    m_bDiscontinuity = bDiscontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd)
        return E_POINTER;
    if (!m_bMediaTimeValid)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_tMediaStart;
    *pTimeEnd = m_tMediaStop;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    m_bMediaTimeValid = pTimeStart && pTimeEnd;
    if (m_bMediaTimeValid) {
        m_tMediaStart = *pTimeStart;
        m_tMediaStop = *pTimeEnd;
    }
    return S_OK;
}

// CMemAllocator

HRESULT CMemAllocator::CreateInstance(IMemAllocator** ppAllocator) {
    if (!ppAllocator)
        return E_POINTER;
    auto* pAllocator = new (std::nothrow) CMemAllocator();
    // The constructor cannot report a failed CreateEventW, so the handle is checked here. Nobody
    // holds a reference yet, hence the plain delete, which accepts null.
    if (!pAllocator || !pAllocator->m_hFreeOrDecommitted) {
        delete pAllocator;
        *ppAllocator = nullptr;
        return E_OUTOFMEMORY;
    }
    *ppAllocator = pAllocator;
    pAllocator->NonDelegatingAddRef();
    return S_OK;
}

CMemAllocator::CMemAllocator()
    : CUnknown(L"Memory allocator", nullptr),
      m_hFreeOrDecommitted(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Each sample that is out holds a reference on the allocator, so none is out by now. An allocator
// that was never decommitted still has its samples and block to free.
CMemAllocator::~CMemAllocator() {
    for (CMediaSample* pSample : m_samples)
        delete pSample;
    VirtualFree(m_pMemory, 0, MEM_RELEASE);
    if (m_hFreeOrDecommitted)
        CloseHandle(m_hFreeOrDecommitted);
}

STDMETHODIMP CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv && riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                          ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    // After a Decommit, samples cut to the old sizes may still be in use; new sizes have to wait
    // for them.
    if (m_free.size() != m_samples.size())
        return VFW_E_BUFFERS_OUTSTANDING;
    LONG align = pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8.
    if (align <= 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (pRequest->cBuffers <= 0 || pRequest->cbBuffer <= 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    // The buffer size may be raised, which the caller learns from pActual. With cbBuffer 1000,
    // cbAlign 16 and no prefix, 1015 is cut to 1008. With a prefix of 8, 1023 is cut to 1008, and
    // less the prefix that is 1000 again.
    m_props = *pRequest;
    // Each buffer, prefix included, starts aligned.
    m_props.cbBuffer =
        ((pRequest->cbBuffer + pRequest->cbPrefix + align - 1) & ~(align - 1)) - pRequest->cbPrefix;
    *pActual = m_props;
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *pProps = m_props;
    return S_OK;
}

STDMETHODIMP CMemAllocator::Commit() {
    CAutoLock lock(&m_lock);
    if (m_bCommitted)
        return S_OK;
    if (m_props.cBuffers <= 0)
        return VFW_E_SIZENOTSET;
    if (!m_pMemory) {
        // Samples still out from an earlier commit keep the old memory alive.
        if (m_free.size() != m_samples.size())
            return VFW_E_BUFFERS_OUTSTANDING;
        HRESULT hr = MakeSamples();
        if (FAILED(hr))
            return hr;
    }
    // A block kept alive by samples still out is taken up again without MakeSamples. Its sizes
    // still match m_props, since SetProperties refuses changes while samples are out.
    m_bCommitted = true;
    return S_OK;
}

HRESULT CMemAllocator::MakeSamples() {
    const SIZE_T count = SIZE_T(m_props.cBuffers);
    const SIZE_T stride = SIZE_T(m_props.cbPrefix) + SIZE_T(m_props.cbBuffer);
    // Dividing avoids the overflow it tests for; a wrapped product would give a block too small
    // for its samples.
    if (stride != 0 && count > SIZE_MAX / stride)
        return E_OUTOFMEMORY;
    // Room for every sample in both lists first: pushing then never
    // allocates, and so never throws.
    try {
        m_samples.reserve(count);
        m_free.reserve(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_pMemory =
        static_cast<BYTE*>(VirtualAlloc(nullptr, stride * count, MEM_COMMIT, PAGE_READWRITE));
    if (!m_pMemory)
        return E_OUTOFMEMORY;
    for (SIZE_T i = 0; i < count; ++i) {
        // The sample's pointer skips its prefix: with a prefix of 8 and a stride of 1008, sample 2
        // points at offset 2024.
        auto* pSample = new (std::nothrow)
            CMediaSample(this, m_pMemory + stride * i + m_props.cbPrefix, m_props.cbBuffer);
        if (!pSample) {
            // Also works on a partial set: nothing is committed yet and both lists are equally
            // long, so the samples made so far and the block all go.
            FreeMemoryIfIdle();
            return E_OUTOFMEMORY;
        }
        m_samples.push_back(pSample);
        m_free.push_back(pSample);
    }
    return S_OK;
}

STDMETHODIMP CMemAllocator::Decommit() {
    CAutoLock lock(&m_lock);
    if (!m_bCommitted)
        return S_OK;
    m_bCommitted = false;
    // The event is manual-reset, so this wakes all waiting GetBuffer calls; they find the flag
    // cleared and return VFW_E_NOT_COMMITTED.
    SetEvent(m_hFreeOrDecommitted);
    FreeMemoryIfIdle();
    return S_OK;
}

void CMemAllocator::FreeMemoryIfIdle() {
    // Decommit and ReleaseBuffer both call this, and whichever meets the second of the two
    // conditions frees the block.
    if (m_bCommitted || m_free.size() != m_samples.size())
        return;
    for (CMediaSample* pSample : m_samples)
        delete pSample;
    m_samples.clear();
    m_free.clear();
    VirtualFree(m_pMemory, 0, MEM_RELEASE);
    m_pMemory = nullptr;
}

STDMETHODIMP CMemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                      DWORD dwFlags) {
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    // Waking up does not promise a sample: another thread may have taken it, or Decommit was the
    // cause. Each turn therefore checks everything again under the lock.
    for (;;) {
        {
            CAutoLock lock(&m_lock);
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            if (!m_free.empty()) {
                CMediaSample* pSample = m_free.back();
                m_free.pop_back();
                pSample->Recycle();
                // Goes from 0 to 1, as samples in the free list have no references.
                pSample->AddRef();
                // An outstanding sample keeps its allocator alive.
                NonDelegatingAddRef();
                *ppBuffer = pSample;
                return S_OK;
            }
            if (dwFlags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            // Reset under the lock: a sample freed from now on sets it again.
            ResetEvent(m_hFreeOrDecommitted);
            // Counted under the lock that found no free sample, so the next ReleaseBuffer sees the
            // waiter and sets the event.
            ++m_cWaiting;
        }
        // Waits without the lock, which ReleaseBuffer and Decommit need before they can set the
        // event.
        WaitForSingleObject(m_hFreeOrDecommitted, INFINITE);
        CAutoLock lock(&m_lock);
        --m_cWaiting;
    }
}

STDMETHODIMP CMemAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (!pBuffer)
        return E_POINTER;
    {
        CAutoLock lock(&m_lock);
        auto* pSample = static_cast<CMediaSample*>(pBuffer);
        bool ours = false;
        for (CMediaSample* pMine : m_samples)
            ours = ours || pMine == pSample;
        if (!ours)
            return E_INVALIDARG;
        m_free.push_back(pSample);
        // Only a waiting GetBuffer needs to hear of it: the event costs a
        // system call, on every sample otherwise.
        if (m_cWaiting > 0)
            SetEvent(m_hFreeOrDecommitted);
        // For the last sample back after a Decommit this deletes pSample too, so it must not be
        // used below.
        FreeMemoryIfIdle();
    }
    // Gives back the reference taken in GetBuffer. It may be the last and destroy the allocator
    // along with m_lock, so the lock has to be released before.
    NonDelegatingRelease();
    return S_OK;
}
