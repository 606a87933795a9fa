#pragma once

// The filter's two rings, of its size, under names of this process's own:
// other runs on the machine (tests, other benchmarks) keep theirs.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "queue/shared_ring.h"

constexpr std::uint32_t kBenchRingDataSize = 1 << 20; // as the pins create them

inline std::string BenchRingName(const char* role) {
    return "lux5bench." + std::to_string(getpid()) + "." + role;
}

struct BenchRings {
    CSharedRing video;
    CSharedRing audio;

    // false, with a message, when either cannot be created.
    bool Create() {
        if (video.Create(BenchRingName("video").c_str(), kBenchRingDataSize) == 0 &&
            audio.Create(BenchRingName("audio").c_str(), kBenchRingDataSize) == 0)
            return true;
        std::fprintf(stderr, "cannot create the benchmark's rings\n");
        return false;
    }
};
