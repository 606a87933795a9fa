#pragma once

// Counts of every allocation this program makes, through the global operator
// new and through the malloc family, kept apart for each thread's role.
// Linking allocation_counter.cpp replaces both for the whole program.

#include <cstdint>

namespace allocation_counter {

enum class Role { Other, Reassembly, RingPut, RingGet, Snapshot, Receiver, Count };
enum class Via { New, Malloc, Count };

struct Tally {
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

// The role whose counts this thread's allocations go to from now on.
void SetThreadRole(Role role);
Tally Read(Role role, Via via);
void ResetAll();

} // namespace allocation_counter
