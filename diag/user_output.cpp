/*
 * Routes debug lines and message boxes through one atomic sink pointer, which starts at the
 * platform sink and can be swapped at run time. Closing a thread's boxes bypasses the sink and
 * goes straight to its windows.
 */
#include "diag/user_output.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace diag {
namespace {

class CPlatformSink final : public IUserOutputSink {
  public:
    void DebugLine(const char* text) override {
#ifdef _WIN32
        OutputDebugStringA(text);
#else
        std::fputs(text, stderr);
#endif
    }
    void ShowMessage(const wchar_t* text) override {
#ifdef _WIN32
        MessageBoxW(nullptr, text, L"luX5NetSource", MB_OK);
#else
        std::fprintf(stderr, "%ls\n", text);
#endif
    }
};

#ifdef _WIN32
BOOL CALLBACK CloseMessageWindow(HWND hwnd, LPARAM) {
    // A message box is a dialog; closing it is what its OK button does.
    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    // TRUE continues the enumeration to the thread's next window.
    return TRUE;
}
#endif

CPlatformSink g_platformSink;
std::atomic<IUserOutputSink*> g_sink{&g_platformSink};

} // namespace

void DebugLine(const char* text) {
    g_sink.load(std::memory_order_acquire)->DebugLine(text);
}

void DebugLineF(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Text past 511 characters is cut; the buffer still ends in a null.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    DebugLine(line);
}

void ShowMessage(const wchar_t* text) {
    g_sink.load(std::memory_order_acquire)->ShowMessage(text);
}

#ifdef _WIN32
void CloseMessagesOfThread(unsigned long threadId) {
    EnumThreadWindows(threadId, CloseMessageWindow, 0);
}
#endif

void SetUserOutputSink(IUserOutputSink* sink) {
    // Release pairs with the acquire loads: a thread that sees the new pointer also sees the
    // sink's earlier setup.
    g_sink.store(sink ? sink : &g_platformSink, std::memory_order_release);
}

} // namespace diag
