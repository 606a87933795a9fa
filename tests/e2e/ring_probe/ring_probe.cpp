// ring_probe NAME...: for each named ring, one line "NAME N" with the number
// of objects attached to it in all processes, or "NAME absent" when no
// process has it open. It only reads the shared header: probing attaches
// nothing and changes nothing.

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "queue/shared_ring.h"

namespace {

void Probe(const char* name) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!mapping) {
        std::printf("%s absent\n", name);
        return;
    }
    auto* header = static_cast<SharedRingHeader*>(
        MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SharedRingHeader)));
    if (header) {
        std::printf("%s %ld\n", name,
                    long(std::atomic_ref<std::int32_t>(header->lAttachCount).load()));
        UnmapViewOfFile(header);
    } else {
        std::printf("%s unreadable\n", name);
    }
    CloseHandle(mapping);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        Probe(argv[i]);
    return argc > 1 ? 0 : 2;
}
