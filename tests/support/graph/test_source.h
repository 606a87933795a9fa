#pragma once

// A small source filter built on the framework, for proving it in real
// graphs: one output pin "Out" that delivers a scripted run of samples of the
// test media type (MEDIATYPE_Video / MEDIASUBTYPE_TestStream, no format).

#include "framework/source.h"
#include "framework/source_seeking.h"
#include "framework/source_stream.h"

#include <vfwmsgs.h>

// What the pin does, set before the filter leaves the stopped state.
struct TestStreamScript {
    int samples = -1;              // samples before the end; -1 for no end
    HRESULT hrAtEnd = S_FALSE;     // FillBuffer's result at the end
    bool waitAtEnd = false;        // at the end, wait (as for data) until stopped
    HRESULT hrThreadCreate = S_OK; // OnThreadCreate's result
    HRESULT hrActive = S_OK;       // a failure here fails Active before any thread starts
};

constexpr LONG kTestBufferCount = 3;
constexpr LONG kTestBufferSize = 4096;
constexpr REFERENCE_TIME kTestSampleDuration = 400000;

// Sample i: times (i * kTestSampleDuration, (i + 1) * kTestSampleDuration),
// a sync point when i is a multiple of 5, i % 100 + 1 bytes of TestByte(i, j).
inline BYTE TestByte(int sample, int j) {
    return BYTE(sample * 7 + j);
}

class CTestStream : public CSourceStream, public CSourceSeeking {
  public:
    CTestStream(HRESULT* phr, CSource* pParent, LPCWSTR pName = L"Out");

    // IUnknown, for both the pin and its IMediaSeeking
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    void SetScript(const TestStreamScript& script) { m_script = script; }
    int ThreadsCreated() const { return m_threadsCreated; }
    int ThreadsDestroyed() const { return m_threadsDestroyed; }
    int StartChanges() const { return m_startChanges; }
    int RateChanges() const { return m_rateChanges; }

    // CBasePin
    HRESULT CheckMediaType(const CMediaType* pmt) override; // E_INVALIDARG for others
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Active() override;

  protected:
    // CSourceStream
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT OnThreadStartPlay() override;
    // CBaseOutputPin
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    // CSourceSeeking
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

  private:
    TestStreamScript m_script;
    int m_next = 0;
    std::atomic<int> m_threadsCreated{0}, m_threadsDestroyed{0};
    int m_startChanges = 0, m_rateChanges = 0;
};

class CTestSource : public CSource {
  public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr); // one pin, "Out"
    // Pins "Out", then "Out2": for what a filter does with more than one.
    static CTestSource* CreateWithTwoPins(HRESULT* phr);

    CTestStream* Stream(int n = 0) { return static_cast<CTestStream*>(GetPin(n)); }

  private:
    CTestSource(LPUNKNOWN pUnk, HRESULT* phr, int pins);
};
