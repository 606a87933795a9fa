// The relay on real sockets of 127.0.0.1, between a client and an echoing
// server of the test's own, each datagram numbered: what arrives at the far
// end against what the relay says it did. Times are checked against the
// relay's own schedule, and against the clock only from below.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/e2e/child_process.h"
#include "tests/support/e2e/run_lines.h"
#include "tests/support/relay/running_relay.h"

namespace {

using namespace std::chrono_literals;
using Clock = RelayClock;

struct Arrival {
    std::uint64_t index;
    std::uint16_t fromPort;
    Clock::time_point at;
};

// A UDP socket on 127.0.0.1 that writes down each numbered datagram it gets
// and, as the server, sends it straight back to where it came from.
class CPeer {
  public:
    explicit CPeer(bool bEcho) : m_bEcho(bEcho) {
        const auto local = CPeerAddress::FromText("127.0.0.1", 0);
        m_socket = CUniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
        const int size = 4 << 20;
        setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        EXPECT_EQ(0, bind(m_socket.Get(), local->Get(), local->Length()));
        EXPECT_EQ(0, getsockname(m_socket.Get(), m_bound.Room(), m_bound.RoomLength()));
        m_thread = std::thread([this] { Receive(); });
    }
    ~CPeer() {
        m_bStop = true;
        m_thread.join();
    }

    std::uint16_t Port() const { return m_bound.Port(); }

    // Sends datagram index, of size bytes, to that port of 127.0.0.1; when it went.
    Clock::time_point Send(std::uint16_t port, std::uint64_t index, std::size_t size = 64) const {
        std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, sizeof index), 0x5a);
        std::memcpy(bytes.data(), &index, sizeof index);
        const auto to = CPeerAddress::FromText("127.0.0.1", port);
        const Clock::time_point at = Clock::now();
        EXPECT_EQ(ssize_t(bytes.size()),
                  sendto(m_socket.Get(), bytes.data(), bytes.size(), 0, to->Get(), to->Length()));
        return at;
    }

    std::vector<Arrival> Arrivals() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_arrivals;
    }

  private:
    void Receive() {
        std::vector<std::uint8_t> bytes(65536);
        while (!m_bStop) {
            pollfd readable{m_socket.Get(), POLLIN, 0};
            if (poll(&readable, 1, 20) <= 0)
                continue;
            CPeerAddress from;
            const ssize_t length = recvfrom(m_socket.Get(), bytes.data(), bytes.size(), 0,
                                            from.Room(), from.RoomLength());
            if (length < ssize_t(sizeof(std::uint64_t)))
                continue;
            Arrival arrival{0, from.Port(), Clock::now()};
            std::memcpy(&arrival.index, bytes.data(), sizeof arrival.index);
            if (m_bEcho)
                sendto(m_socket.Get(), bytes.data(), std::size_t(length), 0, from.Get(),
                       from.Length());
            std::lock_guard<std::mutex> lock(m_lock);
            m_arrivals.push_back(arrival);
        }
    }

    const bool m_bEcho;
    CUniqueFd m_socket;
    CPeerAddress m_bound;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_lock;
    std::vector<Arrival> m_arrivals;
    std::thread m_thread;
};

struct SentRecord {
    std::uint64_t index;
    Clock::time_point at;
};

// What the relay decided and sent, per direction.
class CWatch final : public IRelayWatcher {
  public:
    // IRelayWatcher
    void Decided(const RelayDecision& decision) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_decisions[Index(decision.direction)].push_back(decision);
    }
    void Sent(Direction direction, std::uint64_t index, Clock::time_point at) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sends[Index(direction)].push_back({index, at});
    }

    std::vector<RelayDecision> Decisions(Direction direction) const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_decisions[Index(direction)];
    }
    std::vector<SentRecord> Sends(Direction direction) const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sends[Index(direction)];
    }

  private:
    static int Index(Direction d) { return d == Direction::ToServer ? 0 : 1; }
    mutable std::mutex m_lock;
    std::vector<RelayDecision> m_decisions[2];
    std::vector<SentRecord> m_sends[2];
};

// What the relay holds of one direction: neither sent nor dropped yet.
std::int64_t Held(const DirectionCounts& c) {
    return std::int64_t(c.received + c.duplicated) -
           std::int64_t(c.lost + c.lostInBurst + c.queueFull + c.overflow + c.sent + c.failed +
                        c.unsent);
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds timeout = 10s) {
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

RelayOptions Options(const char* toServer, const char* toClient, std::uint64_t seed = 1) {
    RelayOptions options;
    options.seed = seed;
    std::string error;
    EXPECT_TRUE(ParseLinkConditions(toServer, options.toServer, error)) << error;
    EXPECT_TRUE(ParseLinkConditions(toClient, options.toClient, error)) << error;
    return options;
}

RelayOptions WithServer(RelayOptions options, std::uint16_t port) {
    options.serverPort = port;
    return options;
}

// Client, relay and echoing server.
struct Bed {
    explicit Bed(const RelayOptions& options) : relay(WithServer(options, server.Port()), &watch) {
        EXPECT_TRUE(relay.Running()) << relay.Error();
    }

    // Sends count datagrams of size bytes from the client, spacing apart and
    // numbered on from those before, at most a chunk ahead of what the relay
    // took in (so that no socket buffer overflows), and waits until each end
    // has what the relay sent it.
    void Exchange(std::uint64_t count, std::size_t size = 64,
                  std::chrono::milliseconds spacing = 0ms) {
        constexpr std::uint64_t kChunk = 50;
        const std::uint64_t before = relay.Counts().toServer.received;
        const std::uint64_t first = sendTimes.size();
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i % kChunk == 0) {
                ASSERT_TRUE(
                    WaitFor([&] { return relay.Counts().toServer.received >= before + i; }));
            }
            sendTimes[first + i] = client.Send(relay.Port(), first + i, size);
            std::this_thread::sleep_for(spacing);
        }
        ASSERT_TRUE(WaitFor([&] {
            const RelayCounts c = relay.Counts();
            return c.toServer.received == before + count && Held(c.toServer) == 0 &&
                   server.Arrivals().size() == c.toServer.sent &&
                   c.toClient.received == c.toServer.sent && Held(c.toClient) == 0 &&
                   client.Arrivals().size() == c.toClient.sent;
        })) << relay.Summary();
    }

    // What reached the end of that direction.
    std::vector<Arrival> FarEnd(Direction direction) const {
        return direction == Direction::ToServer ? server.Arrivals() : client.Arrivals();
    }

    CPeer server{true};
    CWatch watch;
    CRunningRelay relay;
    CPeer client{false};
    std::map<std::uint64_t, Clock::time_point> sendTimes;
};

Direction Other(Direction d) {
    return d == Direction::ToServer ? Direction::ToClient : Direction::ToServer;
}

std::vector<std::uint64_t> IndicesOf(const std::vector<Arrival>& arrivals) {
    std::vector<std::uint64_t> indices;
    for (const Arrival& a : arrivals)
        indices.push_back(a.index);
    return indices;
}

// Datagrams that arrived after one of a higher index, as the relay counts reordering.
std::uint64_t Overtaken(const std::vector<std::uint64_t>& indices) {
    std::uint64_t overtaken = 0, latest = 0;
    for (std::uint64_t index : indices) {
        overtaken += index + 1 < latest ? 1 : 0;
        latest = std::max(latest, index + 1);
    }
    return overtaken;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// --- Loss, bursts of loss and duplicates, in each direction ------------------

struct ImpairmentCase {
    const char* name;
    Direction direction;
    const char* conditions;
    Fate lostAs;
    double lostLow, lostHigh; // share of the datagrams lost
    double duplicatedLow, duplicatedHigh;
    double runLow, runHigh; // mean length of a run of lost datagrams
};

class RelayImpairment : public ::testing::TestWithParam<ImpairmentCase> {};

TEST_P(RelayImpairment, DropsAndDuplicatesWhatItSaysInItsDirectionOnly) {
    const ImpairmentCase& c = GetParam();
    const bool toServer = c.direction == Direction::ToServer;
    Bed bed(Options(toServer ? c.conditions : "", toServer ? "" : c.conditions, 3));
    constexpr std::uint64_t kCount = 2000;
    bed.Exchange(kCount);
    const RelayCounts counts = bed.relay.Counts();
    const DirectionCounts& mine = counts.Of(c.direction);
    const DirectionCounts& other = counts.Of(Other(c.direction));

    // The other direction passes everything as it came.
    EXPECT_EQ(other.received, other.sent) << DirectionCountsText(other);
    EXPECT_EQ(0u, other.duplicated + other.delayed + other.reordered);

    // The far end misses exactly what the relay decided to lose and gets
    // twice exactly what it decided to duplicate. With the other direction
    // clean and in order, index n of either direction is datagram n.
    std::map<std::uint64_t, int> times;
    for (const Arrival& a : bed.FarEnd(c.direction))
        ++times[a.index];
    std::set<std::uint64_t> missing, twice, decidedLost, decidedTwice;
    for (std::uint64_t i = 0; i < kCount; ++i) {
        if (times[i] == 0)
            missing.insert(i);
        if (times[i] == 2)
            twice.insert(i);
        ASSERT_LE(times[i], 2) << "datagram " << i;
    }
    for (const RelayDecision& d : bed.watch.Decisions(c.direction)) {
        if (d.decision.fate == Fate::Lost || d.decision.fate == Fate::LostInBurst)
            decidedLost.insert(d.index);
        if (d.decision.copies == 2)
            decidedTwice.insert(d.index);
        EXPECT_TRUE(d.decision.fate == Fate::Forwarded || d.decision.fate == c.lostAs)
            << "datagram " << d.index;
    }
    EXPECT_EQ(decidedLost, missing);
    EXPECT_EQ(decidedTwice, twice);
    EXPECT_EQ(missing.size(), mine.lost + mine.lostInBurst) << DirectionCountsText(mine);
    EXPECT_EQ(twice.size(), mine.duplicated);
    EXPECT_EQ(mine.received - missing.size() + twice.size(), mine.sent);

    const double lost = double(missing.size()) / kCount;
    const double duplicated = double(twice.size()) / kCount;
    EXPECT_GE(lost, c.lostLow);
    EXPECT_LE(lost, c.lostHigh);
    EXPECT_GE(duplicated, c.duplicatedLow);
    EXPECT_LE(duplicated, c.duplicatedHigh);
    std::uint64_t runs = 0;
    for (std::uint64_t i : missing)
        runs += i == 0 || !missing.count(i - 1) ? 1 : 0;
    const double meanRun = runs == 0 ? 0 : double(missing.size()) / double(runs);
    EXPECT_GE(meanRun, c.runLow);
    EXPECT_LE(meanRun, c.runHigh);
}

// Independent loss of 0.1 comes in runs of 1.1 on average; bursts that start
// before 2 % of datagrams and last 10 lose a sixth of them, 10 in a row.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelayImpairment,
    ::testing::Values(ImpairmentCase{"LossToServer", Direction::ToServer, "loss=0.1", Fate::Lost,
                                     0.07, 0.13, 0, 0, 1, 1.5},
                      ImpairmentCase{"LossToClient", Direction::ToClient, "loss=0.1", Fate::Lost,
                                     0.07, 0.13, 0, 0, 1, 1.5},
                      ImpairmentCase{"BurstsToServer", Direction::ToServer,
                                     "burst=0.02,burst-length=10", Fate::LostInBurst, 0.08, 0.28, 0,
                                     0, 5, 20},
                      ImpairmentCase{"BurstsToClient", Direction::ToClient,
                                     "burst=0.02,burst-length=10", Fate::LostInBurst, 0.08, 0.28, 0,
                                     0, 5, 20},
                      ImpairmentCase{"DuplicatesToServer", Direction::ToServer, "duplicate=0.2",
                                     Fate::Lost, 0, 0, 0.16, 0.24, 0, 0},
                      ImpairmentCase{"DuplicatesToClient", Direction::ToClient, "duplicate=0.2",
                                     Fate::Lost, 0, 0, 0.16, 0.24, 0, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// --- The seed ----------------------------------------------------------------

struct SeededRun {
    std::vector<Fate> fates[2];
    std::vector<int> copies[2];
    std::vector<std::uint64_t> serverGot;
};

SeededRun RunSeeded(std::uint64_t seed) {
    const char* link = "loss=0.05,burst=0.01,burst-length=4,duplicate=0.05";
    Bed bed(Options(link, link, seed));
    bed.Exchange(600);
    SeededRun run;
    for (Direction d : {Direction::ToServer, Direction::ToClient})
        for (const RelayDecision& decision : bed.watch.Decisions(d)) {
            run.fates[int(d)].push_back(decision.decision.fate);
            run.copies[int(d)].push_back(decision.decision.copies);
        }
    run.serverGot = IndicesOf(bed.server.Arrivals());
    return run;
}

TEST(RelaySeed, TheSameSeedMakesTheSameDecisionsAndAnotherOthers) {
    const SeededRun first = RunSeeded(5), again = RunSeeded(5), other = RunSeeded(6);
    for (int d : {0, 1}) {
        ASSERT_FALSE(first.fates[d].empty());
        EXPECT_EQ(first.fates[d], again.fates[d]) << "direction " << d;
        EXPECT_EQ(first.copies[d], again.copies[d]) << "direction " << d;
        EXPECT_NE(first.fates[d], other.fates[d]) << "direction " << d;
    }
    EXPECT_EQ(first.serverGot, again.serverGot);
    // The two directions draw apart, though from one seed.
    EXPECT_NE(std::vector<Fate>(first.fates[0].begin(), first.fates[0].begin() + 300),
              std::vector<Fate>(first.fates[1].begin(), first.fates[1].begin() + 300));
}

// Datagram n's luck is its own: what the rate limit drops, which hangs on
// timing, leaves the loss of the others where the seed put it.
TEST(RelaySeed, LossFallsOnTheSameDatagramsWhateverTheRateLimitDrops) {
    const char* links[2] = {"loss=0.1", "loss=0.1,pps=200,queue=2"};
    std::vector<bool> lost[2];
    std::uint64_t queueFull = 0;
    for (int run : {0, 1}) {
        Bed bed(Options(links[run], "", 5));
        bed.Exchange(300);
        for (const RelayDecision& d : bed.watch.Decisions(Direction::ToServer))
            lost[run].push_back(d.decision.fate == Fate::Lost);
        queueFull = bed.relay.Counts().toServer.queueFull;
    }
    EXPECT_GT(queueFull, 50u);
    ASSERT_EQ(300u, lost[0].size());
    EXPECT_EQ(lost[0], lost[1]);
}

// --- Delay and jitter ----------------------------------------------------------

class RelayDelay : public ::testing::TestWithParam<Direction> {};

TEST_P(RelayDelay, HoldsEachDatagramForTheDelayInItsDirectionOnly) {
    const Direction direction = GetParam();
    const bool toServer = direction == Direction::ToServer;
    Bed bed(Options(toServer ? "delay=80" : "", toServer ? "" : "delay=80"));
    constexpr std::uint64_t kCount = 20;
    // Each arrival wakes the relay while the ones before are held.
    bed.Exchange(kCount, 64, 10ms);
    const RelayCounts counts = bed.relay.Counts();
    EXPECT_EQ(kCount, counts.Of(direction).delayed);
    EXPECT_EQ(0u, counts.Of(Other(direction)).delayed);

    const auto decisions = bed.watch.Decisions(direction);
    const auto sends = bed.watch.Sends(direction);
    ASSERT_EQ(kCount, decisions.size());
    ASSERT_EQ(kCount, sends.size());
    for (std::uint64_t i = 0; i < kCount; ++i) {
        const RelayDecision& d = decisions[i];
        ASSERT_EQ(i, sends[i].index);
        EXPECT_NEAR(80.0, Ms(d.decision.due[0] - d.arrivedAt), 0.001) << "datagram " << i;
        EXPECT_GE(sends[i].at, d.decision.due[0]) << "datagram " << i;
        // Late only as a busy machine makes it.
        EXPECT_LT(Ms(sends[i].at - d.arrivedAt), 80 + 2000) << "datagram " << i;
    }
    // And from the client's send to the far end, never sooner.
    const auto arrivals = bed.FarEnd(direction);
    ASSERT_EQ(kCount, arrivals.size());
    for (const Arrival& a : arrivals)
        EXPECT_GE(Ms(a.at - bed.sendTimes.at(a.index)), 80.0) << "datagram " << a.index;
}

INSTANTIATE_TEST_SUITE_P(Directions, RelayDelay,
                         ::testing::Values(Direction::ToServer, Direction::ToClient),
                         [](const auto& test) {
                             return std::string(test.param == Direction::ToServer ? "ToServer"
                                                                                  : "ToClient");
                         });

struct JitterCase {
    const char* name;
    Direction direction;
    const char* conditions;
    double jitterMs;
};

class RelayJitter : public ::testing::TestWithParam<JitterCase> {};

TEST_P(RelayJitter, DrawsDelaysAroundTheDelayAndReordersOnlyWithJitter) {
    const JitterCase& c = GetParam();
    const bool toServer = c.direction == Direction::ToServer;
    Bed bed(Options(toServer ? c.conditions : "", toServer ? "" : c.conditions, 9));
    constexpr std::uint64_t kCount = 300;
    bed.Exchange(kCount);

    const auto decisions = bed.watch.Decisions(c.direction);
    ASSERT_EQ(kCount, decisions.size());
    double shortest = 1e9, longest = 0;
    for (const RelayDecision& d : decisions) {
        const double delay = Ms(d.decision.due[0] - d.arrivedAt);
        shortest = std::min(shortest, delay);
        longest = std::max(longest, delay);
    }
    EXPECT_GE(shortest, 50 - c.jitterMs - 0.001);
    EXPECT_LE(longest, 50 + c.jitterMs + 0.001);
    // Spread over the range, not bunched in its middle.
    EXPECT_LE(shortest, 50 - c.jitterMs / 2 + 0.001);
    EXPECT_GE(longest, 50 + c.jitterMs / 2 - 0.001);

    // Sent in the order they fell due, never before, and the far end got
    // them in that order.
    const auto sends = bed.watch.Sends(c.direction);
    ASSERT_EQ(kCount, sends.size());
    std::vector<std::uint64_t> sentOrder;
    for (std::size_t i = 0; i < sends.size(); ++i) {
        const auto& due = decisions[sends[i].index].decision.due[0];
        EXPECT_GE(sends[i].at, due);
        if (i > 0) {
            EXPECT_GE(due, decisions[sends[i - 1].index].decision.due[0]) << "send " << i;
        }
        sentOrder.push_back(sends[i].index);
    }
    const std::vector<std::uint64_t> farEnd = IndicesOf(bed.FarEnd(c.direction));
    EXPECT_EQ(sentOrder, farEnd);
    const std::uint64_t overtaken = Overtaken(farEnd);
    EXPECT_EQ(overtaken, bed.relay.Counts().Of(c.direction).reordered);
    if (c.jitterMs > 0) {
        EXPECT_GT(overtaken, 10u);
    } else {
        EXPECT_TRUE(std::is_sorted(farEnd.begin(), farEnd.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayJitter,
    ::testing::Values(JitterCase{"ToServer", Direction::ToServer, "delay=50,jitter=40", 40},
                      JitterCase{"ToClient", Direction::ToClient, "delay=50,jitter=40", 40},
                      JitterCase{"NoJitterKeepsOrder", Direction::ToServer, "delay=50", 0}),
    [](const auto& test) { return std::string(test.param.name); });

// --- The rate limit ----------------------------------------------------------

struct RateCase {
    const char* name;
    Direction direction;
    const char* conditions; // each of the datagrams below holds the link for 50 ms
    std::size_t size;
};

class RelayRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(RelayRate, SpreadsDatagramsAndDropsBeyondItsQueue) {
    const RateCase& c = GetParam();
    const bool toServer = c.direction == Direction::ToServer;
    Bed bed(Options(toServer ? c.conditions : "", toServer ? "" : c.conditions));
    constexpr std::uint64_t kCount = 20;
    constexpr std::size_t kQueue = 5;
    constexpr double kServiceMs = 50;
    // All at once, and again once the queue has drained.
    bed.Exchange(kCount, c.size);
    bed.Exchange(kCount, c.size);

    // Each datagram finds in the queue those before it that are not through
    // the link yet (with no delay, due when through): it waits behind fewer
    // than the queue's bound, or is dropped at it.
    const auto decisions = bed.watch.Decisions(c.direction);
    ASSERT_EQ(2 * kCount, decisions.size());
    std::vector<const RelayDecision*> forwarded;
    std::uint64_t dropped = 0;
    for (const RelayDecision& d : decisions) {
        std::size_t waiting = 0;
        for (const RelayDecision* before : forwarded)
            waiting += before->decision.due[0] > d.arrivedAt ? 1 : 0;
        if (d.decision.fate == Fate::QueueFull) {
            ++dropped;
            EXPECT_EQ(kQueue, waiting) << "datagram " << d.index;
        } else {
            ASSERT_EQ(Fate::Forwarded, d.decision.fate);
            EXPECT_LT(waiting, kQueue) << "datagram " << d.index;
            forwarded.push_back(&d);
        }
    }
    EXPECT_GE(forwarded.size(), 2 * kQueue);
    EXPECT_GE(dropped, 2u);
    const RelayCounts counts = bed.relay.Counts();
    EXPECT_EQ(dropped, counts.Of(c.direction).queueFull);
    EXPECT_EQ(forwarded.size(), counts.Of(c.direction).sent);
    for (std::size_t i = 1; i < forwarded.size(); ++i)
        EXPECT_GE(Ms(forwarded[i]->decision.due[0] - forwarded[i - 1]->decision.due[0]),
                  kServiceMs - 0.001);

    // At the far end the k-th came no sooner than k + 1 link times after the first was sent.
    const auto arrivals = bed.FarEnd(c.direction);
    ASSERT_EQ(forwarded.size(), arrivals.size());
    const Clock::time_point firstSent = bed.sendTimes.at(0);
    for (std::size_t k = 0; k < arrivals.size(); ++k)
        EXPECT_GE(Ms(arrivals[k].at - firstSent), double(k + 1) * kServiceMs - 0.001)
            << "arrival " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayRate,
    ::testing::Values(RateCase{"DatagramsToServer", Direction::ToServer, "pps=20,queue=5", 100},
                      RateCase{"BytesToServer", Direction::ToServer, "rate=2000,queue=5", 100},
                      RateCase{"BytesBeforeDatagrams", Direction::ToServer,
                               "rate=2000,pps=1000,queue=5", 100},
                      RateCase{"DatagramsToClient", Direction::ToClient, "pps=20,queue=5", 100}),
    [](const auto& test) { return std::string(test.param.name); });

// --- Clients, bounds, stopping -----------------------------------------------

TEST(RelayClients, EachClientHasASocketOfItsOwnTowardsTheServerAndGetsItsOwnAnswers) {
    CPeer server(true);
    RelayOptions options = WithServer(Options("", ""), server.Port());
    options.maxClients = 2;
    options.idleSeconds = 0.3;
    CRunningRelay relay(options);
    ASSERT_TRUE(relay.Running()) << relay.Error();
    CPeer first(false), second(false), third(false);
    first.Send(relay.Port(), 1);
    second.Send(relay.Port(), 2);
    ASSERT_TRUE(
        WaitFor([&] { return first.Arrivals().size() == 1 && second.Arrivals().size() == 1; }));
    // Beyond the bound of clients, nothing goes on.
    third.Send(relay.Port(), 3);
    ASSERT_TRUE(WaitFor([&] { return relay.Counts().toServer.overflow == 1; }));

    const auto got = server.Arrivals();
    ASSERT_EQ(2u, got.size());
    EXPECT_NE(got[0].fromPort, got[1].fromPort);
    for (const Arrival& a : got)
        EXPECT_NE(relay.Port(), a.fromPort);
    EXPECT_EQ(1u, first.Arrivals()[0].index);
    EXPECT_EQ(2u, second.Arrivals()[0].index);
    // Every answer came back from the relay's own port.
    EXPECT_EQ(relay.Port(), first.Arrivals()[0].fromPort);
    EXPECT_TRUE(third.Arrivals().empty());

    // A client silent beyond the idle time loses its socket, and its place.
    std::this_thread::sleep_for(600ms);
    third.Send(relay.Port(), 4);
    ASSERT_TRUE(WaitFor([&] { return third.Arrivals().size() == 1; })) << relay.Summary();
    first.Send(relay.Port(), 5);
    ASSERT_TRUE(WaitFor([&] { return first.Arrivals().size() == 2; })) << relay.Summary();
    const auto later = server.Arrivals();
    ASSERT_EQ(4u, later.size());
    EXPECT_EQ(5u, later[3].index);
    EXPECT_NE(got[0].fromPort, later[3].fromPort) << "the first client's socket was kept";
}

TEST(RelayStop, StopsAtOnceAndCountsWhatItHeldUnsent) {
    CPeer server(true);
    CRunningRelay relay(WithServer(Options("delay=30000", ""), server.Port()));
    ASSERT_TRUE(relay.Running()) << relay.Error();
    CPeer client(false);
    for (std::uint64_t i = 0; i < 3; ++i)
        client.Send(relay.Port(), i);
    ASSERT_TRUE(WaitFor([&] { return relay.Counts().toServer.received == 3; }));
    const RelayCounts counts = relay.Stop();
    EXPECT_EQ(3u, counts.toServer.unsent);
    EXPECT_EQ(0u, counts.toServer.sent);
    EXPECT_FALSE(relay.Running());
    EXPECT_TRUE(server.Arrivals().empty());
}

// --- Conditions as text --------------------------------------------------------

TEST(LinkConditionsText, SetsTheNamedConditionsOnlyAndReadsBackItsOwnText) {
    LinkConditions c;
    std::string error;
    ASSERT_TRUE(ParseLinkConditions("delay=20,loss=0.01", c, error)) << error;
    ASSERT_TRUE(ParseLinkConditions("jitter=5,queue=8,rate=125000", c, error)) << error;
    EXPECT_EQ(20, c.delayMs);
    EXPECT_EQ(5, c.jitterMs);
    EXPECT_EQ(0.01, c.loss);
    EXPECT_EQ(8u, c.queueLimit);
    EXPECT_EQ(125000, c.bytesPerSecond);
    EXPECT_EQ(0, c.duplicate);

    LinkConditions all{12.5, 3, 0.001, 0.02, 7, 0.5, 0.25, 1e6, 500, 17};
    LinkConditions back;
    ASSERT_TRUE(ParseLinkConditions(LinkConditionsText(all), back, error)) << error;
    EXPECT_EQ(LinkConditionsText(all), LinkConditionsText(back));
    EXPECT_EQ(std::make_tuple(12.5, 3.0, 0.001, 0.02, 7.0, 0.5, 0.25, 1e6, 500.0, 17u),
              std::make_tuple(back.delayMs, back.jitterMs, back.loss, back.burstStart,
                              back.burstLength, back.burstLoss, back.duplicate, back.bytesPerSecond,
                              back.datagramsPerSecond, back.queueLimit));
}

TEST(LinkConditionsText, RefusesWhatIsNoConditionAndChangesNothingThen) {
    for (const char* text :
         {"loss=1.5", "delay=-1", "queue=0", "queue=2.5", "burst-length=0.5", "jitter",
          "jitter=", "nonsense=1", "loss=0.1x", "delay=20,,loss=1", "delay=1e400"}) {
        LinkConditions c;
        c.delayMs = 7;
        std::string error;
        EXPECT_FALSE(ParseLinkConditions(std::string("delay=3,") + text, c, error)) << text;
        EXPECT_NE(std::string::npos, error.find("bad link condition")) << text;
        EXPECT_EQ(7, c.delayMs) << text;
    }
}

// --- The program -----------------------------------------------------------------

TEST(RelayProgram, RelaysUntilStoppedAndPrintsItsSeedAndCounts) {
    CPeer server(true);
    const std::string out = ::testing::TempDir() + "relay-out.txt";
    const std::string err = ::testing::TempDir() + "relay-err.txt";
    CChildProcess program;
    ASSERT_TRUE(
        program.Start({LUX5_RELAY_PROGRAM, "--server", "127.0.0.1:" + std::to_string(server.Port()),
                       "--seed", "42", "--both", "delay=5", "--to-client", "duplicate=1"},
                      out, err));
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_TRUE(WaitFor([&] {
        const std::string text = e2e::ReadWholeFile(out);
        return text.find('\n') != std::string::npos || !program.Running();
    }));
    const std::string first = e2e::ReadWholeFile(out);
    ASSERT_EQ(0u, first.find(prefix)) << first << e2e::ReadWholeFile(err);
    const auto port = std::uint16_t(std::stoul(first.substr(prefix.size())));
    EXPECT_NE(std::string::npos, first.find("seed 42\nto server: delay=5,jitter=0,")) << first;
    EXPECT_NE(std::string::npos, first.find("to client: delay=5,jitter=0,loss=0,burst=0,"
                                            "burst-length=1,burst-loss=1,duplicate=1,"))
        << first;

    CPeer client(false);
    client.Send(port, 7);
    ASSERT_TRUE(WaitFor([&] { return client.Arrivals().size() == 2; }));
    program.Signal(SIGTERM);
    EXPECT_EQ(0, program.Wait(10000));
    const std::string all = e2e::ReadWholeFile(out);
    EXPECT_NE(std::string::npos, all.find("\nseed 42\nto server: received 1, sent 1, lost 0,"))
        << all;
    EXPECT_NE(std::string::npos, all.find("\nto client: received 1, sent 2, lost 0,")) << all;
    EXPECT_NE(std::string::npos, all.find(", duplicated 1, delayed 1,")) << all;
}

TEST(RelayProgram, RefusesABadCommandLine) {
    const std::string out = ::testing::TempDir() + "relay-usage.txt";
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"--listen", "127.0.0.1:0"},
                                                 {"--server", "127.0.0.1"},
                                                 {"--server", "127.0.0.1:1", "--both", "loss=2"},
                                                 {"--server", "127.0.0.1:1", "--seed"},
                                                 {"--server", "127.0.0.1:1", "--what", "1"}}) {
        std::vector<std::string> argv = {LUX5_RELAY_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        CChildProcess program;
        ASSERT_TRUE(program.Start(argv, out, out + ".err"));
        EXPECT_EQ(2, program.Wait(10000)) << (args.empty() ? "" : args.back());
        EXPECT_NE(std::string::npos, e2e::ReadWholeFile(out + ".err").find("usage: lux5relay"));
    }
}

} // namespace
