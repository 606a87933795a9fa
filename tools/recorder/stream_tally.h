#pragma once

// The Sample Grabber callback of one stream: counts samples and bytes, keeps
// the first and last start time, writes each sample down in the frames log
// and hands it to the AVI file. Nothing is buffered: the payload is hashed
// and written where it lies.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <mutex>

#include "tools/recorder/avi_writer.h"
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
    // The log and the AVI file write nothing while they are not open.
    CStreamTally(CAviWriter::Stream stream, CFramesLog& log, CAviWriter& avi)
        : m_stream(stream), m_log(log), m_avi(avi) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override;
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    StreamCounts Counts();

  private:
    void Take(IMediaSample* pSample);

    const CAviWriter::Stream m_stream;
    CFramesLog& m_log;
    CAviWriter& m_avi;
    std::mutex m_lock;
    StreamCounts m_counts;
};
