// Clients on their own: registration, refusal, restart and idle forgetting,
// the echo rule that keeps one datagram per request, and bad requests.

#include <gtest/gtest.h>

#include <map>

#include "tests/support/server_harness.h"

namespace server_test {
namespace {

// Each test starts a server on a small list of frames, registers one or more clients and checks
// the answers, the event lines or the counters that Stop() returns. Registration gives a token,
// which is the echo of the first data request; from then on the client echoes the seq it received
// last. A test that takes a stream in parts therefore has to carry the last seq over. FourFrames
// makes five datagrams, because its 5000-byte video frame takes two.
Media FourFrames() {
    return MakeMedia({Video(0, 10, true, 1), Audio(0, 65, 2), Video(400000, 5000, false, 3),
                      Audio(200000, 65, 4)});
}

ServerOptions WithMaxClients(std::uint32_t n) {
    ServerOptions options = TestOptions();
    options.maxClients = n;
    return options;
}

// On either family: clients are told apart by address and port.
class ClientsOfFamily : public ::testing::TestWithParam<int> {};

TEST_P(ClientsOfFamily, EachHasItsOwnTokenAndSequence) {
    const int family = GetParam();
    CRunningServer server(FourFrames(), TestOptions(family));
    CTestClient first(server.Port(), family), second(server.Port(), family);
    const std::uint32_t firstToken = first.RegisterAccepted();
    const std::uint32_t secondToken = second.RegisterAccepted();

    // The second client's whole stream runs between the two parts of the first's. With one
    // position shared by both, the first would not go on at seq 3.
    const auto firstPart = first.Stream(firstToken, 2);
    const auto secondAll = second.Stream(secondToken, 10);
    const auto firstRest = first.Stream(firstPart.back().header.seq, 10);

    EXPECT_NE(firstToken, secondToken);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4, 5}), Seqs(secondAll));
    EXPECT_EQ((std::vector<std::uint32_t>{3, 4, 5}), Seqs(firstRest));
    const std::string from = family == AF_INET6 ? " from [::1]:" : " from 127.0.0.1:";
    // Both events are waited for before the list is read, so the count below cannot run ahead of
    // the server.
    EXPECT_TRUE(server.WaitForEvent("registered client=1", 1s));
    EXPECT_TRUE(server.WaitForEvent("registered client=2", 1s));
    int registered = 0;
    for (const std::string& event : server.Events()) {
        // rfind with position 0 matches at the start of the line alone, so this keeps lines that
        // begin with the word.
        if (event.rfind("registered ", 0) != 0)
            continue;
        ++registered;
        EXPECT_NE(std::string::npos, event.find(from)) << event;
    }
    EXPECT_EQ(2, registered);
}

INSTANTIATE_TEST_SUITE_P(Families, ClientsOfFamily, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& test) { return test.param == AF_INET6 ? "IPv6" : "IPv4"; });

TEST(ClientsTest, BeyondMaxClientsIsRefusedWithStatusTwo) {
    CRunningServer server(FourFrames(), WithMaxClients(2));
    CTestClient first(server.Port()), second(server.Port()), third(server.Port());
    const std::uint32_t token = first.RegisterAccepted();
    second.RegisterAccepted();

    const std::optional<Bytes> refusal = third.Register();

    ASSERT_TRUE(refusal);
    ASSERT_EQ(std::size_t(kRegisterReplySize), refusal->size());
    // The status is the byte at offset 5; the reply begins with the four bytes of the token.
    EXPECT_EQ(REPLY_REFUSED, (*refusal)[5]);
    third.SendRequest(0, REQ_DATA);
    EXPECT_FALSE(third.Receive(200ms)); // not a client
    // The refusal and the stray request must leave the first client's stream whole.
    EXPECT_EQ(5u, first.Stream(token, 10).size());
    EXPECT_EQ(1u, server.Stop().refused);
}

TEST(ClientsTest, RegisteringAgainRestartsTheClientEvenWhenFull) {
    CRunningServer server(FourFrames(), WithMaxClients(1));
    CTestClient client(server.Port());
    const auto before = client.Stream(client.RegisterAccepted(), 3);
    ASSERT_EQ(3u, before.size());

    // The same socket registers again, so it replaces its own entry and needs no second place. The
    // seqs begin again at 1 instead of going on at 4.
    const auto after = client.Stream(client.RegisterAccepted(), 10);

    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4, 5}), Seqs(after));
    EXPECT_TRUE(server.WaitForEvent("restarted client=1 as client=2", 1s));
}

TEST(ClientsTest, IdleClientIsForgottenNotBeforeItsTimeout) {
    ServerOptions options = TestOptions();
    options.idleTimeoutSeconds = 0.3;
    CRunningServer server(FourFrames(), options);
    CTestClient client(server.Port());
    // Read before registering, so the measured span includes the server's whole wait, and the
    // lower bound of 300 ms holds on a slow machine too.
    const auto registered = std::chrono::steady_clock::now();
    const std::uint32_t token = client.RegisterAccepted();

    ASSERT_TRUE(server.WaitForEvent("forgot client=1", 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - registered, 300ms);
    // The token was good until the client was forgotten; now the request counts as one from an
    // unregistered sender.
    client.SendRequest(token, REQ_DATA);
    EXPECT_FALSE(client.Receive(200ms));
    EXPECT_EQ(1u, server.Stop().notRegistered);
}

TEST(EchoRuleTest, ResentRequestAfterALostAnswerGetsTheSameDatagram) {
    CRunningServer server(FourFrames(), TestOptions());
    CTestClient client(server.Port());
    // The token fetches seq 1, so the next echo is 1.
    client.SendRequest(client.RegisterAccepted(), REQ_DATA);
    ASSERT_TRUE(client.ReceiveData(1s));

    // Echo 1 asks for seq 2. The same echo again says that 2 did not come, so the server must
    // repeat it; echo 2 then fetches seq 3.
    client.SendRequest(1, REQ_DATA);
    const std::optional<Bytes> answer = client.Receive(1s); // taken as lost
    client.SendRequest(1, REQ_DATA);
    const std::optional<Bytes> again = client.Receive(1s);
    client.SendRequest(2, REQ_DATA);
    const std::optional<DataDatagram> next = client.ReceiveData(1s);

    ASSERT_TRUE(answer && again && next);
    EXPECT_EQ(2u, ReadU32(answer->data()));
    // Whole datagrams are compared, header and payload.
    EXPECT_EQ(*answer, *again);
    EXPECT_EQ(3u, next->header.seq);
}

TEST(EchoRuleTest, ResentRequestWhileTheAnswerIsHeldGetsOneAnswer) {
    ServerOptions options = TestOptions();
    // Times count 100 ns units, so the frame at 3000000 is due at 300 ms, and both requests are
    // sent while its answer is held.
    options.fast = false;
    CRunningServer server(MakeMedia({Video(3000000, 10, true)}), options);
    CTestClient client(server.Port());
    const std::uint32_t token = client.RegisterAccepted();

    client.SendRequest(token, REQ_DATA);
    client.SendRequest(token, REQ_DATA);

    const std::optional<DataDatagram> answer = client.ReceiveData(3s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(1u, answer->header.seq);
    // An answer to the second request would show up in this wait.
    EXPECT_FALSE(client.Receive(400ms));
}

TEST(EchoRuleTest, AfterDuplicatesEachRequestGetsOneNewDatagram) {
    ServerOptions options = TestOptions();
    options.faults.duplicate = 1; // every datagram twice
    std::vector<MediaFrame> frames;
    for (int i = 0; i < 20; ++i)
        frames.push_back(Video(i * 400000, 10, i == 0, std::uint32_t(i)));
    CRunningServer server(MakeMedia(std::move(frames)), options);
    CTestClient client(server.Port());

    // The limit of 100 lies above the 40 copies expected, so the stream ends because the media
    // does.
    const auto received = client.Stream(client.RegisterAccepted(), 100);

    // Each copy is echoed; a resend for the copy's echo would show a third.
    std::map<std::uint32_t, int> copies;
    for (const DataDatagram& d : received)
        ++copies[d.header.seq];
    ASSERT_EQ(20u, copies.size());
    for (const auto& [seq, count] : copies)
        EXPECT_EQ(2, count) << "seq " << seq;
    // Both copies count: 20 seqs sent twice make 40.
    EXPECT_EQ(40u, server.Stop().dataDatagrams);
}

TEST(BadRequestsTest, AreCountedByKindAndServingGoesOn) {
    CRunningServer server(FourFrames(), TestOptions());
    CTestClient client(server.Port()), stranger(server.Port());
    const std::uint32_t token = client.RegisterAccepted();

    // A data request has five bytes, four of echo and one of code; the first four sends below
    // break that length.
    client.Send({1, 2, 3, REQ_DATA});       // short
    client.Send({1, 2, 3, 4, REQ_DATA, 0}); // long
    client.Send(Bytes(3000, REQ_DATA));     // much longer
    client.Send({});                        // empty
    // The length is right here, so the request gets as far as the check of its code.
    client.Send({0, 0, 0, 0, 99});          // unknown code
    stranger.SendRequest(0, REQ_DATA);      // not registered
    EXPECT_FALSE(stranger.Receive(100ms));

    EXPECT_EQ(5u, client.Stream(token, 10).size());
    const ServerStats stats = server.Stop();
    EXPECT_EQ(4u, stats.wrongLength);
    EXPECT_EQ(1u, stats.unknownCode);
    EXPECT_EQ(1u, stats.notRegistered);
}

} // namespace
} // namespace server_test
