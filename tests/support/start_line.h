#pragma once

// Lets a few threads start a step together: each arrives and waits until the
// last one has. The wait is on a Win32 event, not on the standard library's
// latch, whose atomic wait in this toolchain's runtime can leave two threads
// waiting for good on a two-core machine. A wait that never ends within the bound reports false, so
// that the test fails instead of hanging.

#include <atomic>

#include "framework/scoped_handle.h"

class CStartLine {
  public:
    explicit CStartLine(long parties)
        : m_lWaiting(parties), m_go(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    CStartLine(const CStartLine&) = delete;
    CStartLine& operator=(const CStartLine&) = delete;

    bool ArriveAndWait(DWORD milliseconds = 10000) {
        if (--m_lWaiting == 0)
            SetEvent(m_go.Get());
        return WaitForSingleObject(m_go.Get(), milliseconds) == WAIT_OBJECT_0;
    }

  private:
    std::atomic<long> m_lWaiting;
    CScopedHandle m_go;
};
