#pragma once

// The output pin base: negotiates the allocator with the downstream input
// pin (its own, or ours where it offers none), commits it while the filter
// runs, and delivers samples and stream events downstream.

#include "framework/base_pin.h"
#include "framework/com_ptr.h"

class CBaseOutputPin : public CBasePin {
  public:
    CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName);
    ~CBaseOutputPin() override;

    // IPin: calls that only reach input pins
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    // Buffer count, size and alignment, set on the allocator with SetProperties.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) = 0;

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;   // commits the allocator
    HRESULT Inactive() override; // decommits it, which also ends a wait for a buffer

    HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                              REFERENCE_TIME* pEndTime, DWORD dwFlags);
    HRESULT Deliver(IMediaSample* pSample);
    HRESULT DeliverEndOfStream();

  protected:
    ComPtr<IMemAllocator> m_pAllocator;
    ComPtr<IMemInputPin> m_pInputPin;

  private:
    HRESULT DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator);
    HRESULT TryAllocator(IMemInputPin* pPin, IMemAllocator* pAlloc,
                         const ALLOCATOR_PROPERTIES& required);
};
