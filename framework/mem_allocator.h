#pragma once

// Our own allocator, for downstream pins that offer none: a fixed set of
// samples over one block of memory. GetBuffer waits for a free sample until
// the allocator is decommitted; the memory goes once decommitted and every
// sample is back.

#include <windows.h>
#include <strmif.h>
#include <evcode.h>
#include <vfwmsgs.h>

#include <vector>

#include "framework/crit_sec.h"
#include "framework/media_type.h"
#include "framework/unknown.h"

class CMemAllocator;

class CMediaSample final : public IMediaSample {
  public:
    CMediaSample(CMemAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer);
    ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // IUnknown: the last Release hands the sample back to its allocator.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // Clears what a previous user set, before the sample is handed out again.
    void Recycle();

  private:
    CMemAllocator* m_pAllocator;
    BYTE* m_pBuffer;
    LONG m_cbBuffer;
    LONG m_cRef = 0;
    LONG m_lActual = 0;
    bool m_bTimeValid = false, m_bStopValid = false, m_bMediaTimeValid = false;
    bool m_bSyncPoint = false, m_bPreroll = false, m_bDiscontinuity = false;
    REFERENCE_TIME m_tStart = 0, m_tStop = 0;
    LONGLONG m_tMediaStart = 0, m_tMediaStop = 0;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
};

class CMemAllocator : public CUnknown, public IMemAllocator {
  public:
    // A new allocator with one reference, handed out as IMemAllocator.
    static HRESULT CreateInstance(IMemAllocator** ppAllocator);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemAllocator
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;   // allocates the samples
    STDMETHODIMP Decommit() override; // wakes waiting GetBuffer calls
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

  private:
    CMemAllocator();
    ~CMemAllocator() override;
    // Lock held: the memory and the samples of a commit; E_OUTOFMEMORY
    // leaves none of them.
    HRESULT MakeSamples();
    void FreeMemoryIfIdle(); // lock held

    CCritSec m_lock{"framework/mem_allocator.h: CMemAllocator.m_lock"};
    // Manual-reset, set for waiting GetBuffer calls: a sample came free, or
    // waiting makes no sense any more.
    HANDLE m_hFreeOrDecommitted;
    int m_cWaiting = 0; // GetBuffer calls waiting for it
    ALLOCATOR_PROPERTIES m_props{};
    bool m_bCommitted = false;
    BYTE* m_pMemory = nullptr;
    std::vector<CMediaSample*> m_samples; // all of them
    std::vector<CMediaSample*> m_free;
};
