#pragma once

// What the process holds right now: kernel handles, threads, working set.

#include <windows.h>

#include <cstddef>
#include <map>
#include <string>

struct ProcessFigures {
    long handles = -1; // -1: the system did not say
    long threads = -1;
    std::size_t workingSetBytes = 0;
};

ProcessFigures MeasureProcess();

// Our handles by the type of their object ("Event", "Thread", ...).
std::map<std::wstring, long> HandlesByType();
