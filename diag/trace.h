#pragma once

// A trace a user turns on when a stream misbehaves on their machine: one line
// at each COM entry point that matters, each state change, each stage of the
// receiver, each re-send, ring wait and repair, to the debugger output and,
// if a path is set, appended to a file. It is off by default; the setting is
// read as each filter is made (trace_setting.h). Off, a trace point costs one
// load of a flag: LUX5_TRACE evaluates its arguments only when the trace is
// on. The debug lines of user_output.h are another thing and stay as they are.

#include <atomic>

namespace diag {

extern std::atomic<bool> g_bTraceOn;

inline bool TraceOn() {
    return g_bTraceOn.load(std::memory_order_relaxed);
}

// Reads the user's setting again, and opens or closes the file to suit.
void ReadTraceSetting();

// One line: the time, the thread and the text, which ends without a line feed.
void TraceLineF(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace diag

// A macro, so that arguments cost nothing while the trace is off.
#define LUX5_TRACE(...) (diag::TraceOn() ? diag::TraceLineF(__VA_ARGS__) : void())
