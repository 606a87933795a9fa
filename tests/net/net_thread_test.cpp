// The receiver thread of a real filter against a streaming server of the
// test's own on 127.0.0.1. The filter's pins show what arrived: the video
// pin's media type, and the frame records in the named rings.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "filter/net_source.h"
#include "net/lookup/name_lookup.h"
#include "net/net_thread.h"

#include <gtest/gtest.h>
#include <dshow.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "tests/support/datagrams.h"
#include "tests/support/test_server.h"
#include "framework/com_ptr.h"
#include "tests/support/byte_checks.h"
#include "tests/support/com_checks.h"
#include "tests/support/language_case.h"
#include "tests/support/test_support.h"
#include "tests/support/user_setting.h"
#include "tests/support/wait_until.h"

namespace {

using namespace test_datagrams;

// A filter, made the way the class factory makes it, with its receiver.
class CFilter {
  public:
    // An object of the DirectShow base classes is created with a reference count of zero, so the
    // wrapper takes the first reference itself. The release in Destroy is then the one that
    // deletes the filter, unless a test has taken further references.
    CFilter() {
        HRESULT hr = S_OK;
        m_pFilter = static_cast<CNetSource*>(CNetSource::CreateInstance(nullptr, &hr));
        EXPECT_HR(S_OK, hr);
        m_pFilter->NonDelegatingAddRef();
    }
    ~CFilter() { Destroy(); }
    // Tests call this early to watch the receiver end; clearing the pointer makes the later call
    // from the destructor do nothing.
    void Destroy() {
        if (m_pFilter)
            m_pFilter->NonDelegatingRelease();
        m_pFilter = nullptr;
    }
    CNetSource* operator->() const { return m_pFilter; }
    HRESULT Load(std::uint16_t port, const char* host = "127.0.0.1") {
        std::wstring name = L"LUX5://" + std::wstring(host, host + std::strlen(host)) + L":" +
                            std::to_wstring(port);
        return m_pFilter->Load(name.c_str(), nullptr);
    }

  private:
    CNetSource* m_pFilter = nullptr;
};

// Ten seconds cover the longest wait the tests expect of a receiver by itself, about five seconds
// for an address.
bool ReceiverEnded() {
    return WaitUntil([] { return !NetThreadRunning(); }, 10000);
}

class ReceiverTest : public ::testing::Test {
  protected:
    // A process has one receiver at a time, so one left from an earlier test would keep this
    // test's filter from getting its own. A failed assertion here skips the test body.
    void SetUp() override { ASSERT_TRUE(ReceiverEnded()) << "an earlier receiver still runs"; }

    // Being a fixture member, the sink outlives the filter local to a test body, so what the
    // receiver writes while it is being destroyed can still be recorded.
    testing_support::CRecordingSink m_sink;
};

// What the video pin now offers: its picture size and frame period.
struct VideoFormat {
    LONG width, height;
    // In units of 100 ns: 25 frames per second give 10000000 / 25 = 400000.
    REFERENCE_TIME frameDuration;
};

// Asks the pin for its first media type. The numbers are copied into the result because info
// points into the format block, which type frees when the function returns.
VideoFormat OfferedVideoFormat(CNetSource* pFilter) {
    CMediaType type;
    EXPECT_HR(S_OK, static_cast<CBasePin*>(pFilter->VideoStream())->GetMediaType(0, &type));
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
    return {info->bmiHeader.biWidth, info->bmiHeader.biHeight, info->AvgTimePerFrame};
}

// A request as expected on the wire: the four echo bytes, then the code, which is 10 for the
// registration and 30 for a data request. Asking on after sequence number 1 gives the bytes 1, 0,
// 0, 0, 30.
Bytes Request(std::initializer_list<std::uint8_t> echo, std::uint8_t code) {
    Bytes bytes(echo);
    bytes.push_back(code);
    return bytes;
}

// Answers the registration with reply, then data request n with datagrams[n - 1]
// while there are any, then stays silent.
CTestServer::Script Serve(Bytes reply, std::vector<Bytes> datagrams = {}) {
    // Both values are captured by copy, since the server calls the script after Serve has
    // returned.
    return [reply, datagrams](const Bytes&, int n) -> std::vector<Bytes> {
        if (n == 0)
            return {reply};
        if (std::size_t(n) <= datagrams.size())
            return {datagrams[std::size_t(n - 1)]};
        return {};
    };
}

// Matches a whole line including its newline, not a part of one.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A second view of a pin's ring, as another process would open it.
struct RingRecord {
    // Stays 0 for audio, whose records have no key item.
    std::uint32_t key = 0;
    std::int64_t start = 0, stop = 0;
    Bytes data;
};

// The receiver gathers frames a few milliseconds before they go into the
// ring: waits, bounded, until the ring holds that many entries.
bool WaitForEntries(const char* name, std::int32_t entries) {
    CSharedRing ring;
    EXPECT_EQ(0, ring.Open(name));
    return WaitUntil([&] { return ring.Count() >= entries; }, 5000);
}

// Takes the records out, which also makes room for a waiting writer. A video record is four items
// (key, start, stop, data) and an audio record three. The loop goes on only while enough items for
// a whole record are there: with 6 items in the video ring it takes one record and leaves 2.
std::vector<RingRecord> TakeRecords(const char* name, bool video) {
    CSharedRing ring;
    EXPECT_EQ(0, ring.Open(name));
    std::vector<RingRecord> records;
    Bytes data(65536);
    while (ring.Count() >= (video ? 4 : 3)) {
        RingRecord record;
        if (video)
            ring.Get(&record.key, 4);
        ring.Get(&record.start, 8);
        ring.Get(&record.stop, 8);
        std::int32_t n = ring.Get(data.data(), std::uint32_t(data.size()));
        // A result of zero or below becomes an empty record instead of a negative range.
        record.data.assign(data.begin(), data.begin() + (n > 0 ? n : 0));
        records.push_back(record);
    }
    return records;
}

TEST_F(ReceiverTest, AcceptedRunFillsTheRingsAndEchoesEverySeq) {
    const std::vector<Datagram> sent = {A(1, 1, 1, 1), V(2, 7, 1, 3, 0, 4068),
                                        V(3, 7, 2, 3, 0, 4068), V(4, 7, 3, 3, 1, 100),
                                        A(5, 2, 1, 1, 65)};
    std::vector<Bytes> datagrams;
    for (const Datagram& d : sent)
        datagrams.push_back(Encode(d));
    CTestServer server(Serve(RegisterReplyBytes(0, 352, 288, 25), datagrams));
    ASSERT_TRUE(server.Listening());
    CFilter filter;
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    ASSERT_TRUE(server.WaitForRequests(7, 5000));

    const auto requests = server.Requests();
    EXPECT_EQ(Request({0, 0, 0, 0}, 10), requests[0].bytes);
    EXPECT_EQ(Request({0xAA, 0xBB, 0xCC, 0xDD}, 30), requests[1].bytes);
    for (std::uint8_t seq = 1; seq <= 5; ++seq)
        EXPECT_EQ(Request({seq, 0, 0, 0}, 30), requests[seq + 1].bytes);

    const VideoFormat format = OfferedVideoFormat(filter.operator->());
    EXPECT_EQ(352, format.width);
    EXPECT_EQ(288, format.height);
    EXPECT_EQ(400000, format.frameDuration);
    const auto lines = m_sink.Lines();
    EXPECT_TRUE(Contains(lines, "Begin register to server...\n"));
    EXPECT_TRUE(
        Contains(lines, "<25, 352 x 288> \xB6\xD4\xB7\xBD\xBD\xD3\xCA\xDC\xC1\xAC\xBD\xD3!\n"));

    ASSERT_TRUE(WaitForEntries("DIVX_TO_ZANT.DUMP", 4));
    ASSERT_TRUE(WaitForEntries("GSM610_TO_ZANT.DUMP", 3));
    const auto video = TakeRecords("DIVX_TO_ZANT.DUMP", true);
    ASSERT_EQ(1u, video.size());
    EXPECT_EQ(1u, video[0].key);
    EXPECT_EQ(StartTime(4), video[0].start);
    Bytes joined = PayloadOf(2, 4068), third = PayloadOf(3, 4068), last = PayloadOf(4, 100);
    joined.insert(joined.end(), third.begin(), third.end());
    joined.insert(joined.end(), last.begin(), last.end());
    EXPECT_EQ(joined, video[0].data);
    // The audio before the first key frame left nothing.
    const auto audio = TakeRecords("GSM610_TO_ZANT.DUMP", false);
    ASSERT_EQ(1u, audio.size());
    EXPECT_EQ(StartTime(5), audio[0].start);
    EXPECT_EQ(StopTime(5), audio[0].stop);
    EXPECT_EQ(PayloadOf(5, 65), audio[0].data);

    filter.Destroy();
    EXPECT_TRUE(ReceiverEnded());
    EXPECT_TRUE(Contains(m_sink.Lines(), "NetThread is over!\n"));
    EXPECT_TRUE(m_sink.Messages().empty());
}

// The same 16 bits are read in two ways: 0x8000 is 32768 unsigned in the media type and -32768
// signed in the printed line. The reply's first value is 1 here and 0 in most other tests; both
// lead on to data requests.
TEST_F(ReceiverTest, WidthBytes0080GiveTheFormat32768AndTheLineMinus32768) {
    CTestServer server(Serve(RegisterReplyBytes(1, 0x8000, 240, 30)));
    CFilter filter;
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    // The second request is the first one for data, so by then the reply has been accepted.
    ASSERT_TRUE(server.WaitForRequests(2, 5000));
    EXPECT_EQ(32768, OfferedVideoFormat(filter.operator->()).width);
    // 10000000 / 30 is 333333 with the fraction dropped.
    EXPECT_EQ(333333, OfferedVideoFormat(filter.operator->()).frameDuration);
    EXPECT_TRUE(Contains(m_sink.Lines(),
                         "<30, -32768 x 240> \xB6\xD4\xB7\xBD\xBD\xD3\xCA\xDC\xC1\xAC\xBD\xD3!\n"));
}

// Runs that end before streaming, with the message each one shows, in
// Chinese and in English.
struct FailedStart {
    const char* what;
    CTestServer::Script script;
    std::wstring chinese, english;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const FailedStart& c, std::ostream* os) {
    *os << c.what;
}

class ReceiverFailedStart
    : public ReceiverTest,
      public ::testing::WithParamInterface<std::tuple<FailedStart, LanguageCase>> {};

TEST_P(ReceiverFailedStart, ShowsItsMessageInTheUsersLanguageAndLeavesThePinsStreaming) {
    const auto& [c, language] = GetParam();
    CUserText setting("Language", language.setting);
    CTestServer server(c.script);
    CFilter filter;
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    ASSERT_TRUE(ReceiverEnded());
    EXPECT_EQ(std::vector<std::wstring>{ExpectsChinese(language) ? c.chinese : c.english},
              m_sink.Messages());
    // The pin's picture format from before: nothing of the reply is taken.
    const VideoFormat format = OfferedVideoFormat(filter.operator->());
    EXPECT_EQ(320, format.width);
    EXPECT_EQ(240, format.height);
    EXPECT_EQ(400000, format.frameDuration);
    EXPECT_FALSE(filter->VideoStream()->StreamEnded());
    EXPECT_FALSE(filter->AudioStream()->StreamEnded());
}

const std::wstring kNoServer = L"服务器不存在";
const std::wstring kNoServerEnglish =
    L"There is no server at this address: what answered is no streaming server of ours.";

INSTANTIATE_TEST_SUITE_P(
    Situations, ReceiverFailedStart,
    ::testing::Combine(
        ::testing::Values(
            // Formats unlike the pin's own, which a refused or short reply must leave unused.
            FailedStart{"Refused", Serve(RegisterReplyBytes(2, 640, 480, 30)),
                        L"连接数太多，拒绝连接",
                        L"The server has too many connections and refused this one: try again "
                        L"later."},
            FailedStart{"Silent", [](const Bytes&, int) { return std::vector<Bytes>{}; },
                        L"连接超时",
                        L"The connection timed out: no server answered at this address within 3 "
                        L"seconds."},
            FailedStart{"EmptyReply", Serve(Bytes{}), kNoServer, kNoServerEnglish},
            FailedStart{"ShortReply", Serve(Bytes{1, 2, 3, 4, 0, 0, 0x80, 2, 0xE0, 1}), kNoServer,
                        kNoServerEnglish}),
        ::testing::ValuesIn(kLanguageCases)),
    [](const auto& test) {
        return std::string(std::get<0>(test.param).what) + "_" + std::get<1>(test.param).name;
    });

// The run is in the UI language it was started with: the rows that follow it
// depend on that.
TEST(UiLanguage, IsTheOneTheRunWasStartedWith) {
    EXPECT_EQ(RunsInChinese(), PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE)
        << std::hex << GetUserDefaultUILanguage();
}

TEST_F(ReceiverTest, SilenceIsATimeoutAfterAboutThreeSeconds) {
    CTestServer server([](const Bytes&, int) { return std::vector<Bytes>{}; });
    CFilter filter;
    const DWORD start = GetTickCount();
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    ASSERT_TRUE(ReceiverEnded());
    // The lower bound leaves half a second below the nominal three for timer differences; the
    // upper limit is the ten seconds of ReceiverEnded.
    EXPECT_GE(GetTickCount() - start, 2500u);
    EXPECT_EQ(1u, server.Requests().size()) << "the registration is not repeated";
}

class UnresolvableHost
    : public ReceiverTest,
      public ::testing::WithParamInterface<std::tuple<std::wstring, LanguageCase>> {};

TEST_P(UnresolvableHost, IsNamedWholeInTheMessage) {
    const auto& [host, language] = GetParam();
    CUserText setting("Language", language.setting);
    CFilter filter;
    ASSERT_HR(S_OK, filter->Load((L"LUX5://" + host + L":9001").c_str(), nullptr));
    ASSERT_TRUE(ReceiverEnded());
    const std::wstring start = ExpectsChinese(language)
                                   ? L"无法解析主机名："
                                   : L"The server's host name could not be resolved: ";
    EXPECT_EQ(std::vector<std::wstring>{start + host}, m_sink.Messages());
}

// The system's resolver refuses both at once: spaces, and labels over 63 characters.
INSTANTIATE_TEST_SUITE_P(Names, UnresolvableHost,
                         ::testing::Combine(::testing::Values(L"no such host",
                                                              L"no such host " +
                                                                  std::wstring(240, L'h')),
                                            ::testing::ValuesIn(kLanguageCases)),
                         [](const auto& test) {
                             return "Of" + std::to_string(std::get<0>(test.param).size()) + "_" +
                                    std::get<1>(test.param).name;
                         });

// A name that only the test's resolver knows, as an IPv6 address: the system's
// knows no such name here.
bool ResolveSixTest(const char* host, HostAddress* pAddress) {
    // Any other name fails here, so a wrongly extracted host would not reach the server.
    if (std::strcmp(host, "six.test") != 0)
        return false;
    // The port stays 0 in this address; the test puts the server's port in the name it loads.
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    std::memcpy(pAddress->bytes, &loopback, sizeof loopback);
    // The length tells how much of the byte buffer holds the address, here a whole sockaddr_in6.
    pAddress->length = sizeof loopback;
    return true;
}

// A server of 127.0.0.1 or ::1 reached by a host written in one way.
struct Reach {
    const char* what;
    std::wstring host; // as the address has it
    int family;        // the server's
    // Null leaves the lookup to the system's resolver.
    HostResolver resolver;
};

void PrintTo(const Reach& c, std::ostream* os) {
    *os << c.what;
}

class ReceiverReaches : public ReceiverTest, public ::testing::WithParamInterface<Reach> {
  protected:
    // The resolver set by a test would otherwise stay in force for later ones. TearDown also runs
    // when an assertion leaves the body early.
    void TearDown() override { SetHostResolver(nullptr); }
};

// Registers, streams and fills the rings from a socket of the server's family.
TEST_P(ReceiverReaches, TheServerFromASocketOfItsFamily) {
    const Reach& c = GetParam();
    SetHostResolver(c.resolver);
    CTestServer server(Serve(RegisterReplyBytes(0, 352, 288, 25),
                             {Encode(V(1, 7, 1, 1, 1, 300)), Encode(A(2, 2, 1, 1, 65))}),
                       0, c.family);
    ASSERT_TRUE(server.Listening());
    CFilter filter;
    const std::wstring name = L"LUX5://" + c.host + L":" + std::to_wstring(server.Port());
    ASSERT_HR(S_OK, filter->Load(name.c_str(), nullptr));
    ASSERT_TRUE(server.WaitForRequests(3, 5000)) << m_sink.Messages().size();

    const auto requests = server.Requests();
    EXPECT_EQ(Request({0, 0, 0, 0}, 10), requests[0].bytes);
    EXPECT_EQ(Request({1, 0, 0, 0}, 30), requests[2].bytes);
    if (c.family == AF_INET6) {
        EXPECT_EQ(AF_INET6, requests[0].from6.sin6_family);
        EXPECT_BYTES(&in6addr_loopback, &requests[0].from6.sin6_addr, sizeof in6addr_loopback);
    } else {
        EXPECT_EQ(AF_INET, requests[0].from.sin_family);
        EXPECT_EQ(htonl(INADDR_LOOPBACK), requests[0].from.sin_addr.s_addr);
    }
    EXPECT_EQ(352, OfferedVideoFormat(filter.operator->()).width);
    ASSERT_TRUE(WaitForEntries("DIVX_TO_ZANT.DUMP", 4));
    const auto video = TakeRecords("DIVX_TO_ZANT.DUMP", true);
    ASSERT_EQ(1u, video.size());
    EXPECT_EQ(PayloadOf(1, 300), video[0].data);
    EXPECT_TRUE(m_sink.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ReceiverReaches,
    ::testing::Values(Reach{"IPv4Address", L"127.0.0.1", AF_INET, nullptr},
                      Reach{"NameOfAnIPv4Address", L"localhost", AF_INET, nullptr},
                      Reach{"IPv6Address", L"[::1]", AF_INET6, nullptr},
                      Reach{"IPv6AddressWrittenOut", L"[0:0:0:0:0:0:0:1]", AF_INET6, nullptr},
                      Reach{"IPv6AddressWithZone", L"[::1%1]", AF_INET6, nullptr},
                      // Windows' IPv6 sockets take no IPv4: the IPv4 address it maps.
                      Reach{"IPv4MappedIPv6Address", L"[::ffff:127.0.0.1]", AF_INET, nullptr},
                      Reach{"NameOfAnIPv6Address", L"six.test", AF_INET6, &ResolveSixTest}),
    [](const auto& test) { return std::string(test.param.what); });

// The receiver waits about five seconds for the address (50 waits of 100 ms):
// a Load well within them is still taken up.
TEST_F(ReceiverTest, ALoadThreeSecondsAfterConstructionStillRegisters) {
    CTestServer server(Serve(RegisterReplyBytes(0, 320, 240, 25)));
    CFilter filter;
    Sleep(3000);
    EXPECT_TRUE(NetThreadRunning()) << "the receiver stopped waiting for the address";
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    EXPECT_EQ(Request({0, 0, 0, 0}, 10), server.Requests()[0].bytes);
    EXPECT_TRUE(m_sink.Messages().empty());
}

// Waits 600 ms beyond the five seconds. Load still returns S_OK afterwards, but no receiver is
// left to act on the address, and the run leaves neither a message nor a line.
TEST_F(ReceiverTest, WithoutALoadWithinFiveSecondsTheReceiverEndsSilently) {
    CTestServer server(Serve(RegisterReplyBytes(0, 320, 240, 25)));
    CFilter filter;
    Sleep(5600);
    EXPECT_FALSE(NetThreadRunning());
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    // Gives a registration sent by mistake time to arrive before the list is checked for being
    // empty.
    Sleep(300);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(m_sink.Messages().empty());
    EXPECT_TRUE(m_sink.Lines().empty());
}

TEST_F(ReceiverTest, PortAbove16BitsUsesItsLow16Bits) {
    CTestServer server(Serve(RegisterReplyBytes(0, 320, 240, 25)));
    CFilter filter;
    const std::wstring name = L"LUX5://127.0.0.1:" + std::to_wstring(server.Port() + 0x10000);
    ASSERT_HR(S_OK, filter->Load(name.c_str(), nullptr));
    EXPECT_TRUE(server.WaitForRequests(1, 5000));
}

// A server that answers every data request with the next one-fragment key
// frame, for as long as the test runs. Frames of the largest payload fill the
// video ring after a few hundred: the receiver's put then waits for room.
CTestServer::Script Endless(std::atomic<int>* pAnswered, int payloadSize = 200) {
    // The script keeps the pointer, so the counter must outlive the server; the tests declare it
    // first.
    return [pAnswered, payloadSize](const Bytes&, int n) -> std::vector<Bytes> {
        if (n == 0)
            return {RegisterReplyBytes(0, 320, 240, 25)};
        // Counts answers to data requests; the registration has returned above. Request n is
        // answered with sequence number and frame number n.
        ++*pAnswered;
        return {Encode(V(std::uint32_t(n), std::uint32_t(n), 1, 1, 1, payloadSize))};
    };
}

TEST_F(ReceiverTest, StopEndsTheRunAfterAtMostOneMoreDatagram) {
    std::atomic<int> answered{0};
    CTestServer server(Endless(&answered));
    CFilter filter;
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    // More than 50 answers show that streaming is well under way before the stop.
    ASSERT_TRUE(WaitUntil([&] { return answered > 50; }, 5000));
    EXPECT_HR(S_OK, filter->Stop());
    ASSERT_TRUE(ReceiverEnded());
    // Read after the receiver has ended, so the number is final, and any later change would mean a
    // request from a run that should be over.
    const int atStop = answered;
    Sleep(200);
    EXPECT_EQ(atStop, answered.load()) << "nothing asked after the end";
    EXPECT_TRUE(filter->VideoStream()->StreamEnded());
    EXPECT_TRUE(filter->AudioStream()->StreamEnded());
    EXPECT_TRUE(Contains(m_sink.Lines(), "NetThread is over!\n"));
}

// Waits until the receiver asks no more because its put waits for room in the
// full video ring: the answers have stopped, and the ring holds the frames of
// all of them but the last two, the datagram in hand and the one it asked
// for before it put that one's frame.
bool WaitUntilThePutWaits(const std::atomic<int>& answered, CSharedRing& ring) {
    return WaitUntil(
        [&] {
            const int before = answered;
            Sleep(300);
            return before > 1 && answered == before && ring.Count() == 4 * (before - 2);
        },
        20000);
}

// The stop comes while a datagram is in hand, held there by the full ring: the
// receiver looks at the flag before every request, so that nothing is asked
// for after the stop, and the datagram in hand is the last it hands to
// reassembly; the one asked for with it is never joined.
TEST_F(ReceiverTest, AfterStopOnlyTheDatagramInHandReachesReassembly) {
    std::atomic<int> answered{0};
    CTestServer server(Endless(&answered, kMaxPayloadSize));
    CFilter filter;
    CSharedRing videoRing;
    ASSERT_EQ(0, videoRing.Open("DIVX_TO_ZANT.DUMP"));
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    ASSERT_TRUE(WaitUntilThePutWaits(answered, videoRing));
    const int asked = answered;
    const int inHand = asked - 1; // the one before the last asked for

    EXPECT_HR(S_OK, filter->Stop());
    // Room in the ring lets the waiting put, and with it the receiver, go on.
    std::size_t frames = TakeRecords("DIVX_TO_ZANT.DUMP", true).size();
    ASSERT_TRUE(ReceiverEnded());
    frames += TakeRecords("DIVX_TO_ZANT.DUMP", true).size();
    EXPECT_EQ(asked, answered.load()) << "datagrams asked for after the stop";
    EXPECT_EQ(std::size_t(inHand), frames) << "one frame for each datagram up to the one in hand";
    EXPECT_TRUE(Contains(m_sink.Lines(), "NetThread is over!\n"));
}

// Winsock reports a datagram that does not fit the receive buffer as an error, and the run then
// ends as it does after a stop, with both streams ended. The frame received before it stays in the
// ring.
TEST_F(ReceiverTest, ADatagramLongerThanTheBufferEndsTheRun) {
    CTestServer server(Serve(RegisterReplyBytes(0, 320, 240, 25),
                             {Encode(V(1, 1, 1, 1, 1, 100)), Bytes(5000, 0x11)}));
    CFilter filter;
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    ASSERT_TRUE(ReceiverEnded());
    EXPECT_TRUE(filter->VideoStream()->StreamEnded());
    EXPECT_TRUE(filter->AudioStream()->StreamEnded());
    EXPECT_TRUE(Contains(m_sink.Lines(), "NetThread is over!\n"));
    EXPECT_EQ(1u, TakeRecords("DIVX_TO_ZANT.DUMP", true).size());
}

TEST_F(ReceiverTest, OneReceiverPerProcessAndANewOneOnceItEnded) {
    CTestServer server(Serve(RegisterReplyBytes(0, 320, 240, 25)));
    // Never loaded, so its receiver stays in the wait for an address and holds the one place while
    // the second filter is made.
    auto first = std::make_unique<CFilter>();
    ASSERT_TRUE(NetThreadRunning());
    {
        CFilter second;
        ASSERT_HR(S_OK, second.Load(server.Port()));
        // Time for a wrong registration to show; the second filter was given the server's address,
        // the first was not.
        Sleep(500);
        EXPECT_TRUE(server.Requests().empty()) << "the second filter got a receiver";
    }
    first.reset();
    // The place is free only once the old receiver has ended, so the third filter must not be made
    // earlier.
    ASSERT_TRUE(ReceiverEnded());
    CFilter third;
    ASSERT_HR(S_OK, third.Load(server.Port()));
    EXPECT_TRUE(server.WaitForRequests(1, 5000));
}

TEST_F(ReceiverTest, DatagramsFromAnotherSenderNeverReachReassembly) {
    CTestServer server(Serve(RegisterReplyBytes(0, 320, 240, 25)));
    CFilter filter;
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    // By the second request the reply has been accepted and the receiver is waiting for data, the
    // state in which a stray frame could be taken in.
    ASSERT_TRUE(server.WaitForRequests(2, 5000));
    CTestServer stranger([](const Bytes&, int) { return std::vector<Bytes>{}; });
    const sockaddr_in client = server.Requests().back().from;
    // A valid one-fragment key frame: the same datagram from the server itself does leave a
    // record, as the test of the overlong datagram shows.
    const Bytes frame = Encode(V(1, 1, 1, 1, 1, 100));
    // A fresh socket gets a port of its own, so the sender differs from the server by port even
    // though both are on this machine.
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    for (int i = 0; i < 3; ++i)
        sendto(s, reinterpret_cast<const char*>(frame.data()), int(frame.size()), 0,
               reinterpret_cast<const sockaddr*>(&client), sizeof client);
    closesocket(s);
    Sleep(300);
    EXPECT_TRUE(TakeRecords("DIVX_TO_ZANT.DUMP", true).empty());
}

TEST_F(ReceiverTest, ALostAnswerIsAskedForAgain) {
    CTestServer server([](const Bytes&, int n) -> std::vector<Bytes> {
        if (n == 0)
            return {RegisterReplyBytes(0, 320, 240, 25)};
        if (n == 1)
            return {}; // this answer is lost
        return {Encode(V(std::uint32_t(n), 1, 1, 1, 1, 100))};
    });
    CFilter filter;
    ASSERT_HR(S_OK, filter.Load(server.Port()));
    ASSERT_TRUE(server.WaitForRequests(4, 5000));
    const auto requests = server.Requests();
    EXPECT_EQ(requests[1].bytes, requests[2].bytes) << "the same request again";
    EXPECT_TRUE(WaitForEntries("DIVX_TO_ZANT.DUMP", 4));
    EXPECT_FALSE(TakeRecords("DIVX_TO_ZANT.DUMP", true).empty());
}

// Destroying the filter ends its receiver promptly in every state.
struct DestroyCase {
    const char* what;
    bool load;
    CTestServer::Script script;
    // How long to wait before destroying, so that the receiver has reached the state to be tested;
    // the full ring takes longest.
    DWORD settleMs;
    bool realMessageBox;
};

void PrintTo(const DestroyCase& c, std::ostream* os) {
    *os << c.what;
}

class ReceiverDestruction : public ReceiverTest,
                            public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(ReceiverDestruction, ReturnsPromptly) {
    const DestroyCase& c = GetParam();
    if (c.realMessageBox)
        diag::SetUserOutputSink(nullptr); // the platform's own message box
    CTestServer server(c.script);
    // Counted before the filter is made, so equality at the end shows that the filter and the
    // objects it created are gone.
    const LONG objects = CUnknown::ObjectsActive();
    auto filter = std::make_unique<CFilter>();
    if (c.load) {
        ASSERT_HR(S_OK, filter->Load(server.Port()));
    }
    Sleep(c.settleMs);
    // If the receiver had already ended, a quick destruction would prove nothing.
    ASSERT_TRUE(NetThreadRunning());
    const DWORD start = GetTickCount();
    filter.reset();
    EXPECT_LT(GetTickCount() - start, 1500u);
    // Asked without waiting: the receiver must have ended by the time the filter's destruction
    // returns.
    EXPECT_FALSE(NetThreadRunning());
    EXPECT_EQ(objects, CUnknown::ObjectsActive());
}

// Has static lifetime because the script that writes it is stored in the test parameters, which
// outlive any test body. Its value is not read.
std::atomic<int> g_flooded{0};

INSTANTIATE_TEST_SUITE_P(
    States, ReceiverDestruction,
    ::testing::Values(
        DestroyCase{"WaitingForTheAddress", false, Serve({}), 300, false},
        DestroyCase{"WaitingForTheReply", true,
                    [](const Bytes&, int) { return std::vector<Bytes>{}; }, 500, false},
        DestroyCase{"InAReceive", true, Serve(RegisterReplyBytes(0, 320, 240, 25)), 500, false},
        DestroyCase{"InAFullRingsPut", true, Endless(&g_flooded, kMaxPayloadSize), 2500, false},
        DestroyCase{"ShowingAMessageBox", true, Serve(RegisterReplyBytes(2, 320, 240, 25)), 800,
                    true}),
    [](const auto& test) { return std::string(test.param.what); });

} // namespace

int main(int argc, char** argv) {
    WSADATA data;
    // Started once for the whole process, ahead of the first test, since the servers and the raw
    // socket above depend on Winsock.
    WSAStartup(MAKEWORD(2, 2), &data);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
