#pragma once

// The Sample Grabber callback of one stream: counts samples and bytes, keeps
// the first and last start time and writes each sample down in the frames
// log. Nothing is buffered: the payload is hashed where it lies.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <mutex>

#include "tools/recorder/frames_log.h"

struct StreamCounts {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    bool hasStart = false; // whether any sample carried a start time
    REFERENCE_TIME firstStart = 0, lastStart = 0;
};

// Lives on the recorder's stack, longer than the graph; not reference counted.
class CStreamTally : public ISampleGrabberCB {
  public:
    // pLog may be null or not open: then nothing is written down.
    CStreamTally(const char* pStreamName, CFramesLog* pLog) : m_pName(pStreamName), m_pLog(pLog) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override;
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    StreamCounts Counts();

  private:
    void Take(IMediaSample* pSample);

    const char* const m_pName;
    CFramesLog* const m_pLog;
    std::mutex m_lock;
    StreamCounts m_counts;
};
