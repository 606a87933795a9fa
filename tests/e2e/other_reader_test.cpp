// Another process that reads the video ring by the ring's rules while the
// filter streams into it: every record it takes is whole and later than the
// one before, its waits for the put semaphore stay short, and its resets of
// the ring (which drop what the pin has taken too) leave the filter streaming.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/e2e/e2e_support.h"
#include "tests/support/wait_until.h"

namespace e2e {
namespace {

// The receiver holds the put semaphore only to copy what it gathered, at
// most 256 KiB: well under a millisecond. The bound leaves room for a
// loaded machine that stops the holder for a while; measured, it stays far
// below (the figure is printed).
constexpr long kLongestPutWaitUs = 100000;

TEST(AnotherReader, TakesWholeRecordsInOrderWaitsBrieflyForPutsAndResetsWhileTheFilterStreams) {
    CReferenceServer server(ClipPath("plain.avi"), {"--fast", "--loop"});
    ASSERT_TRUE(server.Listening());
    CRecorder recorder;
    ASSERT_TRUE(recorder.Start({server.Address(), "--null", "--seconds", "14"}));
    ASSERT_TRUE(WaitUntil([] { return RingAttachments(kFixedVideoRing) > 0; }, 30000, 100));

    int exitCode = -1;
    const std::string said = ReadRingAsAnotherProcess(kFixedVideoRing, 6, 3, &exitCode);
    std::printf("ring_reader: %s", said.c_str());
    EXPECT_EQ(0, exitCode) << said;
    long records = -1, resets = -1, waits = -1, longest = -1;
    ASSERT_EQ(4, std::sscanf(said.c_str(),
                             "records %ld resets %ld put-waits %ld longest-put-wait-us %ld",
                             &records, &resets, &waits, &longest))
        << said;
    EXPECT_GT(records, 0);
    EXPECT_EQ(3, resets);
    EXPECT_GT(waits, 100);
    EXPECT_LE(longest, kLongestPutWaitUs);

    // Streamed on as a live stream does for the whole run, in order.
    const RecorderRun run = recorder.Finish();
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<Sample> video = OfStream(run.samples, Stream::Video);
    ASSERT_FALSE(video.empty());
    for (std::size_t i = 1; i < video.size(); ++i)
        ASSERT_LT(video[i - 1].start, video[i].start) << "sample " << i;
}

} // namespace
} // namespace e2e
