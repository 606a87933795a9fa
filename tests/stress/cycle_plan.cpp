#include "tests/stress/cycle_plan.h"

namespace {

constexpr DWORD kLongestShortRunMs = 300;
// The receiver gives up on a silent server after 3 s and shows its message
// box; these cycles run a little longer, so that the box is up and closed.
constexpr DWORD kOutlastRunMs = 3500;
constexpr int kOutlastEvery = 10;

} // namespace

const char* KindName(CycleKind kind) {
    switch (kind) {
    case CycleKind::GraphLoadRun:
        return "graph-load-run";
    case CycleKind::LoadGraphRun:
        return "load-graph-run";
    case CycleKind::RunThenLoad:
        return "run-then-load";
    case CycleKind::ReleaseWithoutStop:
        return "release-without-stop";
    case CycleKind::StopAtOnce:
        return "stop-at-once";
    case CycleKind::OutlastReply:
        return "outlast-reply";
    }
    return "?";
}

DWORD CCyclePlan::Between(DWORD low, DWORD high) {
    return std::uniform_int_distribution<DWORD>(low, high)(m_random);
}

CycleStep CCyclePlan::Next(int cycle) {
    // Every tenth cycle outlasts the reply wait; the other kinds are drawn,
    // the plain order twice as often as each variation.
    if (cycle % kOutlastEvery == kOutlastEvery - 1)
        return {CycleKind::OutlastReply, kOutlastRunMs + Between(0, kLongestShortRunMs)};
    static constexpr CycleKind kDrawn[] = {CycleKind::GraphLoadRun,       CycleKind::GraphLoadRun,
                                           CycleKind::LoadGraphRun,       CycleKind::RunThenLoad,
                                           CycleKind::ReleaseWithoutStop, CycleKind::StopAtOnce};
    const CycleKind kind = kDrawn[Between(0, DWORD(std::size(kDrawn) - 1))];
    const DWORD runMs = kind == CycleKind::StopAtOnce ? 0 : Between(0, kLongestShortRunMs);
    return {kind, runMs};
}
