#pragma once

// A Sample Grabber callback that only counts the samples and bytes going by,
// and notes the thread they come on: the pin's streaming thread.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdint>

// Lives longer than the graph; not reference counted.
class CSampleCounter : public ISampleGrabberCB {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override;
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    std::uint64_t Samples() const { return m_samples.load(); }
    std::uint64_t Bytes() const { return m_bytes.load(); }
    // The thread of the latest sample; 0 before the first.
    DWORD ThreadId() const { return m_threadId.load(); }
    // The performance counter at the first sample; 0 before it. Noted here, so
    // that nobody has to poll for it while the pins stream.
    std::int64_t FirstSampleTime() const { return m_firstSampleTime.load(); }

  private:
    std::atomic<std::uint64_t> m_samples{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<DWORD> m_threadId{0};
    std::atomic<std::int64_t> m_firstSampleTime{0};
};
