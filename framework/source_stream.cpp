#include "framework/source_stream.h"

#include <evcode.h>

#include <system_error>

#include "diag/trace.h"
#include "framework/com_apartment.h"
#include "framework/com_ptr.h"

CSourceStream::CSourceStream(LPCWSTR pObjectName, HRESULT* phr, CSource* pParent, LPCWSTR pPinName)
    : CBaseOutputPin(pObjectName, pParent, pParent->pStateLock(), phr, pPinName),
      m_pSource(pParent), m_hStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    HRESULT hr = m_hStop ? pParent->AddPin(this) : E_OUTOFMEMORY;
    if (FAILED(hr) && phr)
        *phr = hr;
}

CSourceStream::~CSourceStream() {
    if (m_thread.joinable())
        Inactive();
    m_pSource->RemovePin(this);
    if (m_hStop)
        CloseHandle(m_hStop);
}

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pLock);
    if (m_thread.joinable())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;

    m_bThreadStopping = false;
    ResetEvent(m_hStop);
    HANDLE hCreated = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!hCreated) {
        CBaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    }
    HRESULT hrCreate = E_FAIL;
    try {
        m_thread = std::thread(&CSourceStream::ThreadMain, this, &hrCreate, hCreated);
    } catch (const std::system_error&) {
        CloseHandle(hCreated);
        CBaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    }
    WaitForSingleObject(hCreated, INFINITE);
    CloseHandle(hCreated);
    if (FAILED(hrCreate)) {
        m_thread.join();
        CBaseOutputPin::Inactive();
        return hrCreate;
    }
    return S_OK;
}

HRESULT CSourceStream::Inactive() {
    // No lock while we wait: the thread may need the filter's on its way out.
    m_bThreadStopping = true;
    SetEvent(m_hStop);
    // Decommitting also ends a wait for a buffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (m_thread.joinable())
        m_thread.join();
    return hr;
}

void CSourceStream::ThreadMain(HRESULT* phrCreate, HANDLE hCreated) {
    // The whole life of the thread in the multithreaded apartment, so that
    // the filters downstream may use COM in Receive and EndOfStream.
    CComApartment apartment(COINIT_MULTITHREADED);
    HRESULT hr = apartment.Result();
    if (SUCCEEDED(hr))
        hr = OnThreadCreate();
    *phrCreate = hr;
    SetEvent(hCreated); // phrCreate and hCreated are not ours after this
    if (FAILED(hr)) {
        if (SUCCEEDED(apartment.Result()))
            OnThreadDestroy();
        return;
    }
    OnThreadStartPlay();
    LUX5_TRACE("pin %ls: streaming thread starts", Name());
    DoBufferProcessingLoop();
    // A stream that ended by itself stays quiet until the filter stops.
    WaitForSingleObject(m_hStop, INFINITE);
    LUX5_TRACE("pin %ls: streaming thread ends", Name());
    OnThreadDestroy();
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    while (!ThreadStopping()) {
        ComPtr<IMediaSample> pSample;
        HRESULT hr = GetDeliveryBuffer(pSample.Out(), nullptr, nullptr, 0);
        if (FAILED(hr)) {
            Sleep(1);
            continue;
        }
        hr = FillBuffer(pSample.Get());
        if (hr == S_OK) {
            hr = Deliver(pSample.Get());
            pSample.Reset();
            if (hr != S_OK)
                return hr;
            continue;
        }
        pSample.Reset();
        // A FillBuffer that gave up because the filter stops ends nothing
        // downstream: the pins there are stopping too, and their graph is
        // busy stopping us.
        if (ThreadStopping())
            return S_OK;
        LUX5_TRACE("pin %ls: FillBuffer 0x%08lx ends the stream", Name(),
                   static_cast<unsigned long>(hr));
        DeliverEndOfStream();
        if (FAILED(hr))
            m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    return S_OK;
}
