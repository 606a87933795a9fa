// The pipelined offer and exchange of docs/protocol.md against a real server
// on 127.0.0.1: a client of the one-datagram exchange gets what it always
// got, a --stop-and-wait server offers nothing, and a client that reports
// its window gets the stream up to the window, the seqs it names first.

#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/support/server_harness.h"

namespace server_test {
namespace {

// These tests register with a server, send it window reports and compare the seqs that come back
// before a silence. Report() builds the bytes of one report: the token, the window, the seq up to
// which all is acknowledged, and the seqs named as missing, which must fit the report's array. The
// server may send up to the acknowledged seq plus the window, and it sends named seqs again first.
// Its answer depends on the reports before, so the order of sends and drains within a test
// matters.
Bytes Report(std::uint32_t token, std::uint16_t window, std::uint32_t cumulative,
             std::initializer_list<std::uint32_t> missing = {}) {
    WindowReport report{token, window, cumulative, std::uint8_t(missing.size()), {}};
    std::copy(missing.begin(), missing.end(), report.missing);
    // The buffer starts at the largest size and is cut to what was written, so the datagram is as
    // long as its list requires.
    Bytes bytes(kReportLargestSize);
    bytes.resize(std::size_t(WriteWindowReport(bytes.data(), report)));
    return bytes;
}

// Twelve one-fragment frames and a three-fragment one: seqs 1 to 15.
Media TwelveFramesAndALargeOne() {
    std::vector<MediaFrame> frames;
    for (std::uint32_t i = 0; i < 12; ++i)
        frames.push_back(Video(std::int64_t(i) * 400000, 100 + i, i == 0, i));
    // Two full payloads and five bytes more take three fragments, seqs 13 to 15.
    frames.push_back(Video(12 * 400000, 2 * kMaxPayloadSize + 5, false, 12));
    return MakeMedia(std::move(frames));
}

ServerOptions StopAndWait() {
    ServerOptions options = TestOptions();
    options.stopAndWait = true;
    return options;
}

// Everything that comes until a silence of 300 ms, whole.
std::vector<Bytes> Drain(const CTestClient& client) {
    std::vector<Bytes> datagrams;
    // Each datagram starts a new wait of 300 ms. One that came later than that would be counted in
    // the next drain.
    while (const std::optional<Bytes> datagram = client.Receive(300ms))
        datagrams.push_back(*datagram);
    return datagrams;
}

// Each datagram must be long enough to hold a seq at its start.
std::vector<std::uint32_t> SeqsOf(const std::vector<Bytes>& datagrams) {
    std::vector<std::uint32_t> seqs;
    for (const Bytes& d : datagrams)
        seqs.push_back(ReadEcho(d.data()));
    return seqs;
}

using Seqs = std::vector<std::uint32_t>;

TEST(PipelineOffer, ComesAfterByteTenOnlyFromAServerThatPipelines) {
    CRunningServer offering(TwelveFramesAndALargeOne(), TestOptions());
    CRunningServer stopAndWait(TwelveFramesAndALargeOne(), StopAndWait());
    // The client is a temporary that ends with this statement; only its reply is needed.
    const std::optional<Bytes> offer = CTestClient(offering.Port()).Register();
    const std::optional<Bytes> plain = CTestClient(stopAndWait.Port()).Register();
    ASSERT_TRUE(offer && plain);

    ASSERT_EQ(std::size_t(kOfferingReplySize), offer->size());
    const std::optional<PipelineOffer> fields =
        ReadPipelineOffer(offer->data(), kOfferingReplySize);
    ASSERT_TRUE(fields);
    EXPECT_EQ(kPipelineVersion, fields->version);
    EXPECT_EQ(512, fields->maxWindow);
    // The bytes a client of the exchange reads are today's.
    ASSERT_EQ(std::size_t(kRegisterReplySize), plain->size());
    // These bytes include the token, so both servers must give their first client the same one.
    EXPECT_EQ(*plain, Bytes(offer->begin(), offer->begin() + kRegisterReplySize));
}

TEST(PipelineOffer, LeavesEveryByteOfTheExchangeAsItWasForAClientThatIgnoresIt) {
    CRunningServer offering(TwelveFramesAndALargeOne(), TestOptions());
    CRunningServer stopAndWait(TwelveFramesAndALargeOne(), StopAndWait());
    CTestClient offered(offering.Port());
    CTestClient plain(stopAndWait.Port());

    const std::vector<DataDatagram> got = offered.Stream(offered.RegisterAccepted(), 100);
    // This server sends no offer, so RegisterAccepted is told to expect the shorter reply.
    const std::vector<DataDatagram> expected =
        plain.Stream(plain.RegisterAccepted(kRegisterReplySize), 100);

    // Twelve single datagrams and three fragments.
    ASSERT_EQ(15u, expected.size());
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].length, got[i].length);
        EXPECT_EQ(expected[i].header.seq, got[i].header.seq);
        EXPECT_EQ(expected[i].header.frameId, got[i].header.frameId);
        EXPECT_EQ(expected[i].header.startTime, got[i].header.startTime);
        EXPECT_EQ(expected[i].header.fragIndex, got[i].header.fragIndex);
        EXPECT_EQ(expected[i].payload, got[i].payload);
    }
    // An offer alone does not make a client pipelined; this one sent only data requests.
    EXPECT_EQ(0u, offering.Stop().pipelinedClients);
}

TEST(PipelinedExchange, SendsUpToTheWindowAndTheNamedSeqsFirst) {
    CRunningServer server(TwelveFramesAndALargeOne(), TestOptions());
    CTestClient client(server.Port());
    const std::uint32_t token = client.RegisterAccepted();

    // Nothing is acknowledged yet, so a window of 4 lets seqs 1 to 4 go.
    client.Send(Report(token, 4, 0));
    const std::vector<Bytes> first = Drain(client);
    EXPECT_EQ(Seqs({1, 2, 3, 4}), SeqsOf(first)) << "never beyond the window";

    // The limit moves to 2 + 4 = 6. Seq 3 is named and goes first, then the new seqs 5 and 6. Seq
    // 4 is neither named nor acknowledged, so it is not repeated.
    client.Send(Report(token, 4, 2, {3}));
    EXPECT_EQ(Seqs({3, 5, 6}), SeqsOf(Drain(client)));
    // Named again: the same bytes as its first sending.
    client.Send(Report(token, 4, 2, {3}));
    const std::vector<Bytes> again = Drain(client);
    ASSERT_EQ(Seqs({3}), SeqsOf(again)) << "the window is full: only the named seq";
    // first[2] is seq 3 as it was sent the first time.
    EXPECT_EQ(first[2], again[0]);

    // The window would reach to 26, but the stream ends at 15.
    client.Send(Report(token, 20, 6));
    EXPECT_EQ(Seqs({7, 8, 9, 10, 11, 12, 13, 14, 15}), SeqsOf(Drain(client)));

    // A late report moves nothing back; a seq it names that a newer one
    // acknowledged is not sent again.
    client.Send(Report(token, 20, 4, {6}));
    // This acknowledges the whole stream, so nothing is left to send.
    client.Send(Report(token, 20, 15));
    EXPECT_EQ(Seqs{}, SeqsOf(Drain(client)));

    const ServerStats stats = server.Stop();
    EXPECT_EQ(1u, stats.pipelinedClients);
    // Seq 3 was sent again twice; the late naming of seq 6 adds nothing. That late report does not
    // count as ignored either, as the last check shows.
    EXPECT_EQ(2u, stats.resent);
    EXPECT_EQ(0u, stats.ignoredReports);
}

TEST(PipelinedExchange, PacesTheStreamLiveWithinTheWindow) {
    ServerOptions options = TestOptions();
    options.fast = false;
    // The second frame is due a minute after the first.
    CRunningServer server(MakeMedia({Video(0, 10, true, 1), Video(600000000, 10, false, 2)}),
                          options);
    CTestClient client(server.Port());
    const std::uint32_t token = client.RegisterAccepted();

    // A window of 100 has room for both frames, so only the due time can hold the second one back.
    client.Send(Report(token, 100, 0));

    EXPECT_EQ(Seqs({1}), SeqsOf(Drain(client)));
}

TEST(PipelinedExchange, SendsADatagramLostOnItsFirstSendingWhenItIsNamed) {
    ServerOptions options = TestOptions();
    // A rate of 1 loses each datagram on its first sending.
    options.faults.lose = 1;
    CRunningServer server(TwelveFramesAndALargeOne(), options);
    CTestClient client(server.Port());
    const std::uint32_t token = client.RegisterAccepted();

    client.Send(Report(token, 3, 0));
    EXPECT_EQ(Seqs{}, SeqsOf(Drain(client)));
    // Seqs 1 to 3 count as sent although none arrived, so they can be named as missing.
    client.Send(Report(token, 3, 0, {1, 2, 3}));
    EXPECT_EQ(Seqs({1, 2, 3}), SeqsOf(Drain(client)));
    // The count stays at the three first sendings: the repeats were not lost in turn.
    EXPECT_EQ(3u, server.Stop().lost);
}

struct IgnoredCase {
    const char* name;
    bool dataRequestFirst; // the client chose the exchange
    bool stopAndWait;
    // 0 leaves the token as it is; 1 flips its lowest bit and so makes it wrong.
    std::uint32_t tokenXor;
    std::uint32_t cumulative;
    std::initializer_list<std::uint32_t> missing;
};

class IgnoredReports : public ::testing::TestWithParam<IgnoredCase> {};

// After one report that opened a window of 2 (seqs 1 and 2 sent).
TEST_P(IgnoredReports, SendNothing) {
    const IgnoredCase& c = GetParam();
    ServerOptions options = c.stopAndWait ? StopAndWait() : TestOptions();
    CRunningServer server(TwelveFramesAndALargeOne(), options);
    CTestClient client(server.Port());
    // The expected size of the reply depends on whether the server makes an offer.
    const std::uint32_t token =
        client.RegisterAccepted(c.stopAndWait ? kRegisterReplySize : kOfferingReplySize);
    // A data request settles the client on the one-datagram exchange. Otherwise a report opens a
    // window of 2, except on a stop-and-wait server, where the report under test is the first
    // thing sent after registering.
    if (c.dataRequestFirst) {
        client.SendRequest(token, REQ_DATA);
        ASSERT_TRUE(client.ReceiveData(2s));
    } else if (!c.stopAndWait) {
        client.Send(Report(token, 2, 0));
        ASSERT_EQ(Seqs({1, 2}), SeqsOf(Drain(client)));
    }

    // The window of 10 would release new seqs if the report were taken. In the WrongToken row that
    // would be seqs 3 to 12, so silence shows that the report was dropped.
    client.Send(Report(token ^ c.tokenXor, 10, c.cumulative, c.missing));

    EXPECT_EQ(Seqs{}, SeqsOf(Drain(client)));
    const ServerStats stats = server.Stop();
    // A stop-and-wait server does not know reports and counts this one as a request of wrong
    // length; the other servers count it as an ignored report.
    EXPECT_EQ(c.stopAndWait ? 0u : 1u, stats.ignoredReports);
    EXPECT_EQ(c.stopAndWait ? 1u : 0u, stats.wrongLength);
}

// Only seqs 1 and 2 were sent, so an acknowledged point of 3 and a missing seq 3 both lie too far
// ahead. MissingBeyondWhatWasSent also names seq 1, which could be sent again by itself; the
// silence expected there means that one bad seq voids the whole report.
INSTANTIATE_TEST_SUITE_P(
    Table, IgnoredReports,
    ::testing::Values(IgnoredCase{"WrongToken", false, false, 1, 2, {}},
                      IgnoredCase{"PointBeyondWhatWasSent", false, false, 0, 3, {}},
                      IgnoredCase{"MissingBeyondWhatWasSent", false, false, 0, 0, {1, 3}},
                      IgnoredCase{"FromAClientOfTheExchange", true, false, 0, 0, {}},
                      IgnoredCase{"ToAStopAndWaitServer", false, true, 0, 0, {}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace server_test
