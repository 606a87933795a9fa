// The portable receiver on a thread of the test, over real sockets of
// 127.0.0.1: against the reference server's serving core for whole runs, and
// against a scripted peer for the answers that server never gives, directly
// or through the test relay's link that delays and loses. The host
// gives it real rings (the POSIX named objects), emptied by reader threads
// as the pins empty them, and the boxes and lines go to a recording sink.

#include "net/protocol/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/posix_link.h"
#include "net/lookup/posix_names.h"
#include "net/protocol/receiver_host.h"
#include "net/protocol/pipeline_timing.h"
#include "net/protocol/resend_timer.h"
#include "net/protocol/wire_format.h"
#include "net/address/server_address.h"
#include "queue/shared_ring.h"
#include "tests/support/datagrams.h"
#include "tests/support/language_case.h"
#include "tests/support/relay/running_relay.h"
#include "tests/support/script_peer.h"
#include "tests/support/server_harness.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRingDataSize = 1 << 22;
// Stop must end a run within a receive slice (100 ms) and a little.
constexpr auto kStopWithin = 600ms;

struct Record {
    std::uint32_t key = 0;
    std::int64_t start = 0, stop = 0;
    Bytes data;
    bool operator==(const Record&) const = default;
};

// Takes whole records out of a ring on a thread of its own, as a pin does.
class CRingReader {
  public:
    CRingReader(CSharedRing& ring, bool bVideo)
        : m_ring(ring), m_bVideo(bVideo), m_thread([this] { Run(); }) {}
    ~CRingReader() {
        m_bStop = true;
        m_thread.join();
    }
    std::vector<Record> Records() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records;
    }
    // A pin that falls behind: the ring fills.
    void Pause(bool bPaused) { m_bPaused = bPaused; }
    bool WaitFor(std::size_t n, std::chrono::milliseconds timeout) {
        const auto until = Clock::now() + timeout;
        while (Records().size() < n) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

  private:
    void Run() {
        Bytes data(1 << 20);
        while (!m_bStop) {
            if (m_bPaused) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            Record record;
            RingBuffer video[] = {{&record.key, 4, 0},
                                  {&record.start, 8, 0},
                                  {&record.stop, 8, 0},
                                  {data.data(), std::uint32_t(data.size()), 0}};
            RingBuffer* buffers = m_bVideo ? video : video + 1;
            const std::uint32_t count = m_bVideo ? 4 : 3;
            if (m_ring.GetRecord(buffers, count, &m_bStop) != 0)
                continue;
            record.data.assign(data.begin(), data.begin() + video[3].lLength);
            std::lock_guard<std::mutex> lock(m_lock);
            m_records.push_back(std::move(record));
        }
    }

    CSharedRing& m_ring;
    const bool m_bVideo;
    std::atomic<bool> m_bStop{false}, m_bPaused{false};
    std::mutex m_lock;
    std::vector<Record> m_records;
    std::thread m_thread;
};

// What the receiver needs of a filter, recorded for the test.
class CTestHost final : public IReceiverHost {
  public:
    explicit CTestHost(std::uint32_t ringDataSize = kRingDataSize)
        : m_videoName(testing_support::UniqueName("rv")) {
        EXPECT_EQ(0, m_video.Create(m_videoName.c_str(), ringDataSize));
        EXPECT_EQ(0, m_audio.Create(testing_support::UniqueName("ra").c_str(), ringDataSize));
        m_videoReader = std::make_unique<CRingReader>(m_video, true);
        m_audioReader = std::make_unique<CRingReader>(m_audio, false);
    }

    // IReceiverHost
    bool AddressLoaded() const override { return true; }
    bool StopRequested() const override { return m_bStop; }
    std::mutex& SendLock() override { return m_sendLock; }
    CReceiverStatistics& Statistics() override { return m_statistics; }
    void NotifyFailure(ReceiverState failure) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_failures.push_back(failure);
    }
    CSharedRing& VideoRing() override { return m_video; }
    CSharedRing& AudioRing() override { return m_audio; }
    void SetVideoFormat(std::int8_t frameRate, std::uint16_t width, std::uint16_t height) override {
        m_format = {frameRate, width, height};
    }
    void EndStreams() override { ++m_endStreams; }
    std::uint32_t EndAfterSilenceSeconds() const override { return m_endAfterSilence; }
    void FinishStreams() override { ++m_finishStreams; }

    // 0, never, unless a test sets it before the run.
    void SetEndAfterSilence(std::uint32_t seconds) { m_endAfterSilence = seconds; }
    void Stop() {
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_bStop = true;
    }
    std::vector<ReceiverState> Failures() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_failures;
    }
    int EndStreamsCalls() const { return m_endStreams; }
    int FinishStreamsCalls() const { return m_finishStreams; }
    ReceiverState State() const { return m_statistics.Snapshot().state; }
    CRingReader& VideoReader() { return *m_videoReader; }
    const std::string& VideoRingName() const { return m_videoName; }
    CRingReader& AudioReader() { return *m_audioReader; }

    struct Format {
        int frameRate = 0, width = 0, height = 0;
        bool operator==(const Format&) const = default;
    };
    Format VideoFormat() const { return m_format; }

  private:
    std::string m_videoName;
    CSharedRing m_video, m_audio;
    std::unique_ptr<CRingReader> m_videoReader, m_audioReader;
    std::atomic<bool> m_bStop{false};
    std::mutex m_sendLock;
    CReceiverStatistics m_statistics;
    std::mutex m_lock;
    std::vector<ReceiverState> m_failures;
    Format m_format; // written before the receiver streams, read after it ended
    std::atomic<int> m_endStreams{0};
    std::uint32_t m_endAfterSilence = 0;
    std::atomic<int> m_finishStreams{0};
};

// The native link, with the host stopped as the socket opens: between the
// receiver's decision to register and its first request. It counts the
// requests it is given from then on.
class CStoppedWhileOpening final : public IDatagramLink {
  public:
    explicit CStoppedWhileOpening(CTestHost& host) : m_host(host) {}
    int SendsAfterTheStop() const { return m_sends; }

    // IDatagramLink
    void Open(const HostAddress& server, std::uint16_t port) override {
        m_link.Open(server, port);
        m_host.Stop();
    }
    void Close() override { m_link.Close(); }
    bool Send(const std::uint8_t* bytes, int length) override {
        ++m_sends;
        return m_link.Send(bytes, length);
    }
    LinkReceive Receive(std::uint8_t* buffer, int capacity, int* pLength,
                        std::uint32_t waitMs) override {
        return m_link.Receive(buffer, capacity, pLength, waitMs);
    }
    bool Readable(std::uint32_t timeoutMs) override { return m_link.Readable(timeoutMs); }
    std::uint32_t NowMs() override { return m_link.NowMs(); }
    void SleepMs(std::uint32_t ms) override { m_link.SleepMs(ms); }

  private:
    CTestHost& m_host;
    CPosixLink m_link;
    std::atomic<int> m_sends{0};
};

// The native link, recording each request it is given and when.
class CRecordingLink final : public IDatagramLink {
  public:
    struct Sent {
        Bytes bytes;
        Clock::time_point at;
    };
    std::vector<Sent> Sends() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sends;
    }

    // IDatagramLink
    void Open(const HostAddress& server, std::uint16_t port) override { m_link.Open(server, port); }
    void Close() override { m_link.Close(); }
    bool Send(const std::uint8_t* bytes, int length) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_sends.push_back({Bytes(bytes, bytes + length), Clock::now()});
        }
        return m_link.Send(bytes, length);
    }
    LinkReceive Receive(std::uint8_t* buffer, int capacity, int* pLength,
                        std::uint32_t waitMs) override {
        return m_link.Receive(buffer, capacity, pLength, waitMs);
    }
    bool Readable(std::uint32_t timeoutMs) override { return m_link.Readable(timeoutMs); }
    std::uint32_t NowMs() override { return m_link.NowMs(); }
    void SleepMs(std::uint32_t ms) override { m_link.SleepMs(ms); }

  private:
    CPosixLink m_link;
    std::mutex m_lock;
    std::vector<Sent> m_sends;
};

// The native link, looking at each receive whether the video ring's put
// semaphore is free (the receiver's own thread cannot take it twice), and
// stopping the host once the given datagram has come (0: never).
class CPutHoldWatchingLink final : public IDatagramLink {
  public:
    CPutHoldWatchingLink(CTestHost& host, int stopAfter) : m_host(host), m_stopAfter(stopAfter) {
        EXPECT_TRUE(m_put.Open(("P" + host.VideoRingName()).c_str()));
    }
    int Receives() const { return m_receives; }
    int ReceivesWithThePutHoldTaken() const { return m_held; }

    // IDatagramLink
    void Open(const HostAddress& server, std::uint16_t port) override { m_link.Open(server, port); }
    void Close() override { m_link.Close(); }
    bool Send(const std::uint8_t* bytes, int length) override { return m_link.Send(bytes, length); }
    LinkReceive Receive(std::uint8_t* buffer, int capacity, int* pLength,
                        std::uint32_t waitMs) override {
        ++m_receives;
        if (m_put.Wait(0) == CNamedSemaphore::WaitResult::Acquired)
            m_put.Release();
        else
            ++m_held;
        const LinkReceive result = m_link.Receive(buffer, capacity, pLength, waitMs);
        if (result == LinkReceive::Datagram && ++m_datagrams == m_stopAfter)
            m_host.Stop();
        return result;
    }
    bool Readable(std::uint32_t timeoutMs) override { return m_link.Readable(timeoutMs); }
    std::uint32_t NowMs() override { return m_link.NowMs(); }
    void SleepMs(std::uint32_t ms) override { m_link.SleepMs(ms); }

  private:
    CTestHost& m_host;
    const int m_stopAfter;
    CNamedSemaphore m_put;
    CPosixLink m_link;
    std::atomic<int> m_receives{0}, m_held{0}, m_datagrams{0};
};

// The silences before each data request that repeats the one before it.
std::vector<Clock::duration> ResendSilences(const std::vector<CRecordingLink::Sent>& sends) {
    std::vector<Clock::duration> silences;
    for (std::size_t i = 1; i < sends.size(); ++i)
        if (sends[i].bytes[4] == REQ_DATA && sends[i].bytes == sends[i - 1].bytes)
            silences.push_back(sends[i].at - sends[i - 1].at);
    return silences;
}

// The receiver on a thread of its own, with the native sockets and lookups,
// or with the link given.
class CReceiverRun {
  public:
    CReceiverRun(CTestHost& host, const std::string& server, std::uint16_t port,
                 IDatagramLink* pLink = nullptr)
        : m_host(host) {
        const std::string address = "LUX5://" + server + ":" + std::to_string(port);
        EXPECT_EQ(AddressLoad::Taken, LoadServerAddress(address.c_str()));
        m_thread = std::thread([this, pLink] {
            CPosixLink link;
            CPosixNames names;
            RunReceiver(m_host, pLink ? *pLink : link, names);
            m_bEnded = true;
        });
    }
    ~CReceiverRun() {
        m_host.Stop();
        m_thread.join();
    }
    bool WaitForEnd(std::chrono::milliseconds timeout) const {
        const auto until = Clock::now() + timeout;
        while (!m_bEnded) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    bool WaitForState(ReceiverState state, std::chrono::milliseconds timeout) const {
        const auto until = Clock::now() + timeout;
        while (m_host.State() != state) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // How long the run took to end after its host asked it to stop.
    Clock::duration StopAndTime() {
        const auto asked = Clock::now();
        m_host.Stop();
        EXPECT_TRUE(WaitForEnd(5s));
        return Clock::now() - asked;
    }

  private:
    CTestHost& m_host;
    std::atomic<bool> m_bEnded{false};
    std::thread m_thread;
};

// The reference server's core with made-up frames, or a scripted peer.
enum class Answer {
    Streams,        // the server, looping its clip
    RefusesAll,     // the server, saying no
    Ignores,        // the server, ignoring the register request
    EmptyReply,     // a peer answering the register request with 0 bytes
    ShortReply,     // a peer answering it with 10 of the reply's 11 bytes
    AcceptsThenNot, // a peer accepting, then never sending data
};

Media Clip() {
    std::vector<MediaFrame> frames;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const std::int64_t start = std::int64_t(i) * 400000;
        // From one fragment to several, key frames every fifth.
        frames.push_back(server_test::Video(start, 100 + i * 3000, i % 5 == 0, i));
        frames.push_back(server_test::Audio(start, 300 + i, 100 + i));
    }
    return server_test::MakeMedia(std::move(frames));
}

// A clip of frames a step of the stream's time apart, each a video frame of
// videoBytes (a key frame every tenth) and an audio frame at the same time.
Media Frames(int count, std::chrono::milliseconds step, std::size_t videoBytes) {
    std::vector<MediaFrame> frames;
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = std::int64_t(i) * step.count() * 10000;
        frames.push_back(server_test::Video(start, videoBytes, i % 10 == 0, std::uint32_t(i)));
        frames.push_back(server_test::Audio(start, 65, std::uint32_t(i)));
    }
    return server_test::MakeMedia(std::move(frames));
}

RelayOptions RelayTo(std::uint16_t serverPort, const char* link, std::uint64_t seed) {
    RelayOptions options;
    options.serverPort = serverPort;
    options.seed = seed;
    std::string error;
    EXPECT_TRUE(ParseLinkConditions(link, options.toServer, error)) << error;
    EXPECT_TRUE(ParseLinkConditions(link, options.toClient, error)) << error;
    return options;
}

CScriptPeer::Script PeerScript(Answer answer) {
    return [answer](const Bytes&, int n) -> std::vector<Bytes> {
        if (n != 0)
            return {};
        Bytes reply = {0, 0, 0, 0, 0, 1, 0x40, 0x01, 0xF0, 0x00, 25};
        if (answer == Answer::EmptyReply)
            reply.clear();
        if (answer == Answer::ShortReply)
            reply.pop_back();
        return {reply};
    };
}

class CAnswering {
  public:
    explicit CAnswering(Answer answer, Media media = Clip()) {
        if (answer == Answer::EmptyReply || answer == Answer::ShortReply ||
            answer == Answer::AcceptsThenNot) {
            m_peer = std::make_unique<CScriptPeer>(PeerScript(answer));
            return;
        }
        ServerOptions options = server_test::TestOptions();
        options.loop = true;
        options.refuseAll = answer == Answer::RefusesAll;
        options.ignoreRegister = answer == Answer::Ignores;
        m_server = std::make_unique<server_test::CRunningServer>(std::move(media), options);
    }
    std::uint16_t Port() const { return m_server ? m_server->Port() : m_peer->Port(); }

  private:
    std::unique_ptr<server_test::CRunningServer> m_server;
    std::unique_ptr<CScriptPeer> m_peer;
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class NativeReceiverTest : public ::testing::Test {
  protected:
    testing_support::CRecordingSink m_sink;
    CTestHost m_host;
};

TEST_F(NativeReceiverTest, StreamsTheServersClipIntoTheRingsInOrder) {
    const Media clip = Clip();
    ServerOptions options = server_test::TestOptions();
    server_test::CRunningServer server(clip, options);
    CReceiverRun run(m_host, "127.0.0.1", server.Port());

    std::vector<Record> video, audio;
    for (const MediaFrame& frame : clip.frames) {
        if (frame.stream == MediaStream::Video)
            video.push_back({frame.key ? 1u : 0u, frame.start, frame.start, frame.data});
        else
            audio.push_back({0, frame.start, frame.stop, frame.data});
    }
    ASSERT_TRUE(m_host.VideoReader().WaitFor(video.size(), 10s));
    ASSERT_TRUE(m_host.AudioReader().WaitFor(audio.size(), 10s));
    EXPECT_LT(run.StopAndTime(), kStopWithin);

    EXPECT_EQ(video, m_host.VideoReader().Records());
    EXPECT_EQ(audio, m_host.AudioReader().Records());
    EXPECT_EQ((CTestHost::Format{25, 320, 240}), m_host.VideoFormat());
    const ReceiverSnapshot snapshot = m_host.Statistics().Snapshot();
    EXPECT_EQ(ReceiverState::Ended, snapshot.state);
    EXPECT_EQ(ReceiverState::Streaming, snapshot.reached);
    EXPECT_EQ(video.size(), snapshot.counts.videoFrames);
    EXPECT_EQ(audio.size(), snapshot.counts.audioFrames);
    EXPECT_EQ(0u, snapshot.counts.lost);
    EXPECT_EQ(1, m_host.EndStreamsCalls());
    EXPECT_TRUE(m_host.Failures().empty());
    EXPECT_TRUE(m_sink.Messages().empty());
    const std::vector<std::string> lines = m_sink.Lines();
    EXPECT_TRUE(Contains(lines, "Begin register to server...\n"));
    EXPECT_TRUE(Contains(lines, "NetThread is over!\n"));
}

// In Chinese and in English: natively the run's locale chooses.
struct FailureCase {
    const char* name;
    Answer answer;
    const char* host; // where the receiver looks for the server
    ReceiverState state;
    const wchar_t* chinese;
    const wchar_t* english;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeReceiverFails : public NativeReceiverTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NativeReceiverFails, WithItsStateAndMessageAndLeavesThePinsStreaming) {
    const FailureCase& c = GetParam();
    CAnswering peer(c.answer);
    CReceiverRun run(m_host, c.host, peer.Port());
    ASSERT_TRUE(run.WaitForEnd(10s));

    EXPECT_EQ(c.state, m_host.State());
    EXPECT_EQ(std::vector<ReceiverState>{c.state}, m_host.Failures());
    EXPECT_EQ(std::vector<std::wstring>{RunsInChinese() ? c.chinese : c.english},
              m_sink.Messages());
    EXPECT_EQ(0, m_host.EndStreamsCalls());
    EXPECT_TRUE(m_host.VideoReader().Records().empty());
}

constexpr wchar_t kNoServer[] = L"服务器不存在";
constexpr wchar_t kNoServerEnglish[] =
    L"There is no server at this address: what answered is no streaming server of ours.";

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeReceiverFails,
    ::testing::Values(
        FailureCase{"Refused", Answer::RefusesAll, "127.0.0.1", ReceiverState::Refused,
                    L"连接数太多，拒绝连接",
                    L"The server has too many connections and refused this one: try again "
                    L"later."},
        FailureCase{"Silent", Answer::Ignores, "127.0.0.1", ReceiverState::NoAnswer, L"连接超时",
                    L"The connection timed out: no server answered at this address within 3 "
                    L"seconds."},
        FailureCase{"EmptyReply", Answer::EmptyReply, "127.0.0.1", ReceiverState::Refused,
                    kNoServer, kNoServerEnglish},
        FailureCase{"ShortReply", Answer::ShortReply, "127.0.0.1", ReceiverState::Refused,
                    kNoServer, kNoServerEnglish},
        FailureCase{"HostNotFound", Answer::Streams, "no-such-host.invalid",
                    ReceiverState::HostNotFound, L"无法解析主机名：no-such-host.invalid",
                    L"The server's host name could not be resolved: no-such-host.invalid"}),
    [](const auto& test) { return std::string(test.param.name); });

struct StopCase {
    const char* name;
    Answer answer;
    ReceiverState stoppedIn;
    int endStreams; // the pins' streams end only once streaming began
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeReceiverStops : public NativeReceiverTest,
                            public ::testing::WithParamInterface<StopCase> {};

TEST_P(NativeReceiverStops, WithinASliceAndSilently) {
    const StopCase& c = GetParam();
    CAnswering peer(c.answer);
    CReceiverRun run(m_host, "127.0.0.1", peer.Port());
    ASSERT_TRUE(run.WaitForState(c.stoppedIn, 5s));
    std::this_thread::sleep_for(300ms); // well into its waits
    EXPECT_LT(run.StopAndTime(), kStopWithin);

    EXPECT_EQ(ReceiverState::Ended, m_host.State());
    EXPECT_EQ(c.stoppedIn, m_host.Statistics().Snapshot().reached);
    EXPECT_TRUE(m_host.Failures().empty());
    EXPECT_TRUE(m_sink.Messages().empty());
    EXPECT_EQ(c.endStreams, m_host.EndStreamsCalls());
    EXPECT_EQ(0, m_host.FinishStreamsCalls());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeReceiverStops,
    ::testing::Values(StopCase{"Registering", Answer::Ignores, ReceiverState::Registering, 0},
                      StopCase{"Streaming", Answer::Streams, ReceiverState::Streaming, 1},
                      StopCase{"StreamingSilence", Answer::AcceptsThenNot, ReceiverState::Streaming,
                               1}),
    [](const auto& test) { return std::string(test.param.name); });

// A stop that comes after the receiver chose to register, before its first
// request, lets no request out: nothing goes to the server once it is set.
TEST_F(NativeReceiverTest, AStopJustBeforeTheFirstRequestLetsNoneOut) {
    CAnswering peer(Answer::Streams);
    CStoppedWhileOpening link(m_host);
    CReceiverRun run(m_host, "127.0.0.1", peer.Port(), &link);
    ASSERT_TRUE(run.WaitForEnd(5s));

    EXPECT_EQ(0, link.SendsAfterTheStop());
    const ReceiverSnapshot snapshot = m_host.Statistics().Snapshot();
    EXPECT_EQ(ReceiverState::Ended, snapshot.state);
    EXPECT_EQ(ReceiverState::Registering, snapshot.reached);
    EXPECT_TRUE(m_host.Failures().empty());
    EXPECT_TRUE(m_sink.Messages().empty());
    EXPECT_EQ(0, m_host.EndStreamsCalls());
}

TEST_F(NativeReceiverTest, ALostAnswerIsAskedForAgainSoonNotAfterASecond) {
    using namespace test_datagrams;
    // Request 2's answer is lost; its repeat is answered.
    const Bytes first = Encode(V(1, 1, 1, 1, 1)), second = Encode(V(2, 2, 1, 1, 0));
    CScriptPeer peer([&](const Bytes& request, int n) -> std::vector<Bytes> {
        if (n == 0)
            return PeerScript(Answer::Streams)(request, n);
        if (n == 1)
            return {first};
        if (n == 3)
            return {second};
        return {};
    });
    CReceiverRun run(m_host, "127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.WaitForRequests(4, 5s));
    ASSERT_TRUE(m_host.VideoReader().WaitFor(2, 5s));
    run.StopAndTime();

    const std::vector<CScriptPeer::Request> requests = peer.Requests();
    const Bytes echoOfFirst = {1, 0, 0, 0, REQ_DATA};
    EXPECT_EQ(echoOfFirst, requests[2].bytes);
    EXPECT_EQ(echoOfFirst, requests[3].bytes);
    // The round trip on this machine is well under a millisecond: the
    // shortest silence the timer allows, and a loaded machine's delays.
    const auto silence = requests[3].came - requests[2].came;
    EXPECT_GE(silence, std::chrono::milliseconds(kResendFloorMs * 3 / 4));
    EXPECT_LT(silence, 500ms);
    const ReceiverCounts counts = m_host.Statistics().Snapshot().counts;
    EXPECT_GE(counts.resent, 1u); // and more while the peer stays silent
    EXPECT_EQ(1u, counts.recovered);
    EXPECT_EQ(2u, counts.videoFrames);
}

// However long the server stays silent, the request goes again, each time
// after a silence twice the one before, until that is the second the
// receiver always waited: a server that is gone is asked about once a second.
TEST_F(NativeReceiverTest, InALongSilenceTheRequestGoesAgainBackingOffToOnceASecond) {
    using namespace test_datagrams;
    const Bytes first = Encode(V(1, 1, 1, 1, 1));
    CScriptPeer peer([&](const Bytes& request, int n) -> std::vector<Bytes> {
        if (n == 0)
            return PeerScript(Answer::Streams)(request, n);
        if (n == 1)
            return {first};
        return {}; // silence from the second data request on
    });
    constexpr std::size_t kUnanswered = 2; // register, first data request, then this one
    // From the floor to the ceiling: 20, 40, ... 640 ms, then three of a second.
    constexpr std::size_t kResends = 9;
    const std::chrono::milliseconds ceiling(kResendCeilingMs);
    CReceiverRun run(m_host, "127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.WaitForRequests(kUnanswered + 1 + kResends, ceiling * kResends + 5s));
    run.StopAndTime();

    const std::vector<CScriptPeer::Request> requests = peer.Requests();
    std::vector<CScriptPeer::Clock::duration> silences;
    for (std::size_t i = kUnanswered + 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[kUnanswered].bytes, requests[i].bytes) << "re-send " << i - kUnanswered;
        silences.push_back(requests[i].came - requests[i - 1].came);
    }
    ASSERT_GE(silences.size(), kResends);
    EXPECT_LT(silences.front(), 500ms);
    for (std::size_t i = 1; i < silences.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "re-send " << i + 1);
        // Never sooner than the one before; a little early for the clocks'
        // granularity and the peer's wake-up.
        EXPECT_GE(silences[i], silences[i - 1] * 3 / 4);
        if (i + 3 >= kResends && i < kResends) {
            EXPECT_GE(silences[i], ceiling * 3 / 4);
            EXPECT_LT(silences[i], ceiling + 250ms);
        }
    }
    EXPECT_EQ(requests.size() - kUnanswered - 1, m_host.Statistics().Snapshot().counts.resent);
}

// Requests and answers lost on a link of 20 ms round trip, both ways: each
// loss costs one re-send, never before a round trip, most within a few and
// every one far below a second; the reference server answers a repeated
// echo with what it sent, so nothing is missing in the end.
TEST_F(NativeReceiverTest, ThroughALossyLinkEachLossIsAskedForAgainWithinAFewRoundTrips) {
    constexpr auto kRoundTrip = 20ms;
    ServerOptions options = server_test::TestOptions();
    options.loop = true;
    options.stopAndWait = true; // the one-datagram exchange's re-sends
    server_test::CRunningServer server(Frames(20, 4ms, 5000), options);
    CRunningRelay relay(RelayTo(server.Port(), "delay=10,loss=0.04", 22));
    ASSERT_TRUE(relay.Running()) << relay.Error();
    CRecordingLink link;
    CReceiverRun run(m_host, "127.0.0.1", relay.Port(), &link);
    const auto until = Clock::now() + 20s;
    while (m_host.Statistics().Snapshot().counts.datagrams < 150 && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    run.StopAndTime();
    const RelayCounts links = relay.Stop();
    SCOPED_TRACE(relay.Summary());

    const ReceiverCounts counts = m_host.Statistics().Snapshot().counts;
    ASSERT_GE(counts.datagrams, 150u);
    EXPECT_GE(links.toServer.lost, 2u);
    EXPECT_GE(links.toClient.lost, 2u);
    const std::uint64_t losses = links.toServer.lost + links.toClient.lost;
    EXPECT_GE(counts.resent + 2, losses); // the last may not have been asked for yet
    EXPECT_LE(counts.resent, losses + 2);
    std::vector<Clock::duration> silences = ResendSilences(link.Sends());
    ASSERT_EQ(counts.resent, silences.size());
    std::sort(silences.begin(), silences.end());
    EXPECT_GE(silences.front(), kRoundTrip * 3 / 4);
    EXPECT_LT(silences[silences.size() / 2], kRoundTrip * 3);
    // A re-send lost as well, or losses one after another, double it.
    EXPECT_LT(silences.back(), 500ms);
    EXPECT_EQ(0u, counts.lost);
    EXPECT_EQ(0u, counts.incomplete);
    EXPECT_GE(counts.roundTripUs, 15000u);
    EXPECT_LE(counts.roundTripUs, 40000u);
}

// A live server holds each frame's first fragment until the frame is due,
// longer than the round trip and than its variation among the fragments that
// come at once: the pace keeps those held answers from being asked for again.
TEST_F(NativeReceiverTest, ALiveServersHeldAnswersAreNotAskedForAgain) {
    ServerOptions options = server_test::TestOptions();
    options.fast = false;
    options.loop = true;
    options.stopAndWait = true; // the one-datagram exchange's timer
    // Four fragments a frame, 12.5 frames a second: a frame's fragments take
    // half of its 80 ms over this link, the other half its first one is held.
    server_test::CRunningServer server(Frames(10, 80ms, 14000), options);
    CRunningRelay relay(RelayTo(server.Port(), "delay=5", 1));
    ASSERT_TRUE(relay.Running()) << relay.Error();
    CReceiverRun run(m_host, "127.0.0.1", relay.Port());
    std::this_thread::sleep_for(3s);
    run.StopAndTime();

    const ReceiverCounts counts = m_host.Statistics().Snapshot().counts;
    EXPECT_GE(counts.videoFrames, 25u) << "it kept up with the stream";
    EXPECT_LE(counts.resent, 1u);
    EXPECT_EQ(0u, counts.oldOrRepeated);
}

// A server that answers every request with its next datagram, and now and
// then stops for 150 ms, then answers what queued: the request and each of
// its re-sends. Each of those answers but one would stay in flight for good
// if it was answered with a request; counted at the relay, what reached the
// client and was never read when it stopped is the datagrams in flight.
TEST_F(NativeReceiverTest, AServerAnsweringEveryRequestKeepsAtMostOneExtraInFlight) {
    using namespace test_datagrams;
    CScriptPeer peer([](const Bytes& request, int n) -> std::vector<Bytes> {
        if (n == 0)
            return PeerScript(Answer::Streams)(request, n);
        if (n % 25 == 0)
            std::this_thread::sleep_for(150ms);
        return {Encode(V(std::uint32_t(n), std::uint32_t(n), 1, 1, 1))};
    });
    CRunningRelay relay(RelayTo(peer.Port(), "delay=2,loss=0.02", 7));
    ASSERT_TRUE(relay.Running()) << relay.Error();
    CReceiverRun run(m_host, "127.0.0.1", relay.Port());
    const auto until = Clock::now() + 20s;
    while (m_host.Statistics().Snapshot().counts.datagrams < 400 && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    run.StopAndTime();
    std::this_thread::sleep_for(500ms); // what is on its way arrives or is lost
    const RelayCounts links = relay.Stop();
    SCOPED_TRACE(relay.Summary());

    const ReceiverCounts counts = m_host.Statistics().Snapshot().counts;
    ASSERT_GE(counts.datagrams, 400u);
    EXPECT_GE(counts.resent, 20u) << "the server's stops were asked through";
    EXPECT_EQ(0u, links.toClient.unsent);
    // The answer to the last request (unless it or the request was lost),
    // and at most one more.
    EXPECT_LE(links.toClient.sent - 1 - counts.datagrams, 2u); // not the register reply
}

TEST_F(NativeReceiverTest, ADatagramLongerThanTheBufferEndsTheRun) {
    ServerOptions options = server_test::TestOptions();
    options.loop = true;
    options.faults.overlongAfter = 3;
    server_test::CRunningServer server(Clip(), options);
    CReceiverRun run(m_host, "127.0.0.1", server.Port());
    ASSERT_TRUE(run.WaitForEnd(5s)) << "the run went on after the over-long datagram";

    const ReceiverSnapshot snapshot = m_host.Statistics().Snapshot();
    EXPECT_EQ(ReceiverState::Ended, snapshot.state);
    EXPECT_EQ(3u, snapshot.counts.datagrams); // the ones before it
    EXPECT_EQ(1, m_host.EndStreamsCalls());
    EXPECT_TRUE(m_host.Failures().empty());
    EXPECT_TRUE(m_sink.Messages().empty());
}

// The exchange has no closing message: a server that stops answering while
// the receiver streams has ended its broadcast once the host's bound has
// passed. The request still goes again meanwhile; the silence counts from
// the request it leaves unanswered, re-sends or not.
TEST_F(NativeReceiverTest, ASilenceOfTheHostsBoundEndsTheBroadcastAfterWhatItHolds) {
    using namespace test_datagrams;
    constexpr std::uint32_t kBoundSeconds = 2;
    const std::chrono::seconds bound(kBoundSeconds);
    m_host.SetEndAfterSilence(kBoundSeconds);
    const Bytes first = Encode(V(1, 1, 1, 1, 1));
    CScriptPeer peer([&](const Bytes& request, int n) -> std::vector<Bytes> {
        if (n == 0)
            return PeerScript(Answer::Streams)(request, n);
        if (n == 1)
            return {first};
        return {}; // silence from the second data request on
    });
    constexpr std::size_t kUnanswered = 2; // register, first data request, then this one
    CReceiverRun run(m_host, "127.0.0.1", peer.Port());
    ASSERT_TRUE(run.WaitForEnd(bound + 5s)) << "the broadcast did not end";
    const auto ended = Clock::now();

    const std::vector<CScriptPeer::Request> requests = peer.Requests();
    ASSERT_GT(requests.size(), kUnanswered + 1) << "no re-send during the silence";
    const auto silence = ended - requests[kUnanswered].came;
    // Early only by the clocks' granularity; late by a receive slice and the
    // test's own polling.
    EXPECT_GE(silence, bound - 50ms);
    EXPECT_LT(silence, bound + 1s);
    for (std::size_t i = kUnanswered + 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[kUnanswered].bytes, requests[i].bytes) << "re-send " << i;

    const ReceiverSnapshot snapshot = m_host.Statistics().Snapshot();
    EXPECT_EQ(ReceiverState::ServerWentSilent, snapshot.state);
    EXPECT_EQ(ReceiverState::Streaming, snapshot.reached);
    EXPECT_EQ(requests.size() - kUnanswered - 1, snapshot.counts.resent);
    EXPECT_EQ(1u, snapshot.counts.videoFrames);
    EXPECT_EQ(1, m_host.FinishStreamsCalls());
    EXPECT_EQ(0, m_host.EndStreamsCalls());
    EXPECT_TRUE(m_host.Failures().empty());
    EXPECT_TRUE(m_sink.Messages().empty());
    const std::vector<std::string> lines = m_sink.Lines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                            "The server went silent for 2 s: the streams end with what they "
                            "hold\n"));
    EXPECT_TRUE(Contains(lines, "NetThread is over!\n"));
}

// The reference server's stalls, each shorter than the bound, hold the
// stream up without ending it: the whole clip arrives, and only the silence
// after its end ends the broadcast.
TEST_F(NativeReceiverTest, StallsShorterThanTheBoundAreFollowedToTheClipsEnd) {
    m_host.SetEndAfterSilence(4);
    const Media clip = Clip();
    ServerOptions options = server_test::TestOptions();
    options.faults.stallEvery = 20;
    options.faults.stallForMs = 1500;
    server_test::CRunningServer server(clip, options);
    CReceiverRun run(m_host, "127.0.0.1", server.Port());
    ASSERT_TRUE(run.WaitForEnd(30s)) << "the broadcast did not end";

    std::size_t videoFrames = 0, audioFrames = 0;
    for (const MediaFrame& frame : clip.frames)
        ++(frame.stream == MediaStream::Video ? videoFrames : audioFrames);
    EXPECT_EQ(videoFrames, m_host.VideoReader().Records().size());
    EXPECT_EQ(audioFrames, m_host.AudioReader().Records().size());
    const ReceiverSnapshot snapshot = m_host.Statistics().Snapshot();
    EXPECT_EQ(ReceiverState::ServerWentSilent, snapshot.state);
    EXPECT_EQ(0u, snapshot.counts.lost);
    EXPECT_GE(server.Stop().stalls, 2u);
    EXPECT_EQ(1, m_host.FinishStreamsCalls());
    EXPECT_EQ(0, m_host.EndStreamsCalls());
}

// Frames are gathered for the rings a few milliseconds; one that nothing
// follows still goes in, while the receiver waits for the server, and the
// put semaphore is free during every receive. A stop puts what is gathered.
struct GatherCase {
    const char* what;
    int stopAfter; // datagrams, the register reply first; 0: never
};

class NativeReceiverGathers : public NativeReceiverTest,
                              public ::testing::WithParamInterface<GatherCase> {};

TEST_P(NativeReceiverGathers, AndTheFramesGoInWithNoReceiveUnderThePutHold) {
    using namespace test_datagrams;
    const Bytes frame = Encode(V(1, 1, 1, 1, 1));
    CScriptPeer peer([&](const Bytes& request, int n) -> std::vector<Bytes> {
        if (n == 0)
            return PeerScript(Answer::Streams)(request, n);
        if (n == 1)
            return {frame};
        return {}; // silence after the one frame
    });
    CPutHoldWatchingLink link(m_host, GetParam().stopAfter);
    CReceiverRun run(m_host, "127.0.0.1", peer.Port(), &link);
    ASSERT_TRUE(m_host.VideoReader().WaitFor(1, 5s));
    if (GetParam().stopAfter != 0) {
        EXPECT_TRUE(run.WaitForEnd(5s));
    }
    run.StopAndTime();

    EXPECT_EQ(Bytes(frame.begin() + kDataHeaderSize, frame.end()),
              m_host.VideoReader().Records()[0].data);
    EXPECT_GE(link.Receives(), 2);
    EXPECT_EQ(0, link.ReceivesWithThePutHoldTaken());
    EXPECT_EQ(1u, m_host.Statistics().Snapshot().counts.videoFrames);
}

INSTANTIATE_TEST_SUITE_P(Cases, NativeReceiverGathers,
                         ::testing::Values(GatherCase{"WhenTheServerFallsSilent", 0},
                                           GatherCase{"WhenStoppedWithTheFrameGathered", 2}),
                         [](const auto& test) { return std::string(test.param.what); });

// The records a clip's frames make in the rings, video and audio.
struct ClipRecords {
    std::vector<Record> video, audio;
};

ClipRecords RecordsOf(const Media& clip) {
    ClipRecords records;
    for (const MediaFrame& frame : clip.frames) {
        if (frame.stream == MediaStream::Video)
            records.video.push_back({frame.key ? 1u : 0u, frame.start, frame.start, frame.data});
        else
            records.audio.push_back({0, frame.start, frame.stop, frame.data});
    }
    return records;
}

std::vector<Record> FirstOf(std::vector<Record> records, std::size_t n) {
    records.resize(std::min(n, records.size()));
    return records;
}

// How many of the records came first, each as it was, once and in order,
// maybe with some left out: the walk stops at the first that is not.
std::size_t InOrderFrom(const std::vector<Record>& expected, const std::vector<Record>& records) {
    std::size_t matched = 0, next = 0;
    for (const Record& record : records) {
        const auto it = std::find(expected.begin() + std::ptrdiff_t(next), expected.end(), record);
        if (it == expected.end())
            break;
        next = std::size_t(it - expected.begin()) + 1;
        ++matched;
    }
    return matched;
}

// The server's offer taken, or refused with --stop-and-wait: either way the
// whole clip reaches the rings as it was; on the wire the one-datagram
// exchange is every byte it was (5-byte requests echoing each datagram in
// turn), the pipelined one window reports only.
struct ExchangeCase {
    const char* name;
    bool bStopAndWait;
};

class NativeReceiverExchanges : public NativeReceiverTest,
                                public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(NativeReceiverExchanges, BringTheWholeClipWithTheirOwnRequests) {
    const Media clip = Frames(40, 4ms, 6000); // 2 fragments a video frame: 120 datagrams
    const ClipRecords expected = RecordsOf(clip);
    ServerOptions options = server_test::TestOptions();
    options.stopAndWait = GetParam().bStopAndWait;
    server_test::CRunningServer server(clip, options);
    CRecordingLink link;
    CReceiverRun run(m_host, "127.0.0.1", server.Port(), &link);
    ASSERT_TRUE(m_host.VideoReader().WaitFor(expected.video.size(), 10s));
    ASSERT_TRUE(m_host.AudioReader().WaitFor(expected.audio.size(), 10s));
    EXPECT_LT(run.StopAndTime(), kStopWithin);
    const ServerStats stats = server.Stop();

    EXPECT_EQ(expected.video, m_host.VideoReader().Records());
    EXPECT_EQ(expected.audio, m_host.AudioReader().Records());
    const ReceiverCounts counts = m_host.Statistics().Snapshot().counts;
    EXPECT_EQ(0u, counts.lost);
    EXPECT_EQ(0u, counts.oldOrRepeated);
    const std::vector<CRecordingLink::Sent> sends = link.Sends();
    ASSERT_GE(sends.size(), 2u);
    EXPECT_EQ((Bytes{0, 0, 0, 0, REQ_REGISTER}), sends[0].bytes);
    if (GetParam().bStopAndWait) {
        EXPECT_EQ(0u, stats.pipelinedClients);
        EXPECT_EQ(0u, counts.window);
        EXPECT_EQ(0u, counts.latencyUs) << "the pins' times as they were";
        const std::size_t datagrams = stats.dataDatagrams;
        ASSERT_GE(sends.size(), datagrams + 2);
        // After the token's echo, one request per datagram, echoing its seq.
        for (std::size_t i = 1; i < sends.size(); ++i) {
            ASSERT_EQ(std::size_t(kRequestSize), sends[i].bytes.size()) << "request " << i;
            EXPECT_EQ(REQ_DATA, sends[i].bytes[kCodeOffset]);
            if (i >= 2 && i < datagrams + 2) {
                EXPECT_EQ(std::uint32_t(i - 1), ReadEcho(sends[i].bytes.data()));
            }
        }
    } else {
        EXPECT_EQ(1u, stats.pipelinedClients);
        EXPECT_GE(counts.window, CPipelineTiming::kSmallestWindow);
        EXPECT_GE(counts.latencyUs, 100000u) << "at least 100 ms, under three round trips";
        EXPECT_LE(counts.latencyUs, 3 * counts.roundTripUs + 100000);
        for (std::size_t i = 1; i < sends.size(); ++i) {
            WindowReport report{};
            EXPECT_TRUE(ReadWindowReport(sends[i].bytes.data(), int(sends[i].bytes.size()), report))
                << "report " << i;
        }
        EXPECT_EQ(0u, stats.ignoredReports);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NativeReceiverExchanges,
                         ::testing::Values(ExchangeCase{"Pipelined", false},
                                           ExchangeCase{"StopAndWait", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A register reply whose block is not whole, not ours or not of our version
// is a server of the one-datagram exchange: the receiver sends it the 5-byte
// data request, as without the extension, and streams. Only the exact block
// gets a window report.
struct BlockCase {
    const char* name;
    int cutTo;       // the reply's length, -1 for all 22 bytes
    int changeAt;    // a byte changed, -1 for none
    std::uint8_t to; // its new value
    bool bPipelined;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

Bytes ReplyWithBlock(const BlockCase& c) {
    Bytes reply = {9, 8, 7, 6, 0, 0x40, 0x01, 0xF0, 0x00, 25};
    reply.resize(kOfferingReplySize);
    WriteRegisterReply(reply.data(), {REPLY_ACCEPTED, 320, 240, 25, 0x06070809});
    WritePipelineOffer(reply.data(), {kPipelineVersion, 64});
    if (c.changeAt >= 0)
        reply[std::size_t(c.changeAt)] = c.to;
    if (c.cutTo >= 0)
        reply.resize(std::size_t(c.cutTo));
    return reply;
}

class NativeReceiverReadsTheBlock : public NativeReceiverTest,
                                    public ::testing::WithParamInterface<BlockCase> {};

TEST_P(NativeReceiverReadsTheBlock, AndRunsTheExchangeItSays) {
    using namespace test_datagrams;
    const BlockCase& c = GetParam();
    const Bytes frame = Encode(V(1, 1, 1, 1, 1));
    CScriptPeer peer([&](const Bytes&, int n) -> std::vector<Bytes> {
        if (n == 0)
            return {ReplyWithBlock(c)};
        if (n == 1)
            return {frame};
        return {};
    });
    CReceiverRun run(m_host, "127.0.0.1", peer.Port());
    ASSERT_TRUE(m_host.VideoReader().WaitFor(1, 5s));
    run.StopAndTime();

    const std::vector<CScriptPeer::Request> requests = peer.Requests();
    ASSERT_GE(requests.size(), 2u);
    const Bytes& first = requests[1].bytes;
    if (c.bPipelined) {
        WindowReport report{};
        ASSERT_TRUE(ReadWindowReport(first.data(), int(first.size()), report));
        EXPECT_EQ(0x06070809u, report.token);
        EXPECT_EQ(0u, report.cumulative);
        EXPECT_GE(report.window, 1u);
        EXPECT_LE(report.window, 64u); // the offer's largest
    } else {
        EXPECT_EQ((Bytes{9, 8, 7, 6, REQ_DATA}), first) << "the token's echo, as always";
        EXPECT_EQ(0u, m_host.Statistics().Snapshot().counts.window);
    }
    EXPECT_EQ((CTestHost::Format{25, 320, 240}), m_host.VideoFormat());
    EXPECT_TRUE(m_host.Failures().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeReceiverReadsTheBlock,
    ::testing::Values(BlockCase{"Whole", -1, -1, 0, true},
                      BlockCase{"NoBlock", kRegisterReplySize, -1, 0, false},
                      BlockCase{"TagOnly", kOfferVersionOffset, -1, 0, false},
                      BlockCase{"WindowCut", kOfferingReplySize - 1, -1, 0, false},
                      BlockCase{"TagsFirstByte", -1, kOfferTagOffset, 0x88, false},
                      BlockCase{"TagsLastByte", -1, kOfferVersionOffset - 1, 0x0B, false},
                      BlockCase{"VersionZero", -1, kOfferVersionOffset, 0, false},
                      BlockCase{"VersionTwo", -1, kOfferVersionOffset, 2, false},
                      BlockCase{"WindowZero", -1, kOfferMaxWindowOffset, 0, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Through the relay: lost datagrams and reports both ways, reordering and
// duplication. The rings get the frames of the clip once each, in order,
// none mixed: what one datagram at a time brings over a perfect link. A gap
// asked for twice in vain is given up (a few at this loss, none without).
struct LinkCase {
    const char* name;
    const char* link; // each way
    std::uint64_t seed;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeReceiverPipelines : public NativeReceiverTest,
                                public ::testing::WithParamInterface<LinkCase> {};

TEST_P(NativeReceiverPipelines, TheClipOverALinkThatMisbehaves) {
    const LinkCase& c = GetParam();
    const Media clip = Frames(60, 4ms, 6000); // 180 datagrams a pass
    const ClipRecords expected = RecordsOf(clip);
    ServerOptions options = server_test::TestOptions();
    // Looping: what follows the first pass shows any loss at its end.
    options.loop = true;
    server_test::CRunningServer server(clip, options);
    CRunningRelay relay(RelayTo(server.Port(), c.link, c.seed));
    ASSERT_TRUE(relay.Running()) << relay.Error();
    CReceiverRun run(m_host, "127.0.0.1", relay.Port());
    ASSERT_TRUE(m_host.VideoReader().WaitFor(expected.video.size() * 2, 20s));
    ASSERT_TRUE(m_host.AudioReader().WaitFor(expected.audio.size() * 2, 20s));
    run.StopAndTime();
    const RelayCounts links = relay.Stop();
    const ServerStats stats = server.Stop();
    SCOPED_TRACE(relay.Summary());

    const ReceiverCounts counts = m_host.Statistics().Snapshot().counts;
    if (links.toClient.lost + links.toServer.lost == 0) {
        EXPECT_EQ(expected.video, FirstOf(m_host.VideoReader().Records(), expected.video.size()));
        EXPECT_EQ(expected.audio, FirstOf(m_host.AudioReader().Records(), expected.audio.size()));
        EXPECT_EQ(0u, counts.lost);
        EXPECT_EQ(0u, counts.incomplete);
    } else {
        EXPECT_GE(InOrderFrom(expected.video, m_host.VideoReader().Records()),
                  expected.video.size() * 95 / 100);
        EXPECT_GE(InOrderFrom(expected.audio, m_host.AudioReader().Records()),
                  expected.audio.size() * 95 / 100);
        EXPECT_LE(counts.lost, (links.toClient.lost + links.toServer.lost) / 4);
    }
    EXPECT_EQ(1u, stats.pipelinedClients);
    EXPECT_GE(counts.window, CPipelineTiming::kSmallestWindow);
    const DirectionCounts& down = links.toClient;
    if (down.lost > 0 || links.toServer.lost > 0) {
        EXPECT_GE(links.toServer.lost, 2u) << "reports were lost";
        EXPECT_GE(down.lost, 5u) << "data and re-sent datagrams were lost";
        EXPECT_GE(counts.resent, down.lost / 2);
        EXPECT_GE(counts.recovered, 1u);
        EXPECT_GE(stats.resent, 1u);
    }
    if (down.duplicated > 0) {
        EXPECT_GE(counts.oldOrRepeated, down.duplicated / 2) << "copies dropped before reassembly";
    }
    if (down.reordered > 0) {
        EXPECT_GE(down.reordered, 10u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeReceiverPipelines,
    ::testing::Values(LinkCase{"Loss", "delay=5,loss=0.08", 3},
                      LinkCase{"Reordering", "delay=5,jitter=4", 4},
                      LinkCase{"Duplication", "delay=2,duplicate=0.2", 5},
                      LinkCase{"AllAtOnce", "delay=10,jitter=5,loss=0.05,duplicate=0.05", 6}),
    [](const auto& test) { return std::string(test.param.name); });

// A window larger than the ring takes: the receiver bounds its window by
// what the ring holds, and while the pin falls behind it waits with the
// frame in hand; when the pin takes again the clip comes whole, nothing
// asked for again because nothing was dropped on the way.
TEST(NativeReceiverSmallRing, WaitsForThePinAndDropsNothing) {
    testing_support::CRecordingSink sink;
    constexpr std::uint32_t kSmallRing = 32 * 1024; // 8 of the largest datagrams
    CTestHost host(kSmallRing);
    const Media clip = Frames(100, 4ms, 3000); // 300 KB of video
    const ClipRecords expected = RecordsOf(clip);
    ServerOptions options = server_test::TestOptions();
    ASSERT_GT(options.largestWindow, kSmallRing / kReceiveBufferSize);
    server_test::CRunningServer server(clip, options);
    host.VideoReader().Pause(true);
    CReceiverRun run(host, "127.0.0.1", server.Port());
    ASSERT_TRUE(run.WaitForState(ReceiverState::Streaming, 5s));
    std::this_thread::sleep_for(1s);
    host.VideoReader().Pause(false);
    ASSERT_TRUE(host.VideoReader().WaitFor(expected.video.size(), 10s));
    ASSERT_TRUE(host.AudioReader().WaitFor(expected.audio.size(), 10s));
    run.StopAndTime();
    const ServerStats stats = server.Stop();

    EXPECT_EQ(expected.video, host.VideoReader().Records());
    EXPECT_EQ(expected.audio, host.AudioReader().Records());
    const ReceiverCounts counts = host.Statistics().Snapshot().counts;
    EXPECT_EQ(0u, counts.lost);
    EXPECT_EQ(0u, counts.tooLarge);
    EXPECT_EQ(0u, counts.resent);
    EXPECT_EQ(0u, stats.resent);
    EXPECT_EQ(1u, stats.pipelinedClients);
    EXPECT_LE(counts.window, kSmallRing / kReceiveBufferSize);
}

} // namespace
