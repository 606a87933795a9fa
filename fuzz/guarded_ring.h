#pragma once

// A ring for the targets that scribble on its header: real named objects, and
// touching anything outside its mapping shows, as a fault of AddressSanitizer
// or of the inaccessible pages around it.

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "queue/named_objects.h"
#include "queue/shared_ring.h"

namespace guarded_ring {

inline std::size_t PageSize() {
    return std::size_t(sysconf(_SC_PAGESIZE));
}

// This process's mapping of /dev/shm/<name>, made by the ring: [begin, end).
inline bool FindMapping(const char* name, std::uintptr_t& begin, std::uintptr_t& end) {
    std::ifstream maps("/proc/self/maps");
    const std::string path = std::string("/dev/shm/") + name;
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() < path.size() || line.compare(line.size() - path.size(), path.npos, path))
            continue;
        unsigned long b = 0, e = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &b, &e) != 2)
            return false;
        begin = b;
        end = e;
        return true;
    }
    return false;
}

// Inaccessible pages on either side of a hole of the mapping's size, where
// the next mapping most likely goes: new mappings take the top of the highest
// free gap that fits, and this hole is where the last one fitted.
inline void ReserveGuardedHole(std::size_t bytes) {
    const std::size_t page = PageSize();
    const std::size_t hole = (bytes + page - 1) / page * page;
    void* guarded = mmap(nullptr, hole + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (guarded != MAP_FAILED)
        munmap(static_cast<char*>(guarded) + page, hole);
}

// Makes touching anything outside the ring's own mapping show: its page
// padding is poisoned for AddressSanitizer (which knows nothing of mappings),
// and inaccessible pages go on either side where the address space is free.
inline void GuardMapping(const char* name, std::size_t mappedBytes) {
    std::uintptr_t begin = 0, end = 0;
    Require(FindMapping(name, begin, end), "ring mapping found");
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(begin + mappedBytes),
                              end - begin - mappedBytes);
    const std::size_t page = PageSize();
    for (std::uintptr_t at : {begin - page, end})
        mmap(reinterpret_cast<void*>(at), page, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
}

// A ring of one data size, made once per process under a name of the process
// and the target, and the raw view of it through which an input scribbles.
struct RingUnderTest {
    RingUnderTest(const char* target, std::uint32_t size) : dataSize(size) {
        std::snprintf(name, sizeof name, "lux5fuzz.%d.%s.%u", int(getpid()), target, size);
        ReserveGuardedHole(std::size_t(size) + kRingHeaderSize);
        Require(ring.Create(name, size) == 0, "ring created");
        GuardMapping(name, std::size_t(size) + kRingHeaderSize);
        Require(raw.Open(name) && raw.Size() >= size + kRingHeaderSize, "raw view opened");
    }
    SharedRingHeader& Header() { return *static_cast<SharedRingHeader*>(raw.View()); }

    char name[64];
    const std::uint32_t dataSize;
    CSharedRing ring;
    CNamedMapping raw;
};

} // namespace guarded_ring

using guarded_ring::RingUnderTest;
