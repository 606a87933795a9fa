#pragma once

// A Sample Grabber callback that takes the performance counter as each sample
// arrives and sets it against the counter value the sample's first 8 bytes
// carry: the time from the put into the ring to the sample leaving the pin.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Lives longer than the graph; not reference counted.
class CLatencyProbe : public ISampleGrabberCB {
  public:
    // Room for capacity latencies; the ones after that are counted, not kept.
    explicit CLatencyProbe(std::uint32_t capacity)
        : m_capacity(capacity), m_ticks(std::make_unique<std::int64_t[]>(capacity)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override;
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    std::uint32_t Arrived() const { return m_arrived.load(); }
    // Latencies kept so far, in counter ticks. Call while no sample is under way.
    std::vector<std::int64_t> Ticks() const;
    // Forgets everything. Call while no sample is under way.
    void Clear() { m_arrived.store(0); }

  private:
    const std::uint32_t m_capacity;
    std::unique_ptr<std::int64_t[]> m_ticks;
    std::atomic<std::uint32_t> m_arrived{0};
};
