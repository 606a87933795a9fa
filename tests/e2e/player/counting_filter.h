#pragma once

// A pass-through filter of the player test's own, put between a decoder and
// its renderer: it hands every sample on unchanged, in the decoder's own
// buffers, and counts what the renderer took. It can also hold the stream
// once the renderer has shown a given time, so that the window can be
// photographed with that frame in it.

#include <windows.h>
#include <strmif.h>

#include <cstdint>

#include "framework/base_filter.h"
#include "framework/base_pin.h"
#include "framework/com_ptr.h"
#include "framework/crit_sec.h"

class CCountingFilter;

class CCountingInputPin : public CBasePin, public IMemInputPin {
  public:
    CCountingInputPin(CCountingFilter* pFilter, CCritSec* pLock, HRESULT* phr);
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPin: stream events go on downstream
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override; // none of its own
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples,
                                 long* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // CBasePin
    HRESULT CheckMediaType(const CMediaType* pmt) override; // anything
    HRESULT BreakConnect() override;

    const CMediaType& Type() const { return m_mt; }
    IMemAllocator* Allocator() const { return m_pAllocator.Get(); }
    bool ReadOnly() const { return m_bReadOnly; }

  private:
    CCountingFilter* m_pCounter;
    ComPtr<IMemAllocator> m_pAllocator;
    bool m_bReadOnly = false;
};

class CCountingOutputPin : public CBasePin {
  public:
    CCountingOutputPin(CCountingFilter* pFilter, CCritSec* pLock, HRESULT* phr);

    // IPin: calls that only reach input pins
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    // CBasePin: the input's type, once the input is connected
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Hands the decoder's allocator on to the renderer.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

    IMemInputPin* Downstream() const { return m_pInputPin.Get(); }

  private:
    CCountingFilter* m_pCounter;
    ComPtr<IMemInputPin> m_pInputPin;
};

// What went through, read once the graph has stopped.
struct CountedStream {
    long samples = 0;                     // taken by the renderer (its Receive returned S_OK)
    long refused = 0;                     // its Receive failed or said S_FALSE
    REFERENCE_TIME first = -1, last = -1; // start times of the first and last taken
    std::uint32_t firstCrc = 0;           // CRC-32 of the first one's bytes
    long firstSize = -1;
    bool bEndOfStream = false;
};

class CCountingFilter : public CBaseFilter {
  public:
    static CCountingFilter* Create(HRESULT* phr); // with one reference

    // The first sample taken that starts at or after tHold (a time of the
    // stream) sets hHeld and waits until hRelease is set (10 s at most).
    void HoldAt(REFERENCE_TIME tHold, HANDLE hHeld, HANDLE hRelease);
    REFERENCE_TIME HeldSampleStart() const { return m_tHeldStart; }
    CountedStream Counted();

    IPin* Input() { return &m_input; }
    IPin* Output() { return &m_output; }

    // CBaseFilter
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

  private:
    friend class CCountingInputPin;
    friend class CCountingOutputPin;
    explicit CCountingFilter(HRESULT* phr);
    HRESULT Deliver(IMediaSample* pSample);
    void EndOfStreamSeen();

    CCritSec m_csFilter{"tests/e2e/player/counting_filter.h: CCountingFilter.m_csFilter"};
    CCritSec m_csCounts{"tests/e2e/player/counting_filter.h: CCountingFilter.m_csCounts"};
    CCountingInputPin m_input;
    CCountingOutputPin m_output;
    CountedStream m_counted;
    REFERENCE_TIME m_tHold = -1;
    REFERENCE_TIME m_tHeldStart = -1;
    HANDLE m_hHeld = nullptr, m_hRelease = nullptr;
};
