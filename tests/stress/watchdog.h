#pragma once

// Fails the run when one cycle takes too long: a hang. The main thread
// names each step as it enters it; a thread of ours looks at the clock and,
// past the limit, prints the cycle and its step and ends the process (the
// hung thread would never let it end otherwise).

#include <windows.h>

#include <atomic>
#include <thread>

constexpr int kExitHang = 3;

class CWatchdog {
  public:
    explicit CWatchdog(DWORD limitMs);
    ~CWatchdog();
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

    void BeginCycle(int cycle, const char* kind);
    void Step(const char* step) { m_step.store(step); }
    void EndCycle() { m_bInCycle.store(false); }

  private:
    void Watch();
    void ReportHang(DWORD elapsedMs);

    const DWORD m_limitMs;
    const DWORD m_mainThreadId;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bInCycle{false};
    std::atomic<int> m_cycle{0};
    std::atomic<const char*> m_kind{""};
    std::atomic<const char*> m_step{""};
    std::atomic<DWORD> m_cycleStart{0};
    std::thread m_thread;
};
