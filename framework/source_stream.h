#pragma once

// The source pin base: one worker thread per connected pin, started when the
// filter leaves the stopped state and ended when it stops. The thread asks
// the derived pin to fill sample after sample and delivers them:
//   S_OK     the sample is delivered;
//   S_FALSE  end of stream goes downstream and the loop ends;
//   an error end of stream goes downstream, EC_ERRORABORT with the error
//            goes to the graph, and the loop ends.
// A delivery that does not return S_OK also ends the loop; a buffer that
// cannot be had is asked for again after 1 ms. The thread lives in the
// multithreaded apartment.

#include <atomic>
#include <thread>

#include "framework/output_pin.h"
#include "framework/source.h"

class CSourceStream : public CBaseOutputPin {
  public:
    CSourceStream(LPCWSTR pObjectName, HRESULT* phr, CSource* pParent, LPCWSTR pPinName);
    ~CSourceStream() override;

    // Called by the filter, one state change at a time.
    HRESULT Active() override;   // starts the thread; fails when OnThreadCreate fails
    HRESULT Inactive() override; // stops it and waits for it

  protected:
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
    // On the worker thread: first thing, last thing, and just before the loop.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // Set while the filter stops the stream and so ends this pin's thread. A
    // FillBuffer that waits for data looks at it and gives up, so that Stop
    // never waits for ever.
    bool ThreadStopping() const { return m_bThreadStopping.load(); }
    // The same, for waits that watch a flag themselves.
    const std::atomic<bool>& ThreadStopFlag() const { return m_bThreadStopping; }

    CSource* const m_pSource;

  private:
    void ThreadMain(HRESULT* phrCreate, HANDLE hCreated);
    HRESULT DoBufferProcessingLoop();

    std::thread m_thread;
    std::atomic<bool> m_bThreadStopping{false};
    HANDLE m_hStop; // manual-reset, set with m_bThreadStopping
};
