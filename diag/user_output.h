#pragma once

// What the module tells the user outside COM: single debug lines for the
// debugger. Everything goes through one replaceable sink, so tests can record
// what was written; the default sink writes to the debugger (Windows) or to
// standard error (native builds).

namespace diag {

class IUserOutputSink {
  public:
    virtual void DebugLine(const char* text) = 0;

  protected:
    ~IUserOutputSink() = default;
};

// Writes one line; text carries its own line feed, as the debugger expects.
void DebugLine(const char* text);

// printf-style DebugLine for the lines that carry numbers.
void DebugLineF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a sink for the whole process; nullptr restores the default. The
// sink must outlive its installation.
void SetUserOutputSink(IUserOutputSink* sink);

} // namespace diag
