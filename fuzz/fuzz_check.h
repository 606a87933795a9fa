#pragma once

// A violated property ends the run at once: abort() is what libFuzzer records
// as a crash, and what fails the replay test.

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
