#pragma once

// The trace's file: opened for appending and shared for reading only, so a
// user can watch it grow while nothing else writes into it. Only a file on a
// disk is kept: a pipe or a device could block every trace point.

namespace diag {

class CTraceFile {
  public:
    CTraceFile() = default;
    ~CTraceFile() { Close(); }
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;

    bool Open(const char* path);
    void Close();
    // One whole line, at the end of the file.
    void Append(const char* text, unsigned length);

  private:
    void* m_handle = nullptr; // a HANDLE, or a FILE*
};

} // namespace diag
