// shutdown_stress ADDRESS CYCLES: creates, runs and tears down the network
// source CYCLES times against the server at ADDRESS, and fails on a hang, on
// handles or threads that keep growing, or on objects the module still
// counts once a cycle has let everything go.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "framework/com_apartment.h"
#include "tests/stress/cycle_plan.h"
#include "tests/stress/platform_baseline.h"
#include "tests/stress/run_figures.h"
#include "tests/stress/stress_cycle.h"
#include "tests/stress/watchdog.h"
#include "tests/support/module_client.h"

namespace {

constexpr int kExitPass = 0;
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoModule = 4;

constexpr int kMostCycles = 1000000;
constexpr int kWarmupCycles = 10; // the platform's caches and workers settle first
constexpr int kBaselineGraphs = 20;
constexpr int kReportEvery = 100;
constexpr DWORD kHangMs = 30000;
constexpr std::uint32_t kSeed = 1;

// The module's path in the program's own folder, or its bare file name when the program's path
// can't be had whole.
std::wstring ModuleBesideProgram() {
    wchar_t path[MAX_PATH * 2] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    // GetModuleFileNameW returns the buffer size when it had to cut the path, so a full buffer
    // counts as failure too.
    if (length == 0 || length >= std::size(path))
        return L"luX5NetSource.ax";
    std::wstring folder = path;
    // Keeps the trailing separator. With no separator at all, npos + 1 wraps to 0 and the whole
    // text goes.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + L"luX5NetSource.ax";
}

// Takes a whole decimal number from 1 to kMostCycles; "12x" fails because parsing stops before the
// end. On failure *pCycles is left as it was.
bool ParseCycles(const wchar_t* text, int* pCycles) {
    wchar_t* end = nullptr;
    const long value = std::wcstol(text, &end, 10);
    if (end == text || *end != L'\0' || value < 1 || value > kMostCycles)
        return false;
    *pCycles = int(value);
    return true;
}

// The apartment is declared before the module client and so is destroyed after it.
int RunStress(const std::wstring& address, int cycles) {
    CComApartment apartment;
    if (FAILED(apartment.Result())) {
        std::printf("shutdown_stress: no COM apartment (0x%08lX)\n",
                    static_cast<unsigned long>(apartment.Result()));
        return kExitNoModule;
    }
    CModuleClient module(ModuleBesideProgram());
    if (!module.IsLoaded()) {
        std::printf("shutdown_stress: cannot load %s\n", Utf8(module.Path()).c_str());
        return kExitNoModule;
    }
    CWatchdog watchdog(kHangMs);
    CCyclePlan plan(kSeed);
    // A run of 10 cycles or fewer has no warm-up, as it would leave nothing to track; 11 cycles
    // leave one.
    const int warmupCycles = cycles > kWarmupCycles ? kWarmupCycles : 0;
    CRunFigures figures(warmupCycles);
    const ULONGLONG start = GetTickCount64();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Measured once, just before the first tracked cycle, so that the handles these bare
        // graphs leave are already in the first reading and don't look like growth. The watchdog
        // knows it as cycle 0, since real cycles are numbered from 1.
        if (cycle == warmupCycles) {
            watchdog.BeginCycle(0, "platform baseline");
            figures.SetBaseline(MeasurePlatformBaseline(kBaselineGraphs));
            watchdog.EndCycle();
        }
        const CycleStep step = plan.Next(cycle);
        const ULONGLONG cycleStart = GetTickCount64();
        watchdog.BeginCycle(cycle + 1, KindName(step.kind));
        const CycleResult result = RunCycle(module, address, step, watchdog);
        watchdog.EndCycle();
        // The figures take the cycle number from 0, and compare it with the warm-up count.
        figures.Add(cycle, step, result, GetTickCount64() - cycleStart);
        if ((cycle + 1) % kReportEvery == 0)
            figures.PrintProgress(cycle + 1, GetTickCount64() - start);
    }
    const ULONGLONG elapsedMs = GetTickCount64() - start;
    // Reports the last stretch when the count is no multiple of 100: 250 cycles report at 100, 200
    // and 250.
    if (cycles % kReportEvery != 0)
        figures.PrintProgress(cycles, elapsedMs);
    const bool bPassed = figures.PrintSummary(address, cycles, elapsedMs);
    std::printf("shutdown stress: %s\n", bPassed ? "PASS" : "FAIL");
    return bPassed ? kExitPass : kExitFault;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int cycles = 0;
    if (argc != 3 || !ParseCycles(argv[2], &cycles)) {
        std::printf("usage: shutdown_stress ADDRESS CYCLES   (e.g. LUX5://127.0.0.1:9001 1000)\n");
        return kExitUsage;
    }
    return RunStress(argv[1], cycles);
}
