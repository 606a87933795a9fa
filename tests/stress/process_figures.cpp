/*
 * Reads what the process holds from several system sources. Handles come from the system-wide
 * handle table, filtered by process id, and both the plain count and the tally by type are built
 * on that list. Threads come from a system-wide snapshot filtered in the same way. Each figure has
 * its own value for failure, so one source that fails leaves the others usable.
 */
#include "tests/stress/process_figures.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <vector>

#include "framework/scoped_handle.h"

namespace {

constexpr NTSTATUS kInfoLengthMismatch = NTSTATUS(0xC0000004L);
constexpr ULONG kFirstTableBytes = 64 * 1024;
constexpr ULONG kLargestTableBytes = 64 * 1024 * 1024;
constexpr auto kSystemHandleInformation = SYSTEM_INFORMATION_CLASS(16);
constexpr auto kObjectTypeInformation = OBJECT_INFORMATION_CLASS(2);

// The system's handle table, with every process's handles; empty if it
// could not be read.
std::vector<BYTE> HandleTable() {
    std::vector<BYTE> table(kFirstTableBytes);
    for (;;) {
        ULONG needed = 0;
        const NTSTATUS status = NtQuerySystemInformation(kSystemHandleInformation, table.data(),
                                                         ULONG(table.size()), &needed);
        // The table's size isn't known beforehand and can change between calls, so the buffer
        // doubles from 64 KiB until the answer fits. A mismatch at 64 MiB ends the search.
        if (status == kInfoLengthMismatch && table.size() < kLargestTableBytes) {
            table.resize(table.size() * 2);
            continue;
        }
        // The mismatch status is negative as well, so a table too large for the last buffer also
        // comes back empty.
        if (status < 0)
            table.clear();
        return table;
    }
}

// Ours in the system's table. Wine answers GetProcessHandleCount with 0, but
// lists every handle there.
std::vector<HANDLE> OwnHandles() {
    const std::vector<BYTE> table = HandleTable();
    const std::size_t header = offsetof(SYSTEM_HANDLE_INFORMATION, Handle);
    // Catches the empty table of a failed read before its header is looked at.
    if (table.size() < header)
        return {};
    const auto* pInfo = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(table.data());
    const std::size_t fitting = (table.size() - header) / sizeof(SYSTEM_HANDLE_ENTRY);
    // Never walks past the buffer, even if the header announces more entries than fit in it.
    const std::size_t listed = pInfo->Count < fitting ? pInfo->Count : fitting;
    const DWORD processId = GetCurrentProcessId();
    std::vector<HANDLE> handles;
    for (std::size_t i = 0; i < listed; ++i) {
        const SYSTEM_HANDLE_ENTRY& entry = pInfo->Handle[i];
        // The value is widened to pointer size first, because the table's field is narrower than a
        // HANDLE.
        if (entry.OwnerPid == processId)
            handles.push_back(reinterpret_cast<HANDLE>(ULONG_PTR(entry.HandleValue)));
    }
    return handles;
}

long HandleCount() {
    const std::vector<HANDLE> handles = OwnHandles();
    // An empty list means that the table told us nothing, as a live process has handles; only then
    // is GetProcessHandleCount asked, and its 0 is taken as no answer.
    if (!handles.empty())
        return long(handles.size());
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0 ? long(count) : -1;
}

std::wstring TypeName(HANDLE handle) {
    // The answer starts with the name's UNICODE_STRING, its text after it.
    alignas(8) BYTE answer[512];
    ULONG length = 0;
    if (NtQueryObject(handle, kObjectTypeInformation, answer, sizeof answer, &length) < 0)
        return L"(unknown)";
    const auto* pName = reinterpret_cast<const UNICODE_STRING*>(answer);
    const BYTE* pText = reinterpret_cast<const BYTE*>(pName->Buffer);
    // Only text that lies wholly inside the answer buffer is read.
    if (!pText || pText < answer || pText + pName->Length > answer + sizeof answer)
        return L"(unknown)";
    // Length is in bytes and leaves out any terminator: 10 bytes make the 5 characters of "Event".
    return pName->Length ? std::wstring(pName->Buffer, pName->Length / sizeof(WCHAR))
                         : L"(unnamed)";
}

long ThreadCount() {
    CScopedFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return -1;
    const DWORD processId = GetCurrentProcessId();
    THREADENTRY32 entry = {};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    long count = 0;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
         more = Thread32Next(snapshot.Get(), &entry)) {
        // The snapshot holds the threads of every process, whatever process id it was asked for.
        if (entry.th32OwnerProcessID == processId)
            ++count;
    }
    return count;
}

std::size_t WorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    // 0 stands for a working set that could not be read.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
}

} // namespace

ProcessFigures MeasureProcess() {
    ProcessFigures figures;
    // The snapshot's own handle is closed before the count is taken.
    figures.threads = ThreadCount();
    figures.handles = HandleCount();
    figures.workingSetBytes = WorkingSet();
    return figures;
}

std::map<std::wstring, long> HandlesByType() {
    std::map<std::wstring, long> types;
    // A type's first handle creates its entry at 0 before the increment.
    for (HANDLE handle : OwnHandles())
        ++types[TypeName(handle)];
    return types;
}
