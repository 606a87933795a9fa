/*
 * Adds up the outcome of each cycle, prints it and decides whether the run passed. Add counts
 * faults from the first cycle on, but takes process readings only after the warm-up; the three
 * series of readings grow together, so index i means the same tracked cycle in each. PrintSummary
 * has the handle and thread series judged by JudgeTrend, the handles after the platform's share is
 * taken off. That share comes from SetBaseline, which must be called before the summary; without
 * it nothing is taken off.
 */
#include "tests/stress/run_figures.h"

#include <cmath>
#include <cstdio>

#include "tests/stress/leak_trend.h"

namespace {

// Limits the printed lines only; the tallies behind the verdict count every fault.
constexpr int kFaultLinesShown = 20;
// Readings may wander by this much without counting as growth.
constexpr long kHandleSlack = 8;
constexpr long kThreadSlack = 2;

double MiB(std::size_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// A count the platform could not give (0: a live process always has a
// thread and handles) reads -1, which the trend calls leaking.
long Reading(unsigned long count) {
    return count != 0 ? long(count) : -1;
}

// Lists the types whose counts differ, as in " Event 12 -> 15". Merging both maps first lets a
// type found in only one of them show against 0. Each piece starts with a space, which the
// caller's format leaves out.
std::string TypeChanges(const std::map<std::wstring, long>& first,
                        const std::map<std::wstring, long>& last) {
    std::map<std::wstring, std::pair<long, long>> both;
    for (const auto& [type, count] : first)
        both[type].first = count;
    for (const auto& [type, count] : last)
        both[type].second = count;
    std::string text;
    for (const auto& [type, counts] : both) {
        if (counts.first == counts.second)
            continue;
        char change[96];
        // A long type name is cut to fit the buffer, not written past it.
        std::snprintf(change, sizeof change, " %s %ld -> %ld", Utf8(type).c_str(), counts.first,
                      counts.second);
        text += change;
    }
    return text.empty() ? " none" : text;
}

} // namespace

std::string Utf8(const std::wstring& text) {
    // With a length of -1 the text is read up to its first null, and the size returned includes
    // the terminator: "abc" gives 4.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    // Drops the terminator that the conversion wrote, so that size() matches the text.
    utf8.resize(size_t(size - 1));
    return utf8;
}

void CRunFigures::NoteFault(int cycle, const CycleStep& step, const char* what, HRESULT hr) {
    if (m_faultLines++ >= kFaultLinesShown)
        return;
    std::printf("  cycle %d (%s, %lu ms): %s (0x%08lX)\n", cycle + 1, KindName(step.kind),
                static_cast<unsigned long>(step.runMs), what, static_cast<unsigned long>(hr));
    // Flushed at once, so that the line is out even if a later cycle hangs.
    std::fflush(stdout);
}

void CRunFigures::Add(int cycle, const CycleStep& step, const CycleResult& result, ULONGLONG ms) {
    KindTally& kind = m_kinds[int(step.kind)];
    ++kind.cycles;
    kind.totalMs += ms;
    if (result.failedStep) {
        ++m_failedCycles;
        NoteFault(cycle, step, (std::string("step failed: ") + result.failedStep).c_str(),
                  result.hr);
    }
    if (result.objectsLeft) {
        ++m_objectsLeftCycles;
        NoteFault(cycle, step, "the module still counts live objects", S_FALSE);
    }
    // Only a cycle that outlasts the reply wait is expected to bring up a message box. In any
    // other kind a box is a fault and fails the run.
    const bool bOutlast = step.kind == CycleKind::OutlastReply;
    m_outlastCycles += bOutlast ? 1 : 0;
    if (!result.boxText.empty()) {
        ++(bOutlast ? m_outlastBoxes : m_shortBoxes);
        ++m_boxTexts[result.boxText];
        if (!bOutlast)
            NoteFault(cycle, step, ("message box: " + Utf8(result.boxText)).c_str(), S_OK);
    }
    // Faults in the warm-up have been counted above; only the readings are left out.
    if (cycle < m_warmupCycles)
        return;
    m_latest = SampleThisProcess();
    // No reading yet means that this is the first tracked cycle, whose types the summary compares
    // with those at the end.
    if (m_handles.empty())
        m_firstTypes = HandlesByType();
    m_handles.push_back(Reading(m_latest.handles));
    m_threads.push_back(Reading(m_latest.threads));
    m_workingSets.push_back(std::size_t(m_latest.workingSet));
}

void CRunFigures::PrintProgress(int cyclesDone, ULONGLONG elapsedMs) const {
    // cyclesDone is a divisor and must be at least 1.
    std::printf("cycle %d: %.3f s per cycle, handles %ld, threads %ld, working set %.1f MiB, "
                "objects left after %d cycles, failed steps in %d, boxes %d\n",
                cyclesDone, double(elapsedMs) / 1000.0 / cyclesDone, Reading(m_latest.handles),
                Reading(m_latest.threads), MiB(std::size_t(m_latest.workingSet)),
                m_objectsLeftCycles, m_failedCycles, m_outlastBoxes + m_shortBoxes);
    std::fflush(stdout);
}

void CRunFigures::PrintTrend(const char* name, const std::vector<long>& readings, long slack,
                             bool* pLeaking) const {
    const Trend trend = JudgeTrend(readings, slack);
    std::printf("  %-12s first %ld, last %ld, growth %+ld (first quarter at most %ld, last "
                "quarter at least %ld): %s\n",
                name, trend.first, trend.last, trend.last - trend.first, trend.startHigh,
                trend.endLow, !pLeaking ? "shown only" : (trend.leaking ? "GROWING" : "steady"));
    // A first reading of -1 means that the platform gave no count. A series of nothing but -1
    // looks steady to JudgeTrend, so this test keeps an unmeasured run from passing.
    if (pLeaking)
        *pLeaking = trend.leaking || trend.first < 0;
}

void CRunFigures::PrintHandles(bool* pLeaking) const {
    PrintTrend("handles raw", m_handles, kHandleSlack, nullptr);
    std::string left;
    for (const auto& [type, count] : m_baseline.typesLeft)
        left += " " + Utf8(type) + " " + std::to_string(count);
    // Each type was added with a space in front; + 1 steps over the first one.
    std::printf("  platform     %d graphs without our filter left %ld handles (%s), %.2f per "
                "graph\n",
                m_baseline.graphs, m_baseline.handlesLeft, left.empty() ? "none" : left.c_str() + 1,
                m_baseline.HandlesPerGraph());
    // Each tracked cycle made one graph: its share comes off the readings.
    std::vector<long> net(m_handles.size());
    for (std::size_t i = 0; i < m_handles.size(); ++i)
        net[i] = m_handles[i] - long(std::llround(m_baseline.HandlesPerGraph() * double(i)));
    PrintTrend("handles net", net, kHandleSlack, pLeaking);
    std::printf("  handle types changed, first tracked cycle -> last:%s\n",
                TypeChanges(m_firstTypes, HandlesByType()).c_str());
}

// The raw handle series, the working set and the boxes of outlast-reply cycles are shown but don't
// affect the verdict.
bool CRunFigures::PrintSummary(const std::wstring& address, int cycles, ULONGLONG elapsedMs) const {
    bool bHandlesGrow = false, bThreadsGrow = false;
    std::printf("  address      %s\n", Utf8(address).c_str());
    std::printf("  cycles       %d (the first %d warm-up, not tracked), %.1f s, %.3f s per cycle\n",
                cycles, m_warmupCycles, double(elapsedMs) / 1000.0,
                double(elapsedMs) / 1000.0 / cycles);
    for (int i = 0; i < kCycleKinds; ++i) {
        const KindTally& kind = m_kinds[i];
        // A kind that was never drawn is left out, which also avoids dividing by zero.
        if (kind.cycles > 0)
            std::printf("  %-21s %4d cycles, %.3f s each\n", KindName(CycleKind(i)), kind.cycles,
                        double(kind.totalMs) / 1000.0 / kind.cycles);
    }
    PrintHandles(&bHandlesGrow);
    PrintTrend("threads", m_threads, kThreadSlack, &bThreadsGrow);
    // front() and back() must not be called on an empty series.
    if (!m_workingSets.empty())
        std::printf("  working set  first %.1f MiB, last %.1f MiB, growth %+.1f MiB\n",
                    MiB(m_workingSets.front()), MiB(m_workingSets.back()),
                    MiB(m_workingSets.back()) - MiB(m_workingSets.front()));
    std::printf("  objects      left after %d cycles\n", m_objectsLeftCycles);
    std::printf("  failures     a step failed in %d cycles\n", m_failedCycles);
    std::printf("  boxes        closed in %d of %d outlast-reply cycles, in %d of the %d others\n",
                m_outlastBoxes, m_outlastCycles, m_shortBoxes, cycles - m_outlastCycles);
    for (const auto& [text, count] : m_boxTexts)
        std::printf("               %d x \"%s\"\n", count, Utf8(text).c_str());
    // One failed step, leftover object or unexpected box in any cycle, warm-up included, fails the
    // run; handles and threads fail it only by their trend.
    return !bHandlesGrow && !bThreadsGrow && m_objectsLeftCycles == 0 && m_failedCycles == 0 &&
           m_shortBoxes == 0;
}
