#pragma once

// Which way each cycle takes the filter through its life, and how long it
// runs: a fixed seed, so that a failing cycle comes back on the next run.

#include <windows.h>

#include <cstdint>
#include <random>

enum class CycleKind {
    GraphLoadRun,       // graph built, address loaded, run, wait, stop
    LoadGraphRun,       // the address loaded before the filter joins a graph
    RunThenLoad,        // the address loaded while the graph already runs
    ReleaseWithoutStop, // the graph let go while it runs
    StopAtOnce,         // stopped straight after Run
    OutlastReply,       // runs past the receiver's wait for the server's reply
};
constexpr int kCycleKinds = 6;

const char* KindName(CycleKind kind);

struct CycleStep {
    CycleKind kind;
    DWORD runMs; // how long the graph runs before it is stopped or let go
};

class CCyclePlan {
  public:
    explicit CCyclePlan(std::uint32_t seed) : m_random(seed) {}
    CycleStep Next(int cycle);

  private:
    DWORD Between(DWORD low, DWORD high);

    std::mt19937 m_random;
};
