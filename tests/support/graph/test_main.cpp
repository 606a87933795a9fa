// main() of the pin and filter test programs: a copy started to do the
// other process's part does it and ends; every other run runs the tests.

#include <gtest/gtest.h>

#include "tests/support/graph/other_process.h"

int main(int argc, char** argv) {
    if (net_testing::IsOtherProcess(argc, argv))
        return net_testing::RunOtherProcess(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
