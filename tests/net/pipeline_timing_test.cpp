// The pipelined exchange's arithmetic: the window from the rate and the
// round trip within its bounds, and the latency within three round trips and
// 100 ms, room left in it for a gap named twice.

#include "net/protocol/pipeline_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "net/protocol/resend_timer.h"

namespace {

// A timing that has seen datagrams at this rate and round trips of this many
// milliseconds, each the same (so RTTVAR fades out).
CPipelineTiming Measured(std::uint32_t perSecond, std::uint32_t roundTripMs, int samples = 40) {
    CPipelineTiming timing(25);
    for (int i = 0; i < samples; ++i)
        timing.Measure(roundTripMs);
    std::uint32_t now = 1000;
    for (std::uint32_t i = 0; i <= perSecond * 2; ++i)
        timing.Arrived(now + i * 1000 / perSecond);
    return timing;
}

TEST(PipelineTiming, TheWindowIsFourRoundTripsOfDatagramsWithinItsBounds) {
    const struct {
        std::uint32_t perSecond, roundTripMs, bound, window;
    } cases[] = {
        {163, 300, 512, 196}, // the demo clip at 300 ms: 163 x 0.3 x 4
        {163, 100, 512, 66},  // rounded up
        {163, 300, 128, 128}, // the offer's, or the rings', bound
        {163, 1, 512, 16},    // never below 16 ...
        {163, 1, 8, 8},       // ... unless the bound is
        {2000, 300, 9999, 2400},
    };
    for (const auto& c : cases) {
        const CPipelineTiming timing = Measured(c.perSecond, c.roundTripMs);
        SCOPED_TRACE(testing::Message() << c.perSecond << "/s, " << c.roundTripMs << " ms");
        EXPECT_NEAR(double(c.perSecond), double(timing.DatagramsPerSecond()), c.perSecond / 50.0);
        EXPECT_NEAR(double(c.window), double(timing.Window(c.bound)), c.window / 50.0 + 1);
        EXPECT_LE(timing.Window(c.bound), c.bound);
    }
    EXPECT_EQ(CPipelineTiming::kSmallestWindow, CPipelineTiming(25).Window(512)) << "unmeasured";
}

TEST(PipelineTiming, TheLatencyKeepsWithinThreeRoundTripsAnd100MsAndLeavesTwoAsks) {
    // A frame a second: its time is no longer taken off the latency whole.
    CPipelineTiming slow(1);
    slow.Measure(10);
    EXPECT_EQ(slow.LatencyMs() - slow.LatencyMs() / 2, slow.GiveUpMs());

    for (std::uint32_t roundTripMs : {0u, 1u, 20u, 100u, 300u, 600u}) {
        for (int samples : {1, 3, 40}) { // RTTVAR from half the round trip to nothing
            SCOPED_TRACE(testing::Message() << roundTripMs << " ms, " << samples << " samples");
            const CPipelineTiming timing = Measured(163, roundTripMs, samples);
            const std::uint32_t ask = timing.AskAgainMs();
            EXPECT_GE(ask, kResendFloorMs);
            EXPECT_LE(ask, kResendCeilingMs);
            EXPECT_GE(ask, roundTripMs);
            EXPECT_LE(timing.LatencyMs(), 3 * roundTripMs + 100);
            // A gap is given up with room for what follows it to reach the pins.
            const std::uint32_t latency = timing.LatencyMs();
            EXPECT_EQ(latency - std::min(40 + CPipelineTiming::kDeliveryMs, latency / 2),
                      timing.GiveUpMs());
            EXPECT_GE(timing.GiveUpMs(), timing.ReorderMs() + roundTripMs + 20)
                << "named once, answered in time";
            if (samples == 40) {
                // Named at once and again after ask: that answer is in by then.
                EXPECT_GE(timing.GiveUpMs(), ask + roundTripMs);
            }
        }
    }
}

} // namespace
