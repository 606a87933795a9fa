// ring_scribble NAME: writes a put index past the slot table into the shared
// header of the ring of that name, as a process that scribbles on it would.
// Exit 0 when it wrote it, 1 when no process has the ring open.

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "queue/shared_ring.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, argv[1]);
    if (!mapping)
        return 1;
    auto* header = static_cast<SharedRingHeader*>(
        MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(SharedRingHeader)));
    int result = 3;
    if (header) {
        std::atomic_ref<std::uint32_t>(header->dwPutIndex).store(0xFFFFFFF0u);
        UnmapViewOfFile(header);
        result = 0;
    }
    CloseHandle(mapping);
    return result;
}
