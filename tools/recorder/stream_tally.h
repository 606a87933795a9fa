#pragma once

// The Sample Grabber callback of one stream: counts samples and bytes, keeps
// the first and last start time and when samples arrived, writes each sample
// down in the frames log and hands it to the AVI file. Nothing is buffered:
// the payload is hashed and written where it lies.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <chrono>
#include <cstdint>
#include <mutex>

#include "tools/recorder/avi_writer.h"
#include "tools/recorder/frames_log.h"

struct StreamCounts {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    bool hasStart = false; // whether any sample carried a start time
    REFERENCE_TIME firstStart = 0, lastStart = 0;
    // In seconds from the origin; meaningful once frames > 0.
    double firstArrival = 0, lastArrival = 0;
    double longestGap = 0;     // between two samples in a row; 0 with fewer than two
    double longestGapFrom = 0; // the arrival of the sample before that gap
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

    // Arrival times count from here: set before the address is loaded, so
    // before any sample can come.
    void SetOrigin(std::chrono::steady_clock::time_point origin);
    StreamCounts Counts();

  private:
    void Take(IMediaSample* pSample);
    double Count(const SampleRecord& record, std::chrono::steady_clock::time_point arrived);

    const CAviWriter::Stream m_stream;
    CFramesLog& m_log;
    CAviWriter& m_avi;
    std::mutex m_lock;
    std::chrono::steady_clock::time_point m_origin;
    StreamCounts m_counts;
};
