// Injected faults: what the client sees, the fault log's lines, and the same
// faults again from the same seed.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/support/server_harness.h"

namespace server_test {
namespace {

// Ten video frames of two fragments, each followed by an audio block.
Media TwoStreams() {
    std::vector<MediaFrame> frames;
    // Each pass adds three datagrams, two of video and one of audio, so ten passes give seqs 1 to
    // 30, the total the tests below count on.
    for (int i = 0; i < 10; ++i) {
        frames.push_back(Video(i * 400000, 5000, i == 0, std::uint32_t(i)));
        frames.push_back(Audio(i * 400000, 65, std::uint32_t(100 + i)));
    }
    return MakeMedia(std::move(frames));
}

// What TwoStreams() sends under each seq, as a lost line names it.
std::string LostLine(std::uint32_t seq) {
    // Seq 8 gives place 7 % 3 = 1 and frame 7 / 3 = 2, the second fragment of video frame 2. Seq 9
    // gives place 2 and frame 2, the audio block that follows it.
    const std::uint32_t place = (seq - 1) % 3; // video 1/2, video 2/2, audio
    const std::uint32_t frame = (seq - 1) / 3;
    const std::string what = place == 2
                                 ? "stream=audio frame=" + std::to_string(frame) + " fragment=1/1"
                                 : "stream=video frame=" + std::to_string(frame) +
                                       " fragment=" + std::to_string(place + 1) + "/2";
    return "lost client=1 seq=" + std::to_string(seq) + " " + what;
}

// The line must hold "seq=", as the lost and duplicate lines do; stall and overlong lines have
// none. stoul stops at the first character that is no digit, so the rest of the line does not
// matter.
std::uint32_t SeqOf(const std::string& line) {
    return std::uint32_t(std::stoul(line.substr(line.find("seq=") + 4)));
}

// What one run leaves to check. The seqs keep their order of arrival and their repeats, so a test
// can look for gaps as well as copies.
struct FaultRun {
    std::vector<std::uint32_t> seqs; // as received
    std::vector<std::string> log;
    ServerStats stats;
};

// The options are a copy, so the log path set here does not reach the caller, who can use the same
// options for the next run.
FaultRun RunWithFaults(ServerOptions options, const std::string& logName) {
    options.faultLogPath = TemporaryPath(logName);
    CRunningServer server(TwoStreams(), options);
    CTestClient client(server.Port());
    FaultRun run;
    // The limit of 200 is above the 60 datagrams that 30 seqs make when each comes twice, so it
    // does not cut a run short.
    run.seqs = Seqs(client.Stream(client.RegisterAccepted(), 200));
    // The client stops at a silence too. This event tells a stream that ran out from one that
    // broke off at a fault.
    EXPECT_TRUE(server.WaitForEvent("reached the end", 1s)) << "a silence before the end";
    run.stats = server.Stop();
    // Read after Stop(), when the server adds no more lines.
    run.log = ReadLines(options.faultLogPath);
    return run;
}

// Streams with re-sends after each silence, as the receiver does, until the
// deadline; the datagrams with the time each came.
struct Arrival {
    std::uint32_t seq;
    // The length as received, by which a test can pick out an overlong datagram.
    std::size_t length;
    std::chrono::steady_clock::time_point at;
};

// The first echo is the token. The callback accepts each datagram and keepGoing looks at the clock
// alone, so neither ends the stream before the deadline; a silence of 100 ms leads to a re-send
// instead.
std::vector<Arrival> StreamWithResends(const CTestClient& client, std::uint32_t echo,
                                       std::chrono::milliseconds deadline) {
    std::vector<Arrival> arrivals;
    const auto end = std::chrono::steady_clock::now() + deadline;
    BareStream stream;
    stream.resendAfterMs = 100;
    stream.keepGoing = [&] { return std::chrono::steady_clock::now() < end; };
    stream.onDatagram = [&](const std::uint8_t* bytes, int length) {
        // The seq stands where a request has its echo. It is kept in the parameter, which is then
        // stored with the arrival.
        if (length >= kEchoSize)
            echo = ReadEcho(bytes);
        arrivals.push_back({echo, std::size_t(length), std::chrono::steady_clock::now()});
        return true;
    };
    client.Stream(echo, stream);
    return arrivals;
}

TEST(LoseTest, LostSeqsAreGapsNeverSilencesAndTheLogNamesTheirFragments) {
    ServerOptions options = TestOptions();
    options.faults.lose = 0.3;
    const FaultRun run = RunWithFaults(options, "faults.txt");

    // With an empty log the loop below would check nothing.
    ASSERT_FALSE(run.log.empty());
    std::set<std::uint32_t> seen(run.seqs.begin(), run.seqs.end());
    // Equal sizes mean that no seq came twice; together with the sorted order, a loss can show
    // only as a gap.
    EXPECT_EQ(run.seqs.size(), seen.size());
    EXPECT_TRUE(std::is_sorted(run.seqs.begin(), run.seqs.end()));
    for (const std::string& line : run.log) {
        const std::uint32_t seq = SeqOf(line);
        // The line is built anew from its seq, so its stream, frame and fragment are held against
        // what TwoStreams() put there.
        EXPECT_EQ(LostLine(seq), line);
        // insert fails for a seq that was received or that an earlier line already named.
        EXPECT_TRUE(seen.insert(seq).second) << "seq " << seq << " lost and received";
    }
    // Every seq either came or was logged lost: the client can tell from the log.
    EXPECT_EQ(30u, seen.size());
    // Seqs start at 1, so 30 different ones with 30 as the highest are 1 to 30 without a hole.
    EXPECT_EQ(30u, *seen.rbegin());
    EXPECT_EQ(run.log.size(), run.stats.lost);
}

TEST(DuplicateTest, LoggedSeqsComeTwiceTheRestOnce) {
    ServerOptions options = TestOptions();
    options.faults.duplicate = 0.3;
    const FaultRun run = RunWithFaults(options, "faults.txt");

    ASSERT_FALSE(run.log.empty());
    std::map<std::uint32_t, int> expected;
    for (std::uint32_t seq = 1; seq <= 30; ++seq)
        expected[seq] = 1;
    for (const std::string& line : run.log) {
        EXPECT_EQ("duplicate client=1 seq=" + std::to_string(SeqOf(line)), line);
        // A logged seq is expected once more: a line for seq 7 raises its count from 1 to 2.
        ++expected[SeqOf(line)];
    }
    std::map<std::uint32_t, int> copies;
    for (std::uint32_t seq : run.seqs)
        ++copies[seq];
    // Comparing whole maps also catches a seq that is missing or lies outside 1 to 30.
    EXPECT_EQ(expected, copies);
    EXPECT_EQ(run.log.size(), run.stats.duplicates);
}

TEST(SeedTest, SameSeedSameFaultsOtherSeedOtherFaults) {
    ServerOptions options = TestOptions();
    options.faults.lose = 0.2;
    options.faults.duplicate = 0.2;
    options.seed = 42;
    const FaultRun first = RunWithFaults(options, "first.txt");
    const FaultRun second = RunWithFaults(options, "second.txt");
    // Nothing but the seed changes, so a different log can come only from it.
    options.seed = 43;
    const FaultRun other = RunWithFaults(options, "other.txt");

    // Two empty logs would be equal as well and prove nothing.
    ASSERT_FALSE(first.log.empty());
    EXPECT_EQ(first.log, second.log);
    EXPECT_EQ(first.seqs, second.seqs);
    EXPECT_NE(first.log, other.log);
}

TEST(StallTest, StopsAnsweringForItsTimeAfterEveryNDatagrams) {
    ServerOptions options = TestOptions();
    options.faults.stallEvery = 3;
    options.faults.stallForMs = 300;
    options.faultLogPath = TemporaryPath("faults.txt");
    CRunningServer server(TwoStreams(), options);
    CTestClient client(server.Port());

    // Seven arrivals take two stalls, 600 ms at the least, which leaves room within 1500 ms.
    const auto arrivals = StreamWithResends(client, client.RegisterAccepted(), 1500ms);

    ASSERT_GE(arrivals.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(std::uint32_t(i + 1), arrivals[i].seq);
    // Index 2 is the third datagram, the last before the first stall; index 5 is the last before
    // the second. Only a lower bound is checked, since the client learns that a stall is over by
    // its next re-send.
    EXPECT_GE(arrivals[3].at - arrivals[2].at, 300ms);
    EXPECT_GE(arrivals[6].at - arrivals[5].at, 300ms);
    server.Stop();
    const auto log = ReadLines(options.faultLogPath);
    // The stream goes on after the seventh datagram and may stall again, so more lines than two
    // are allowed.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("stall client=1 after=3 for_ms=300", log[0]);
    EXPECT_EQ("stall client=1 after=6 for_ms=300", log[1]);
}

TEST(StallTest, WithoutATimeStopsForGood) {
    ServerOptions options = TestOptions();
    // stallForMs keeps its default, which the log line below shows as 0.
    options.faults.stallEvery = 2;
    options.faultLogPath = TemporaryPath("faults.txt");
    CRunningServer server(TwoStreams(), options);
    CTestClient client(server.Port());

    const auto arrivals = StreamWithResends(client, client.RegisterAccepted(), 800ms);

    // The client re-sends about every 100 ms until the deadline, and none of these requests may
    // bring a third datagram.
    EXPECT_EQ(2u, arrivals.size());
    server.Stop();
    // One line in all: the unanswered re-sends log no further stalls.
    EXPECT_EQ(std::vector<std::string>{"stall client=1 after=2 for_ms=0"},
              ReadLines(options.faultLogPath));
}

TEST(OverlongTest, OneDatagramLongerThanTheClientTakesThenServingGoesOn) {
    ServerOptions options = TestOptions();
    options.faults.overlongAfter = 2;
    options.faultLogPath = TemporaryPath("faults.txt");
    CRunningServer server(TwoStreams(), options);
    CTestClient client(server.Port());

    const auto arrivals = StreamWithResends(client, client.RegisterAccepted(), 600ms);

    std::vector<std::uint32_t> seqs;
    int overlong = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        // Datagrams that fit the client's buffer are kept for the check of the stream; a longer
        // one must be the injected fault.
        if (arrivals[i].length <= std::size_t(kReceiveBufferSize)) {
            seqs.push_back(arrivals[i].seq);
            continue;
        }
        ++overlong;
        EXPECT_EQ(5000u, arrivals[i].length);
        EXPECT_EQ(2u, i);               // right after the second datagram
        EXPECT_EQ(3u, arrivals[i].seq); // under the seq that comes next
    }
    EXPECT_EQ(1, overlong);
    std::vector<std::uint32_t> all(30);
    for (std::uint32_t i = 0; i < 30; ++i)
        all[i] = i + 1;
    // The overlong datagram carries seq 3 without using it up. The real seq 3 still follows, so
    // the datagrams of normal length run from 1 to 30 unbroken.
    EXPECT_EQ(all, seqs);
    server.Stop();
    EXPECT_EQ(std::vector<std::string>{"overlong client=1 after=2"},
              ReadLines(options.faultLogPath));
}

TEST(RegistrationFaultsTest, RefuseAllAnswersStatusTwoIgnoreRegisterNothing) {
    ServerOptions refusing = TestOptions();
    refusing.refuseAll = true;
    ServerOptions ignoring = TestOptions();
    ignoring.ignoreRegister = true;
    CRunningServer refuser(TwoStreams(), refusing), ignorer(TwoStreams(), ignoring);
    CTestClient refused(refuser.Port()), ignored(ignorer.Port());

    const std::optional<Bytes> refusal = refused.Register();
    // Here silence is the expected result, so the wait is kept to 300 ms.
    const std::optional<Bytes> silence = ignored.Register(300ms);

    ASSERT_TRUE(refusal);
    EXPECT_EQ(std::size_t(kRegisterReplySize), refusal->size());
    EXPECT_EQ(REPLY_REFUSED, (*refusal)[5]);
    EXPECT_FALSE(silence);
    // A data request after the unanswered registration brings nothing either.
    ignored.SendRequest(0, REQ_DATA);
    EXPECT_FALSE(ignored.Receive(200ms));
}

} // namespace
} // namespace server_test
