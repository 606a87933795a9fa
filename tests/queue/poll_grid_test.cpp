#include "queue/poll_grid.h"

#include <gtest/gtest.h>

namespace {

// A waiting pin sleeps to kLookLagMs past the next grid point, never 0 ms
// (that would spin), never a whole period past its look.
TEST(PollGrid, APinSleepsUntilItsNextLook) {
    struct Case {
        std::uint32_t nowMs, sleepMs;
    };
    const Case cases[] = {
        {1230, 2},        // a grid point: the look 2 ms after it
        {1231, 1},        //
        {1232, 10},       // at a look: the next one, a period on
        {1233, 9},        //
        {1239, 3},        //
        {0xFFFFFFFFu, 7}, // 5 past a point: the look 7 ms on, past the wrap
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sleepMs, poll_grid::MsUntilLook(c.nowMs)) << "at " << c.nowMs;
}

} // namespace
