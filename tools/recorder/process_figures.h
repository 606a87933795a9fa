#pragma once

// This process's own resource figures, as the platform counts them: memory
// from the process status API, open handles, and threads from a snapshot.
// Where Wine leaves a figure out, the nearest one it does keep stands in.

#include <windows.h>

#include <cstdint>
#include <vector>

struct ProcessFigures {
    std::uint64_t workingSet = 0, peakWorkingSet = 0, privateBytes = 0; // bytes
    unsigned long handles = 0;
    unsigned long threads = 0;
};

// A figure the platform cannot give stays 0.
ProcessFigures SampleThisProcess();

// This process's open handles, found one by one: the safe way under Wine,
// where asking for the whole system's handle table can freeze a process.
std::vector<HANDLE> OwnHandles();
