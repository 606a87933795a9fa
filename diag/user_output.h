#pragma once

// What the module tells the user outside COM: single debug lines for the
// debugger, and message boxes. Everything goes through one replaceable sink,
// so tests can record what was written or shown; the default sink writes to
// the debugger and shows real message boxes (Windows), or writes both to
// standard error (native builds).

namespace diag {

class IUserOutputSink {
  public:
    virtual void DebugLine(const char* text) = 0;
    virtual void ShowMessage(const wchar_t* text) = 0;

  protected:
    ~IUserOutputSink() = default;
};

// Writes one line; text carries its own line feed, as the debugger expects.
void DebugLine(const char* text);

// printf-style DebugLine for the lines that carry numbers.
void DebugLineF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows text in a message box captioned "luX5NetSource" with an OK button,
// and returns when the user has closed it.
void ShowMessage(const wchar_t* text);

#ifdef _WIN32
// Closes the message boxes that a thread shows, as if the user had.
void CloseMessagesOfThread(unsigned long threadId);
#endif

// Installs a sink for the whole process; nullptr restores the default. The
// sink must outlive its installation.
void SetUserOutputSink(IUserOutputSink* sink);

} // namespace diag
