/*
 * A thread of its own wakes every quarter second and, while a cycle is open, compares the cycle's
 * age with the limit. Past the limit it prints the step last stored and ends the process. What
 * changes between the two threads goes through atomics.
 */
#include "tests/stress/watchdog.h"

#include <cstdio>

namespace {

constexpr DWORD kLookEveryMs = 250;

} // namespace

// m_thread is declared last in the class, so the atomics are initialised before Watch can read
// them.
CWatchdog::CWatchdog(DWORD limitMs)
    : m_limitMs(limitMs), m_mainThreadId(GetCurrentThreadId()), m_thread([this] { Watch(); }) {}

CWatchdog::~CWatchdog() {
    m_bStop.store(true);
    m_thread.join();
}

void CWatchdog::BeginCycle(int cycle, const char* kind) {
    m_cycle.store(cycle);
    m_kind.store(kind);
    m_step.store("begin");
    m_cycleStart.store(GetTickCount());
    // Raised last, so that once the watching thread sees it, the start time is already this
    // cycle's.
    m_bInCycle.store(true);
}

void CWatchdog::Watch() {
    while (!m_bStop.load()) {
        Sleep(kLookEveryMs);
        if (!m_bInCycle.load())
            continue;
        const DWORD elapsedMs = GetTickCount() - m_cycleStart.load();
        if (elapsedMs > m_limitMs)
            ReportHang(elapsedMs);
    }
}

void CWatchdog::ReportHang(DWORD elapsedMs) {
    std::printf("HANG: cycle %d (%s) still in step \"%s\" after %lu ms; main thread %lu of "
                "process %lu\n",
                m_cycle.load(), m_kind.load(), m_step.load(), static_cast<unsigned long>(elapsedMs),
                static_cast<unsigned long>(m_mainThreadId),
                static_cast<unsigned long>(GetCurrentProcessId()));
    std::fflush(stdout);
    // Not ExitProcess: it would wait on the hung thread's locks.
    TerminateProcess(GetCurrentProcess(), kExitHang);
}
