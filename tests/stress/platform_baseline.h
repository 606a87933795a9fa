#pragma once

// What the platform's own parts leave behind per cycle, without our filter:
// the same graph (two Null Renderers, no clock, run and stopped) built and
// let go many times. Wine 8's filter graph manager keeps an event handle for
// every graph it made; our figures take that share off.

#include <map>
#include <string>

struct PlatformBaseline {
    int graphs = 0;
    long handlesLeft = 0;                   // handles after, less handles before
    std::map<std::wstring, long> typesLeft; // the same, by type, only those that changed
    double HandlesPerGraph() const { return graphs ? double(handlesLeft) / graphs : 0; }
};

PlatformBaseline MeasurePlatformBaseline(int graphs);
