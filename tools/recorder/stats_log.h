#pragma once

// The --stats file: once a second a line of the process's figures, the
// frames so far and the filter's own counts, so that a long recording shows
// whether anything grows and when the network lost what.

#include <windows.h>

#include <cstdint>
#include <string>

#include "filter/net_source_ids.h"
#include "framework/scoped_handle.h"

class CStatsLog {
  public:
    // Creates (or empties) the file; false with *pError set when it cannot.
    bool Open(const std::wstring& path, HRESULT* pError);
    bool IsOpen() const { return bool(m_file); }
    // Writes a line when a new whole second has begun since the last one;
    // pFilter is null while the filter's counts are not known.
    void Update(double elapsed, std::uint64_t videoFrames, std::uint64_t audioFrames,
                const NetSourceStatistics* pFilter);
    bool WriteFailed() const { return m_bWriteFailed; }

  private:
    CScopedFileHandle m_file;
    double m_nextDue = 1;
    bool m_bWriteFailed = false;
};
