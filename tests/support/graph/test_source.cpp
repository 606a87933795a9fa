/*
 * Provides a source filter with one or two pins whose samples can be predicted from their number
 * alone, and whose failures and end of stream follow a script. The filter's constructor makes the
 * pins; once streaming starts, the pin's thread resets the sample number and FillBuffer produces
 * samples until the script's limit. Counters of thread starts, thread ends and seeking changes let
 * a test see which callbacks took place.
 */
#include "tests/support/graph/test_source.h"

#include <uuids.h>

#include <cstring>
#include <new>

#include "tests/support/graph/test_ids.h"

CTestStream::CTestStream(HRESULT* phr, CSource* pParent, LPCWSTR pName)
    : CSourceStream(L"Test stream", phr, pParent, pName),
      CSourceSeeking(L"MediaSeeking", nullptr, phr, pParent->pStateLock()) {}

STDMETHODIMP CTestStream::QueryInterface(REFIID riid, void** ppv) {
    // Both bases bring an IUnknown of their own. Sending all three methods to one owner gives the
    // pin a single identity and a single reference count.
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CTestStream::AddRef() {
    return CSourceStream::GetOwner()->AddRef();
}

STDMETHODIMP_(ULONG) CTestStream::Release() {
    return CSourceStream::GetOwner()->Release();
}

STDMETHODIMP CTestStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    // Only the seeking interface is answered here; everything else is left to the stream base.
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTestStream::Notify(IBaseFilter*, Quality) {
    return S_OK;
}

HRESULT CTestStream::FillBuffer(IMediaSample* pSample) {
    // A negative limit means that the samples never run out.
    if (m_script.samples >= 0 && m_next >= m_script.samples) {
        if (m_script.waitAtEnd) {
            // The thread stays inside this call until it is told to stop, so the scripted result
            // is not returned before then.
            while (!ThreadStopping())
                Sleep(10);
        }
        return m_script.hrAtEnd;
    }
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    // Lengths run from 1 to 100 and start over: sample 0 has 1 byte, sample 99 has 100 and sample
    // 100 has 1 again. The buffers must therefore hold at least 100 bytes.
    const int length = m_next % 100 + 1;
    for (int j = 0; j < length; ++j)
        pData[j] = TestByte(m_next, j);
    pSample->SetActualDataLength(length);
    // Samples follow each other without gaps: number 3 runs from 3 to 4 durations. Numbers 0, 5,
    // 10 and so on are sync points.
    REFERENCE_TIME start = m_next * kTestSampleDuration, stop = start + kTestSampleDuration;
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(m_next % 5 == 0);
    ++m_next;
    return S_OK;
}

HRESULT CTestStream::OnThreadCreate() {
    ++m_threadsCreated;
    // Each new streaming thread begins again with sample 0. The start is counted even when the
    // script makes it fail.
    m_next = 0;
    return m_script.hrThreadCreate;
}

HRESULT CTestStream::OnThreadDestroy() {
    ++m_threadsDestroyed;
    return S_OK;
}

HRESULT CTestStream::OnThreadStartPlay() {
    return S_OK;
}

// Says why with an error of its own, as pins may: the base turns it into
// the documented VFW_E_TYPE_NOT_ACCEPTED.
HRESULT CTestStream::CheckMediaType(const CMediaType* pmt) {
    return *pmt->Type() == MEDIATYPE_Video && *pmt->Subtype() == MEDIASUBTYPE_TestStream
               ? S_OK
               : E_INVALIDARG;
}

HRESULT CTestStream::Active() {
    // Only a scripted failure replaces the real activation; a scripted success code goes on to the
    // base and is not returned.
    if (FAILED(m_script.hrActive))
        return m_script.hrActive;
    return CSourceStream::Active();
}

HRESULT CTestStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(&MEDIASUBTYPE_TestStream);
    pMediaType->SetFormatType(&FORMAT_None);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetVariableSize();
    return S_OK;
}

HRESULT CTestStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CAutoLock lock(m_pSource->pStateLock());
    pRequest->cBuffers = kTestBufferCount;
    pRequest->cbBuffer = kTestBufferSize;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked for, so the size it reports is
    // checked as well.
    return actual.cbBuffer < kTestBufferSize ? E_FAIL : S_OK;
}

HRESULT CTestStream::ChangeStart() {
    ++m_startChanges;
    return S_OK;
}

HRESULT CTestStream::ChangeStop() {
    return S_OK;
}

HRESULT CTestStream::ChangeRate() {
    ++m_rateChanges;
    return S_OK;
}

CUnknown* WINAPI CTestSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    // An error in the constructor reaches the caller only through phr, and the filter is returned
    // all the same. Callers must look at both.
    auto* pFilter = new (std::nothrow) CTestSource(pUnk, phr, 1);
    if (!pFilter && phr)
        *phr = E_OUTOFMEMORY;
    return pFilter;
}

CTestSource* CTestSource::CreateWithTwoPins(HRESULT* phr) {
    auto* pFilter = new (std::nothrow) CTestSource(nullptr, phr, 2);
    // Unlike CreateInstance, this needs a phr that is not null.
    if (!pFilter)
        *phr = E_OUTOFMEMORY;
    return pFilter;
}

CTestSource::CTestSource(LPUNKNOWN pUnk, HRESULT* phr, int pins)
    : CSource(L"Test source", pUnk, CLSID_TestSource) {
    // Each pin adds itself to the filter's array.
    for (LPCWSTR name : {L"Out", L"Out2"}) {
        // The count is compared before it is lowered. With 1, the first pass makes "Out" and the
        // second finds 0 and stops; with 2, both names are used.
        if (pins-- == 0)
            break;
        if (!KeepPin(new (std::nothrow) CTestStream(phr, this, name))) {
            if (phr)
                *phr = E_OUTOFMEMORY;
            return;
        }
    }
}
