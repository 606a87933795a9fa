// The receiver's statistics: the reception window, the stages a run reached,
// the server it talks to, and snapshots taken on other threads while the
// receiver publishes, which must never mix two publications.

#include "net/protocol/receiver_statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// One step of a window: places missed, or one taken (good or after a re-send).
struct Step {
    enum Kind { Missed, Good, Recovered } kind;
    std::uint64_t count;
};

struct WindowCase {
    const char* what;
    std::vector<Step> steps;
    int positions, good, quality;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.what;
}

class ReceptionWindowCases : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ReceptionWindowCases, CountsTheLastHundredPlaces) {
    const WindowCase& c = GetParam();
    CReceptionWindow window;
    for (const Step& step : c.steps)
        for (std::uint64_t i = 0; i < (step.kind == Step::Missed ? 1 : step.count); ++i) {
            if (step.kind == Step::Missed)
                window.Missed(step.count);
            else
                window.Took(step.kind == Step::Good);
        }
    EXPECT_EQ(c.positions, window.Positions());
    EXPECT_EQ(c.good, window.Good());
    ReceiverSnapshot snapshot;
    snapshot.windowPositions = window.Positions();
    snapshot.windowGood = window.Good();
    EXPECT_EQ(c.quality, ReceptionQuality(snapshot));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ReceptionWindowCases,
    ::testing::Values(
        WindowCase{"NothingYet", {}, 0, 0, 0},
        WindowCase{"AllOnTheirFirstRequest", {{Step::Good, 10}}, 10, 10, 100},
        WindowCase{"TwoMissingAmongTen",
                   {{Step::Good, 4}, {Step::Missed, 2}, {Step::Good, 6}},
                   12,
                   10,
                   83},
        WindowCase{
            "ArrivedAfterARequestWasSentAgain", {{Step::Good, 3}, {Step::Recovered, 1}}, 4, 3, 75},
        WindowCase{
            "OldPlacesLeaveTheWindow", {{Step::Recovered, 30}, {Step::Good, 100}}, 100, 100, 100},
        WindowCase{
            "AGapWiderThanTheWindowFillsIt", {{Step::Good, 100}, {Step::Missed, 1000}}, 100, 0, 0},
        WindowCase{"AGapOfHalfTheWindow", {{Step::Good, 100}, {Step::Missed, 50}}, 100, 50, 50},
        WindowCase{"TheLargestGap",
                   {{Step::Good, 5}, {Step::Missed, ~std::uint64_t(0)}, {Step::Good, 1}},
                   100,
                   1,
                   1}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(ReceiverStatistics, StartsWaitingForTheAddressWithNothingCounted) {
    CReceiverStatistics statistics;
    const ReceiverSnapshot s = statistics.Snapshot();
    EXPECT_EQ(ReceiverState::WaitingForAddress, s.state);
    EXPECT_EQ(ReceiverState::WaitingForAddress, s.reached);
    EXPECT_EQ(ReceiverCounts{}, s.counts);
    EXPECT_STREQ("", s.server.szHost);
    EXPECT_EQ(0, s.server.lPort);
}

// The furthest stage stays where a failure or the end found the run.
TEST(ReceiverStatistics, ReachedIsTheFurthestStageAndAFailureKeepsIt) {
    struct Case {
        std::vector<ReceiverState> states;
        ReceiverState reached;
    };
    const Case cases[] = {
        {{ReceiverState::Resolving, ReceiverState::HostNotFound}, ReceiverState::Resolving},
        {{ReceiverState::Resolving, ReceiverState::Registering, ReceiverState::Refused},
         ReceiverState::Registering},
        {{ReceiverState::Resolving, ReceiverState::Registering, ReceiverState::NoAnswer},
         ReceiverState::Registering},
        {{ReceiverState::Resolving, ReceiverState::Registering, ReceiverState::Streaming,
          ReceiverState::Ended},
         ReceiverState::Streaming},
        {{ReceiverState::Ended}, ReceiverState::WaitingForAddress},
    };
    for (const Case& c : cases) {
        CReceiverStatistics statistics;
        for (ReceiverState state : c.states)
            statistics.PublishState(state);
        const ReceiverSnapshot s = statistics.Snapshot();
        EXPECT_EQ(c.states.back(), s.state);
        EXPECT_EQ(c.reached, s.reached);
    }
}

TEST(ReceiverStatistics, ResetForgetsTheRunBefore) {
    CReceiverStatistics statistics;
    statistics.PublishState(ReceiverState::Streaming);
    statistics.PublishServer("server", 9001);
    statistics.PublishFormat(25, 320, 240);
    ReceiverCounts counts;
    counts.datagrams = 5;
    CReceptionWindow window;
    window.Took(true);
    statistics.PublishCounts(counts, window);
    statistics.Reset();
    const ReceiverSnapshot s = statistics.Snapshot();
    EXPECT_EQ(ReceiverState::WaitingForAddress, s.reached);
    EXPECT_EQ(ReceiverCounts{}, s.counts);
    EXPECT_EQ(0, s.windowPositions);
    EXPECT_STREQ("", s.server.szHost);
    EXPECT_EQ(0, s.server.lFrameRate + s.server.lWidth + s.server.lHeight + s.server.lPort);
}

TEST(ReceiverStatistics, TheServerAndItsFormatAsPublished) {
    CReceiverStatistics statistics;
    const std::string longest(ReceiverServer::kHostSize - 1, 'h');
    const std::string tooLong = longest + "xyz";
    for (const std::string& host : {std::string("server.example"), longest, tooLong}) {
        statistics.PublishServer("a much longer host name that went before", 1);
        statistics.PublishServer(host.c_str(), 4464);
        statistics.PublishFormat(-1, 32768, 240);
        const ReceiverSnapshot s = statistics.Snapshot();
        EXPECT_EQ(host.substr(0, ReceiverServer::kHostSize - 1), std::string(s.server.szHost));
        EXPECT_EQ(4464, s.server.lPort);
        EXPECT_EQ(-1, s.server.lFrameRate);
        EXPECT_EQ(32768, s.server.lWidth);
        EXPECT_EQ(240, s.server.lHeight);
    }
}

// Every count of publication k holds k, and the window k mod 101 places,
// all good: a snapshot that mixed two publications shows two values.
ReceiverCounts AllAt(std::uint64_t k) {
    return {k, k, k, k, k, k, k, k, k, k, k, k};
}

// Runs readers on two threads while publish(k) runs for k = 1 to n; each
// reader checks every snapshot it takes with check(snapshot), which returns
// k, or 0 for a mixed one.
template <typename Publish, typename Check>
void PublishWhileReading(std::uint64_t n, Publish publish, Check check) {
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> mixed{0}, backwards{0}, moves{0};
    CReceiverStatistics statistics;
    const auto read = [&] {
        std::uint64_t last = 0;
        while (!done.load()) {
            const std::uint64_t k = check(statistics.Snapshot());
            if (k == 0 && last != 0)
                ++mixed;
            else if (k < last)
                ++backwards;
            else if (k != last)
                ++moves;
            last = k;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back(read);
    // Bursts of publications back to back, which a reader meets mid-way,
    // and pauses, in which it gets a whole one: without them a reader that
    // is slow (under the thread sanitizer) would always meet the writer.
    // At least n of them, and on until the readers have seen the writer at
    // work: on a small, busy machine they get the processor only now and then.
    constexpr std::uint64_t kEnoughMoves = 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uint64_t k = 1;
    for (;; ++k) {
        publish(statistics, k);
        if (k % 100 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (k >= n && (moves.load() > kEnoughMoves || std::chrono::steady_clock::now() >= deadline))
            break;
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0u, mixed.load());
    EXPECT_EQ(0u, backwards.load());
    EXPECT_GT(moves.load(), kEnoughMoves) << "the readers hardly saw the writer at work";
    EXPECT_EQ(k, check(statistics.Snapshot()));
}

TEST(ReceiverStatistics, SnapshotsOnOtherThreadsNeverMixTwoPublicationsOfCounts) {
    PublishWhileReading(
        200000,
        [](CReceiverStatistics& statistics, std::uint64_t k) {
            CReceptionWindow window;
            for (std::uint64_t i = 0; i < k % 101; ++i)
                window.Took(true);
            statistics.PublishCounts(AllAt(k), window);
        },
        [](const ReceiverSnapshot& s) -> std::uint64_t {
            const std::uint64_t k = s.counts.datagrams;
            const int places = int(k % 101);
            const bool whole =
                s.counts == AllAt(k) && s.windowPositions == places && s.windowGood == places;
            return whole ? k : 0;
        });
}

TEST(ReceiverStatistics, SnapshotsOnOtherThreadsNeverMixTwoPublicationsOfTheServer) {
    PublishWhileReading(
        100000,
        [](CReceiverStatistics& statistics, std::uint64_t k) {
            // Names of varying length: a torn copy shows a name of another k.
            const std::string host =
                std::to_string(k) + std::string(std::size_t(k % 200), 'x') + ".example";
            statistics.PublishServer(host.c_str(), std::int32_t(k));
        },
        [](const ReceiverSnapshot& s) -> std::uint64_t {
            const auto k = std::uint64_t(s.server.lPort);
            if (k == 0)
                return s.server.szHost[0] == 0 ? 0 : ~std::uint64_t(0);
            const std::string host =
                std::to_string(k) + std::string(std::size_t(k % 200), 'x') + ".example";
            return host == s.server.szHost ? k : 0;
        });
}

} // namespace
