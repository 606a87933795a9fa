#pragma once

// The --stats file: once a second a line of the process's figures and the
// frames so far, so that a long recording shows whether anything grows.

#include <windows.h>

#include <cstdint>
#include <string>

#include "tools/recorder/scoped_handle.h"

class CStatsLog {
  public:
    // Creates (or empties) the file; false with *pError set when it cannot.
    bool Open(const std::wstring& path, HRESULT* pError);
    bool IsOpen() const { return bool(m_file); }
    // Writes a line when a new whole second has begun since the last one.
    void Update(double elapsed, std::uint64_t videoFrames, std::uint64_t audioFrames);
    bool WriteFailed() const { return m_bWriteFailed; }

  private:
    CScopedHandle m_file;
    double m_nextDue = 1;
    bool m_bWriteFailed = false;
};
