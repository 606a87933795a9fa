#pragma once

// The --frames file: one JSON line per sample, written by the grabbers'
// callbacks of both streams, so in the order the samples arrived.

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <mutex>
#include <string>

#include "framework/scoped_handle.h"

struct SampleRecord {
    const char* stream; // "video" or "audio"
    bool hasStart, hasStop;
    REFERENCE_TIME start, stop;
    bool sync;
    long size;
    unsigned long crc32;
    double arrival; // seconds from the address load
};

class CFramesLog {
  public:
    // Creates (or empties) the file; false with *pError set when it cannot.
    bool Open(const std::wstring& path, HRESULT* pError);
    bool IsOpen() const { return bool(m_file); }
    // Safe from any thread; a line that cannot be written is counted, not retried.
    void Write(const SampleRecord& record);
    bool WriteFailed() const { return m_bWriteFailed.load(); }

  private:
    std::mutex m_lock;
    CScopedFileHandle m_file;
    std::atomic<bool> m_bWriteFailed{false};
};
