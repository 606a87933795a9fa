#include "stream/fixed_ring_form.h"

#include <cstdio>

#include "framework/scoped_handle.h"
#include "queue/shared_ring.h"
#include "stream/net_stream.h"

namespace {

// What a failed open says of a name: nothing there, or something of another
// kind (or that we may not open).
bool NothingThere() {
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool MappingFits(const char* name) {
    const CScopedHandle mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, name));
    if (!mapping)
        return NothingThere();
    const void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
    if (!view)
        return false;
    // The view's region is whole pages, as every process's view of it is.
    MEMORY_BASIC_INFORMATION info{};
    const bool bLargeEnough = VirtualQuery(view, &info, sizeof info) == sizeof info &&
                              info.RegionSize >= SIZE_T(kRingHeaderSize) + kRingDataSize;
    UnmapViewOfFile(view);
    return bLargeEnough;
}

DWORD Remaining(DWORD deadline) {
    const DWORD now = GetTickCount();
    return LONG(deadline - now) > 0 ? deadline - now : 0;
}

bool SemaphoreFits(const char* name, DWORD deadline) {
    const CScopedHandle semaphore(
        OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, name));
    if (!semaphore)
        return NothingThere();
    if (WaitForSingleObject(semaphore.Get(), Remaining(deadline)) != WAIT_OBJECT_0)
        return false;
    // Ours count to 1: a second take that succeeds means others could hold
    // it at the same time as we do.
    const bool bMutex = WaitForSingleObject(semaphore.Get(), 0) != WAIT_OBJECT_0;
    ReleaseSemaphore(semaphore.Get(), bMutex ? 1 : 2, nullptr);
    return bMutex;
}

} // namespace

bool FixedRingFitsOurs(const char* ringName, DWORD deadline, char* pForeign,
                       std::size_t cbForeign) {
    char getName[64], putName[64];
    std::snprintf(getName, sizeof getName, "G%s", ringName);
    std::snprintf(putName, sizeof putName, "P%s", ringName);
    const char* foreign = !MappingFits(ringName)              ? ringName
                          : !SemaphoreFits(getName, deadline) ? getName
                          : !SemaphoreFits(putName, deadline) ? putName
                                                              : nullptr;
    if (foreign)
        std::snprintf(pForeign, cbForeign, "%s", foreign);
    return !foreign;
}
