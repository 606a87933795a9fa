#include "tools/recorder/process_figures.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "framework/scoped_handle.h"

namespace {

// The process status API has no thread count; a snapshot of every thread
// in the system does, filtered to ours.
unsigned long CountOwnThreads() {
    CScopedFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return 0;
    const DWORD self = GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    unsigned long count = 0;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
         more = Thread32Next(snapshot.Get(), &entry))
        count += entry.th32OwnerProcessID == self ? 1 : 0;
    return count;
}

// Wine hands out the lowest free handle value, so the open handles lie
// close together: tried one by one up to a long run of closed values.
// Wine's answer for the whole system's table is no way round: asking for it
// while a process of the prefix starts can bring its wineserver down.
constexpr ULONG_PTR kHandleStep = 4;
constexpr ULONG_PTR kClosedRunToStop = 1024;
constexpr ULONG_PTR kHighestHandleValue = 0x1000000;

} // namespace

ProcessFigures SampleThisProcess() {
    ProcessFigures figures;
    const HANDLE self = GetCurrentProcess(); // a pseudo handle: nothing to close
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
        figures.workingSet = memory.WorkingSetSize;
        figures.peakWorkingSet = memory.PeakWorkingSetSize;
        // Wine 8 leaves PrivateUsage 0; the commit charge is the same figure on Windows.
        figures.privateBytes =
            memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    }
    // Wine 8 answers 0.
    DWORD handles = 0;
    if (GetProcessHandleCount(self, &handles) && handles != 0)
        figures.handles = handles;
    else
        figures.handles = static_cast<unsigned long>(OwnHandles().size());
    figures.threads = CountOwnThreads();
    return figures;
}

std::vector<HANDLE> OwnHandles() {
    std::vector<HANDLE> handles;
    ULONG_PTR closedRun = 0;
    for (ULONG_PTR value = kHandleStep;
         value <= kHighestHandleValue && closedRun < kClosedRunToStop; value += kHandleStep) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (GetHandleInformation(handle, &flags)) {
            handles.push_back(handle);
            closedRun = 0;
        } else {
            ++closedRun;
        }
    }
    return handles;
}
