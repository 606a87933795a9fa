#include "diag/trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "diag/trace_file.h"
#include "diag/trace_setting.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace diag {

std::atomic<bool> g_bTraceOn{false};

namespace {

// Guards the file while a line goes into it or the setting changes it.
std::mutex g_fileLock;
CTraceFile g_file;

unsigned long long NowMs() {
#ifdef _WIN32
    return GetTickCount64();
#else
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
#endif
}

unsigned long ThreadId() {
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    return static_cast<unsigned long>(syscall(SYS_gettid));
#endif
}

void ToDebugger(const char* line) {
#ifdef _WIN32
    OutputDebugStringA(line);
#else
    std::fputs(line, stderr);
#endif
}

} // namespace

void ReadTraceSetting() {
    const TraceSetting setting = UserTraceSetting();
    std::lock_guard<std::mutex> lock(g_fileLock);
    g_file.Close();
    if (setting.bOn && setting.szPath[0])
        g_file.Open(setting.szPath);
    g_bTraceOn.store(setting.bOn, std::memory_order_relaxed);
}

void TraceLineF(const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const unsigned long long ms = NowMs();
    char line[480];
    const int length = std::snprintf(line, sizeof line, "luX5NetSource %lu.%03lu %04lx %s\n",
                                     static_cast<unsigned long>(ms / 1000),
                                     static_cast<unsigned long>(ms % 1000), ThreadId(), text);
    if (length <= 0)
        return;
    ToDebugger(line);
    const unsigned written =
        length < int(sizeof line) ? static_cast<unsigned>(length) : unsigned(sizeof line) - 1;
    std::lock_guard<std::mutex> lock(g_fileLock);
    g_file.Append(line, written);
}

} // namespace diag
