#pragma once

// A sink filter of the tests' own whose input pin offers no allocator, so
// that the output pin upstream must bring its own. It accepts any type
// unless told to refuse them all, counts the samples it receives and notes
// the COM apartment that its first Receive and its EndOfStream are called in.

#include <atomic>

#include "framework/base_filter.h"
#include "framework/base_pin.h"

class CBareSink;

class CBareSinkPin : public CBasePin, public IMemInputPin {
  public:
    CBareSinkPin(CBareSink* pFilter, CCritSec* pLock, HRESULT* phr);
    ~CBareSinkPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPin
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP EndOfStream() override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override; // none to offer
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

    HRESULT CheckMediaType(const CMediaType*) override { return m_hrCheck; }

    // From now on every type is refused with this result of CheckMediaType.
    void RefuseTypesWith(HRESULT hr) { m_hrCheck = hr; }
    IMemAllocator* Allocator() const { return m_pAllocator; }
    int Received() const { return m_received; }
    int EndsOfStream() const { return m_ends; }
    // What asking for a single-threaded apartment gave on the calling
    // thread: RPC_E_CHANGED_MODE when it is in the multithreaded one.
    HRESULT ApartmentInReceive() const { return m_hrReceiveApartment; }
    HRESULT ApartmentAtEndOfStream() const { return m_hrEndApartment; }

  private:
    IMemAllocator* m_pAllocator = nullptr;
    HRESULT m_hrCheck = S_OK;
    std::atomic<int> m_received{0}, m_ends{0};
    std::atomic<HRESULT> m_hrReceiveApartment{E_PENDING}, m_hrEndApartment{E_PENDING};
};

class CBareSink : public CBaseFilter {
  public:
    static CBareSink* Create();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CBareSinkPin& Pin() { return m_pin; }

  private:
    CBareSink();

    CCritSec m_lock{"tests/framework/graph/bare_sink.h: CBareSink.m_lock"};
    HRESULT m_hrPin = S_OK;
    CBareSinkPin m_pin;
};
