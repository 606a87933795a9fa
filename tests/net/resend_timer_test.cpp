// The re-send timer on a clock of the test's: the silence it allows after
// round trips and stream paces of every kind, its back-off, Karn's rule, the
// second answer a re-send may bring, and clocks and stream times at the ends
// of their ranges.

#include "net/protocol/resend_timer.h"
#include "net/protocol/round_trip_estimate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace {

constexpr std::int64_t kTicksPerMs = 10000;

// RFC 6298's smoothing, worked by hand: 100 ms sets the round trip and half
// of it as the variation; then 200 ms: variation (3·50 + 100)/4, round trip
// (7·100 + 200)/8; then 112.5 ms again: no error, the variation shrinks by a quarter.
TEST(RoundTripEstimate, SmoothsAsRfc6298Says) {
    CRoundTripEstimate estimate;
    EXPECT_FALSE(estimate.Measured());
    struct Step {
        std::int64_t sampleUs, smoothedUs, variationUs;
    };
    for (const Step& step : std::vector<Step>{
             {100000, 100000, 50000}, {200000, 112500, 62500}, {112500, 112500, 46875}}) {
        estimate.Measure(step.sampleUs);
        EXPECT_TRUE(estimate.Measured());
        EXPECT_EQ(step.smoothedUs, estimate.SmoothedUs()) << step.sampleUs;
        EXPECT_EQ(step.variationUs, estimate.VariationUs()) << step.sampleUs;
    }
}

AnswerHeader Data(std::int64_t start, bool bEndsFrame = true) {
    return {true, start, bEndsFrame};
}

// A receiver's exchange with the timer: each request answered after its
// round trip, the stream's time moving on as the test says.
class CExchange {
  public:
    explicit CExchange(std::uint32_t now = 5000, int frameRate = 0)
        : m_timer(frameRate), m_now(now) {}

    // One request, answered after rttMs by the next datagram, startMs later
    // in the stream's time than the one before.
    void Answered(std::uint32_t rttMs, std::int64_t stepMs = 0, bool bEndsFrame = true) {
        m_timer.Sent(m_now, Ask::Next);
        m_now += rttMs;
        m_start += stepMs * kTicksPerMs;
        ASSERT_EQ(Ask::Next, m_timer.Arrived(m_now, Data(m_start, bEndsFrame)));
        EXPECT_FALSE(m_timer.AnsweredAgain());
    }
    // The silence the request sent now is allowed, in whole ms, read off Due.
    std::uint32_t AllowedMs(Ask ask = Ask::Next) {
        m_timer.Sent(m_now, ask);
        const std::uint32_t allowed = m_timer.WaitMs(m_now);
        EXPECT_EQ(allowed, (m_timer.TimeoutUs() + 999) / 1000); // the clock counts whole ms
        EXPECT_EQ(Ask::Wait, m_timer.Due(m_now + allowed - 1));
        EXPECT_EQ(Ask::Again, m_timer.Due(m_now + allowed));
        return allowed;
    }
    // Silence until the timer asks again; how long it was.
    std::uint32_t SilenceUntilAgain() {
        const std::uint32_t sentAt = m_now;
        for (int waits = 0; m_timer.Due(m_now) == Ask::Wait && waits < 100; ++waits)
            m_now += m_timer.WaitMs(m_now);
        EXPECT_EQ(Ask::Again, m_timer.Due(m_now));
        m_timer.Sent(m_now, Ask::Again);
        return m_now - sentAt;
    }
    Ask Arrive(std::uint32_t afterMs) {
        m_now += afterMs;
        return m_timer.Arrived(m_now, Data(m_start));
    }

    CResendTimer& Timer() { return m_timer; }
    std::uint32_t& Now() { return m_now; }

  private:
    CResendTimer m_timer;
    std::uint32_t m_now;
    std::int64_t m_start = 0;
};

TEST(ResendTimerTest, BeforeARoundTripItWaitsTheCeiling) {
    CExchange exchange;
    EXPECT_EQ(kResendCeilingMs, exchange.AllowedMs());
    EXPECT_EQ(0u, exchange.Timer().RoundTripUs());
    EXPECT_EQ(kResendCeilingMs, exchange.SilenceUntilAgain());
}

struct SilenceCase {
    const char* name;
    std::vector<std::uint32_t> roundTripsMs; // repeated until 64 answers came
    std::int64_t stepMs;                     // of the stream's time, answer to answer
    bool bEndsFrame;                         // the last answer's
    std::uint32_t fewestMs, mostMs;          // the silence allowed after them
    std::uint32_t roundTripFromUs, roundTripToUs;
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
    *os << c.name;
}

class ResendTimerSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(ResendTimerSilence, FollowsTheRoundTripItsVariationAndThePace) {
    const SilenceCase& c = GetParam();
    CExchange exchange;
    for (std::size_t i = 0; i < 64; ++i) {
        const bool bLast = i == 63;
        exchange.Answered(c.roundTripsMs[i % c.roundTripsMs.size()], c.stepMs,
                          bLast ? c.bEndsFrame : true);
    }
    const std::uint32_t allowed = exchange.AllowedMs();
    EXPECT_GE(allowed, c.fewestMs);
    EXPECT_LE(allowed, c.mostMs);
    EXPECT_GE(exchange.Timer().RoundTripUs(), c.roundTripFromUs);
    EXPECT_LE(exchange.Timer().RoundTripUs(), c.roundTripToUs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResendTimerSilence,
    ::testing::Values(
        // Under a millisecond: the clock reads 0 or 1, their mean is the round trip.
        SilenceCase{"Loopback", {0, 1, 0, 0}, 0, true, kResendFloorMs, kResendFloorMs, 100, 400},
        SilenceCase{"SteadyHundred", {100}, 0, true, 100, 104, 99000, 100000},
        // RTTVAR about 40 ms: four of them on top.
        SilenceCase{"Varying", {60, 140}, 0, true, 220, 300, 90000, 110000},
        SilenceCase{"Slow", {1500}, 0, true, kResendCeilingMs, kResendCeilingMs, 1499000, 1500000},
        // A live stream of 25 frames a second: the next frame may be held 40 ms.
        SilenceCase{"LivePace", {2}, 40, true, 42, 46, 1900, 2000},
        // Within a frame its next fragment is due with it: no pace.
        SilenceCase{"MidFrame", {2}, 40, false, kResendFloorMs, kResendFloorMs, 1900, 2000},
        SilenceCase{"SlowPace", {10}, 2000, true, kResendCeilingMs, kResendCeilingMs, 9900, 10000}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ResendTimerTest, UntilTheStreamStepsThePaceIsAFrameAtTheAnnouncedRate) {
    const struct {
        int frameRate;
        std::uint32_t fewestMs, mostMs;
    } cases[] = {{25, 42, 46},
                 {1, kResendCeilingMs, kResendCeilingMs},
                 {0, kResendFloorMs, kResendFloorMs},
                 {-5, kResendFloorMs, kResendFloorMs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameRate);
        CExchange exchange(5000, c.frameRate);
        for (int i = 0; i < 64; ++i)
            exchange.Answered(2); // all of one time: no step yet
        const std::uint32_t allowed = exchange.AllowedMs();
        EXPECT_GE(allowed, c.fewestMs);
        EXPECT_LE(allowed, c.mostMs);
    }
}

TEST(ResendTimerTest, ThePaceFadesWhenTheStreamsStepsShrink) {
    CExchange exchange;
    exchange.Answered(1, 0);
    exchange.Answered(1, 500); // a gap in the stream
    EXPECT_GE(exchange.AllowedMs(), 500u);
    for (int i = 0; i < 64; ++i)
        exchange.Answered(1, 7);
    EXPECT_EQ(kResendFloorMs, exchange.AllowedMs());
    EXPECT_GE(exchange.Timer().PaceUs(), 7000u);
    EXPECT_LE(exchange.Timer().PaceUs(), 8000u);
}

TEST(ResendTimerTest, InSilenceItAsksAgainBackingOffToTheCeiling) {
    CExchange exchange;
    for (int i = 0; i < 16; ++i)
        exchange.Answered(1);
    exchange.AllowedMs();
    std::vector<std::uint32_t> silences;
    for (int i = 0; i < 9; ++i)
        silences.push_back(exchange.SilenceUntilAgain());
    EXPECT_EQ((std::vector<std::uint32_t>{20, 40, 80, 160, 320, 640, 1000, 1000, 1000}), silences);
}

// Karn's rule: an answer after a re-send may answer either copy, so it is no
// round trip, and the doubled timeout stays until a request sent once is
// answered.
TEST(ResendTimerTest, AnAnswerAfterAReSendIsNoRoundTripAndKeepsTheBackOff) {
    CExchange exchange;
    for (int i = 0; i < 16; ++i)
        exchange.Answered(1);
    const std::uint32_t roundTrip = exchange.Timer().RoundTripUs();
    exchange.AllowedMs();
    EXPECT_EQ(20u, exchange.SilenceUntilAgain());
    EXPECT_EQ(Ask::Wait, exchange.Arrive(300));
    EXPECT_TRUE(exchange.Timer().AnsweredAgain());
    EXPECT_EQ(Ask::Next, exchange.Timer().Due(exchange.Now() + 20));
    EXPECT_EQ(roundTrip, exchange.Timer().RoundTripUs());
    EXPECT_EQ(40u, exchange.AllowedMs());
    exchange.Answered(1);
    EXPECT_EQ(20u, exchange.AllowedMs());
}

// After re-sends every copy may be answered: the next request waits one
// timeout (before the back-off) after the answer for one more answer per
// re-send, and answers none of them.
TEST(ResendTimerTest, AnswersToReSendsAreWaitedForOnceAndNotAnswered) {
    constexpr std::uint32_t kDue = 0; // a look at Due instead of a datagram
    struct Step {
        std::uint32_t afterMs;
        Ask expected;
        bool bAnsweredAgain = false;
        std::uint32_t datagrams = 1;
    };
    struct Case {
        const char* name;
        int resends;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a second answer soon", 1, {{5, Ask::Wait, true}, {5, Ask::Next}}},
        {"no second answer",
         1,
         {{5, Ask::Wait, true}, {19, Ask::Wait, false, kDue}, {1, Ask::Next, false, kDue}}},
        // A server that was only slow answers the request and each re-send.
        {"three re-sends, four answers",
         3,
         {{1, Ask::Wait, true}, {0, Ask::Wait}, {0, Ask::Wait}, {0, Ask::Next}}},
        {"three re-sends, two answers",
         3,
         {{1, Ask::Wait, true},
          {3, Ask::Wait},
          {16, Ask::Wait, false, kDue},
          {1, Ask::Next, false, kDue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CExchange exchange;
        for (int i = 0; i < 16; ++i)
            exchange.Answered(1);
        exchange.AllowedMs();
        for (int i = 0; i < c.resends; ++i)
            exchange.SilenceUntilAgain();
        const std::uint32_t roundTrip = exchange.Timer().RoundTripUs();
        for (const Step& step : c.steps) {
            if (step.datagrams == kDue) {
                exchange.Now() += step.afterMs;
                EXPECT_EQ(step.expected, exchange.Timer().Due(exchange.Now()));
                continue;
            }
            EXPECT_EQ(step.expected, exchange.Arrive(step.afterMs));
            EXPECT_EQ(step.bAnsweredAgain, exchange.Timer().AnsweredAgain());
        }
        EXPECT_EQ(roundTrip, exchange.Timer().RoundTripUs());
    }
}

TEST(ResendTimerTest, TheClockMayWrapAround) {
    CExchange exchange(std::numeric_limits<std::uint32_t>::max() - 40);
    for (int i = 0; i < 64; ++i)
        exchange.Answered(1);
    EXPECT_LT(exchange.Now(), 1000u) << "the clock went round";
    EXPECT_EQ(kResendFloorMs, exchange.AllowedMs());
    exchange.Now() = std::numeric_limits<std::uint32_t>::max() - 5;
    exchange.AllowedMs();
    EXPECT_EQ(20u, exchange.SilenceUntilAgain());
    EXPECT_EQ(40u, exchange.SilenceUntilAgain());
}

TEST(ResendTimerTest, StreamTimesMayBeAnywhereInSixtyFourBits) {
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
    CResendTimer timer;
    std::uint32_t now = 0;
    const auto answer = [&](std::int64_t start) {
        timer.Sent(now, Ask::Next);
        EXPECT_EQ(Ask::Next, timer.Arrived(++now, Data(start)));
    };
    for (int i = 0; i < 16; ++i)
        answer(0);
    // The largest step there is counts as the ceiling...
    answer(kLowest);
    answer(kHighest);
    EXPECT_EQ(kResendCeilingMs * 1000, timer.PaceUs());
    // ...and from the largest step back the stream's times begin again:
    // steps from there are followed.
    answer(kLowest);
    for (std::int64_t i = 1; i <= 64; ++i)
        answer(kLowest + i * 7 * kTicksPerMs);
    EXPECT_GE(timer.PaceUs(), 7000u);
    EXPECT_LE(timer.PaceUs(), 8000u);
}

} // namespace
