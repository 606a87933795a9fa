// Players in one session at once, each with a server of its own: each records
// exactly its own stream, and the rings' fixed names stay with the first
// player only while it runs.

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"
#include "tests/support/wait_until.h"

namespace e2e {
namespace {

// Each look at the ring runs a probe program under Wine.
constexpr unsigned kProbeEveryMs = 100;

void ExpectWholeClip(const std::string& clip, const RecorderRun& run) {
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectClipSamples(ReadClipPackets(clip), run);
}

TEST(TwoPlayers, EachRecordsItsOwnStreamAndTheFixedNamesPassOnWhenTheFirstEnds) {
    // Live, so that the runs overlap for seconds: the second outlasts the
    // first. A live stream does not end, so each run lasts its clip and 2 s.
    const std::string firstClip = ClipPath("grainy.avi"), secondClip = ClipPath("long.avi"),
                      thirdClip = ClipPath("plain.avi");
    CReferenceServer firstServer(firstClip, {}), secondServer(secondClip, {}),
        thirdServer(thirdClip, {});
    ASSERT_TRUE(firstServer.Listening() && secondServer.Listening() && thirdServer.Listening());
    const auto fixedRingInUse = [] { return RingAttachments(kFixedVideoRing) > 0; };

    CRecorder first("first"), second("second"), third("third");
    ASSERT_TRUE(first.Start({firstServer.Address(), "--null", "--seconds", "8"}));
    ASSERT_TRUE(WaitUntil(fixedRingInUse, 30000, kProbeEveryMs))
        << "the first player holds the fixed names";
    ASSERT_TRUE(second.Start({secondServer.Address(), "--null", "--seconds", "10"}));

    const RecorderRun firstRun = first.Finish();
    ASSERT_FALSE(second.Ended()) << "the second run ended before the first";
    EXPECT_EQ(-1, RingAttachments(kFixedVideoRing)) << "the second player uses names of its own";

    ASSERT_TRUE(third.Start({thirdServer.Address(), "--null", "--seconds", "6"}));
    EXPECT_TRUE(WaitUntil(fixedRingInUse, 30000, kProbeEveryMs))
        << "the third player takes the fixed names";
    const RecorderRun secondRun = second.Finish(), thirdRun = third.Finish();

    ExpectWholeClip(firstClip, firstRun);
    ExpectWholeClip(secondClip, secondRun);
    ExpectWholeClip(thirdClip, thirdRun);
    // Each recorder asks its own filter, whichever names its rings have.
    const struct {
        const RecorderRun& run;
        const CReferenceServer& server;
    } runs[] = {{firstRun, firstServer}, {secondRun, secondServer}, {thirdRun, thirdServer}};
    for (const auto& r : runs) {
        const std::string server =
            "server:   127.0.0.1:" + std::to_string(r.server.Port()) + ", 320 x 240 at 25 fps\n";
        EXPECT_NE(std::string::npos, r.run.out.find(server)) << r.run.out;
    }
}

} // namespace
} // namespace e2e
