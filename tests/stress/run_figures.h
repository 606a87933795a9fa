#pragma once

// What a stress run adds up cycle by cycle (steps that failed, objects left,
// message boxes, the process's handles, threads and working set after each
// cycle past the warm-up) and the summary that judges it.

#include <windows.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/stress/cycle_plan.h"
#include "tests/stress/platform_baseline.h"
#include "tests/stress/handle_types.h"
#include "tests/stress/stress_cycle.h"
#include "tools/recorder/process_figures.h"

struct KindTally {
    int cycles = 0;
    ULONGLONG totalMs = 0;
};

// Fed after every cycle by the main loop, printed every hundred and at the end.
class CRunFigures {
  public:
    explicit CRunFigures(int warmupCycles) : m_warmupCycles(warmupCycles) {}

    void SetBaseline(const PlatformBaseline& baseline) { m_baseline = baseline; }
    void Add(int cycle, const CycleStep& step, const CycleResult& result, ULONGLONG ms);
    void PrintProgress(int cyclesDone, ULONGLONG elapsedMs) const;
    // The summary; true when nothing failed.
    bool PrintSummary(const std::wstring& address, int cycles, ULONGLONG elapsedMs) const;

  private:
    void NoteFault(int cycle, const CycleStep& step, const char* what, HRESULT hr);
    // With pLeaking null the readings are only shown, not judged.
    void PrintTrend(const char* name, const std::vector<long>& readings, long slack,
                    bool* pLeaking) const;
    void PrintHandles(bool* pLeaking) const;

    const int m_warmupCycles;
    PlatformBaseline m_baseline;
    std::map<std::wstring, long> m_firstTypes;
    std::vector<long> m_handles, m_threads;
    std::vector<std::size_t> m_workingSets;
    ProcessFigures m_latest;
    KindTally m_kinds[kCycleKinds];
    int m_failedCycles = 0;
    int m_objectsLeftCycles = 0;
    int m_outlastCycles = 0;
    int m_outlastBoxes = 0;
    int m_shortBoxes = 0;
    std::map<std::wstring, int> m_boxTexts;
    int m_faultLines = 0;
};

// For the console: the box texts are Chinese.
std::string Utf8(const std::wstring& text);
