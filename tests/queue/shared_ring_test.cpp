#include "queue/shared_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <tuple>

#include "tests/queue/ring_test_support.h"
#include "tests/support/byte_checks.h"
#include "tests/support/test_support.h"

using namespace ring_testing;
using testing_support::UniqueName;

namespace {

// The data size of most rings here, in bytes. One byte must stay free to tell a full ring from an
// empty one, so the longest entry it takes is 999 bytes.
constexpr std::uint32_t kSmall = 1000;

class SharedRingTest : public ::testing::Test {
  protected:
    // Sets up m_name, m_ring and m_view together, and may be called again in a test body to get a
    // ring of another size. The assertions return only from this helper, not from the test that
    // called it.
    void Attach(std::uint32_t size) {
        // Nothing is attached on the first call from SetUp, so Close returns -1 then; the result
        // is ignored on purpose.
        m_ring.Close(); // a fresh ring, whatever the test had before
        m_name = UniqueName("ring");
        ASSERT_EQ(0, m_ring.Create(m_name.c_str(), size));
        // The view must follow the ring it shows, so it is made anew after each Create. A header
        // reference taken before another Attach belongs to the replaced view.
        m_view = std::make_unique<CRawView>(m_name.c_str());
        ASSERT_TRUE(m_view->Valid());
    }
    void SetUp() override { Attach(kSmall); }

    SharedRingHeader& Header() { return m_view->Header(); }

    std::int32_t Put(const std::vector<std::uint8_t>& bytes) {
        return m_ring.Put(bytes.data(), std::uint32_t(bytes.size()));
    }
    // The next entry, which must come at once.
    std::vector<std::uint8_t> Take(std::uint32_t capacity = 1 << 20) {
        std::vector<std::uint8_t> out(capacity);
        std::int32_t n = m_ring.Get(out.data(), capacity, m_watchdog.GiveUp());
        EXPECT_GE(n, 0);
        out.resize(n < 0 ? 0 : std::size_t(n));
        return out;
    }
    // Brings an empty ring at 0 to read position `read` and write position
    // `write`, with one filler entry queued between them unless they are equal.
    void Place(std::uint32_t read, std::uint32_t write, std::uint32_t size) {
        if (read) {
            ASSERT_EQ(0, Put(Pattern(read, 99)));
            ASSERT_EQ(read, Take().size());
        }
        std::uint32_t filler = (write + size - read) % size;
        if (filler) {
            ASSERT_EQ(0, Put(Pattern(filler, 98)));
        }
        ASSERT_EQ(read, Header().dwReadPos);
        ASSERT_EQ(write, Header().dwWritePos);
    }

    // Empty with every position at 0, as a new ring is, and taking entries again.
    void ExpectEmptyAndWorking() {
        // The header words are compared before anything is put, since the entry below moves the
        // write position and the put index.
        EXPECT_EQ(0, m_ring.Count());
        EXPECT_EQ(0u, Header().dwWritePos);
        EXPECT_EQ(0u, Header().dwReadPos);
        EXPECT_EQ(0u, Header().dwPutIndex);
        EXPECT_EQ(0u, Header().dwGetIndex);
        ASSERT_EQ(0, Put(Pattern(7, 3)));
        EXPECT_EQ(Pattern(7, 3), Take());
    }

    std::string m_name;
    CSharedRing m_ring;
    std::unique_ptr<CRawView> m_view;
    CWatchdog m_watchdog{m_ring};
};

TEST_F(SharedRingTest, NewRingIsEmptyAndGetWaitsForAnEntry) {
    EXPECT_EQ(0, m_ring.Count());
    EXPECT_EQ(0u, Header().dwWritePos);
    EXPECT_EQ(0u, Header().dwReadPos);
    EXPECT_EQ(0u, Header().dwPutIndex);
    EXPECT_EQ(0u, Header().dwGetIndex);
    EXPECT_EQ(kSmall, Header().dwDataSize);
    EXPECT_EQ(1, Header().lAttachCount);

    std::uint8_t out[16];
    CBackground get(m_ring, [&](auto giveUp) { return m_ring.Get(out, sizeof out, giveUp); });
    EXPECT_TRUE(get.StillWaiting());
    ASSERT_EQ(0, Put(Pattern(5, 1)));
    ASSERT_TRUE(get.Finishes());
    EXPECT_EQ(5, get.Result());
    EXPECT_BYTES(Pattern(5, 1).data(), out, 5);
}

// Where an entry goes, given the read and write positions it meets; the cases
// at the exact ends of the area are the ones that matter.
struct PlacementCase {
    // Also the test's name suffix, so it must be unique in its table and hold only characters that
    // googletest accepts in a name.
    const char* what;
    std::uint32_t read, write, length;
    bool fits;
    std::uint32_t writeAfter; // when it fits
};

// googletest finds this by argument lookup and prints the case by its name instead of dumping the
// bytes of the struct.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.what;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class SharedRingPlacement : public SharedRingTest,
                            public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(SharedRingPlacement, StoresOrWaitsAndReadsBackWhole) {
    const PlacementCase& c = GetParam();
    Place(c.read, c.write, kSmall);
    const auto entry = Pattern(c.length, 7);
    const bool fillerQueued = c.read != c.write;

    if (c.fits) {
        ASSERT_EQ(0, Put(entry));
        EXPECT_EQ(c.writeAfter, Header().dwWritePos);
    } else {
        CBackground put(m_ring, PutOf(m_ring, entry));
        EXPECT_TRUE(put.StillWaiting());
        ASSERT_TRUE(fillerQueued);
        Take(); // the filler: makes room
        ASSERT_TRUE(put.Finishes());
        ASSERT_EQ(0, put.Result());
    }
    if (c.fits && fillerQueued)
        Take();
    EXPECT_EQ(entry, Take());
    EXPECT_EQ(Header().dwWritePos, Header().dwReadPos);
    EXPECT_EQ(0, m_ring.Count());
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, SharedRingPlacement,
    ::testing::Values(PlacementCase{"WholeAreaButOneFromZero", 0, 0, kSmall - 1, true, kSmall - 1},
                      PlacementCase{"EndsExactlyAtTheEndAndWraps", 100, kSmall - 10, 10, true, 0},
                      PlacementCase{"ReachesTheReadPosition", 100, 0, 100, false, 0},
                      PlacementCase{"StopsOneShortOfTheReadPosition", 100, 0, 99, true, 99},
                      PlacementCase{"SplitsAcrossTheEnd", 50, kSmall - 4, 10, true, 6},
                      PlacementCase{"WrapsOntoTheReadPosition", 6, kSmall - 4, 10, false, 0},
                      PlacementCase{"WrapsToJustBeforeTheReadPosition", 7, kSmall - 4, 10, true, 6},
                      PlacementCase{"EmptyRingInTheMiddle", 500, 500, kSmall - 1, true, 499},
                      PlacementCase{"LastByteBeforeTheEndWithReadAtZero", 0, kSmall - 2, 1, true,
                                    kSmall - 1},
                      PlacementCase{"EndWithReadAtZero", 0, kSmall - 1, 1, false, 0},
                      PlacementCase{"EmptyEntryAtTheLastByte", 0, kSmall - 1, 0, true, kSmall - 1}),
    [](const auto& test) { return std::string(test.param.what); });

// The entry occupies bytes 996 to 999 and then 0 to 5, so the read position must end at 6 and not
// at 1006.
TEST_F(SharedRingTest, SplitEntryIsReadJoinedAndMovesTheReadPositionPastIt) {
    Place(50, kSmall - 4, kSmall);
    ASSERT_EQ(0, Put(Pattern(10, 3)));
    Take();
    EXPECT_EQ(Pattern(10, 3), Take());
    EXPECT_EQ(6u, Header().dwReadPos);
}

// A length of zero makes the pointer irrelevant, null included. Such an entry still takes a slot
// in the table and needs its own Get, which returns 0 as a length and not as a sign of an empty
// ring.
TEST_F(SharedRingTest, EmptyEntryReadsAsZeroBytes) {
    std::uint8_t none = 0;
    ASSERT_EQ(0, m_ring.Put(&none, 0));
    ASSERT_EQ(0, m_ring.Put(nullptr, 0));
    std::uint8_t out[4];
    EXPECT_EQ(0, m_ring.Get(out, sizeof out));
    EXPECT_EQ(0, m_ring.Get(out, sizeof out));
    EXPECT_EQ(0, m_ring.Count());
}

TEST_F(SharedRingTest, EntryNotShorterThanTheAreaFailsAtOnce) {
    EXPECT_EQ(-1, Put(Pattern(kSmall, 1)));
    EXPECT_EQ(-1, Put(Pattern(kSmall + 1, 1)));
    const auto half = Pattern(kSmall / 2, 2);
    const RingPiece record[] = {{half.data(), kSmall / 2}, {half.data(), kSmall / 2}};
    EXPECT_EQ(kRingTooLarge, m_ring.PutRecord(record, 2));
    EXPECT_EQ(0, m_ring.Count());
    EXPECT_EQ(0u, Header().dwWritePos);
}

TEST_F(SharedRingTest, TableHolds8191EntriesAndThe8192ndWaits) {
    Attach(65536);
    const std::uint8_t byte = 0x5A;
    for (int i = 0; i < 8191; ++i)
        ASSERT_EQ(0, m_ring.Put(&byte, 1)) << i;
    EXPECT_EQ(8191, m_ring.Count());

    CBackground put(m_ring, PutOf(m_ring, {0xA5}));
    EXPECT_TRUE(put.StillWaiting());
    EXPECT_EQ(std::vector<std::uint8_t>{0x5A}, Take());
    ASSERT_TRUE(put.Finishes());
    EXPECT_EQ(0, put.Result());
    EXPECT_EQ(8191, m_ring.Count());
}

TEST_F(SharedRingTest, CountCoversIndicesThatWrapped) {
    for (int i = 0; i < 8190; ++i) {
        ASSERT_EQ(0, m_ring.Put(nullptr, 0));
        std::uint8_t out;
        ASSERT_EQ(0, m_ring.Get(&out, 1));
    }
    for (std::uint32_t i = 0; i < 5; ++i)
        ASSERT_EQ(0, Put(Pattern(1, i)));
    EXPECT_EQ(3u, Header().dwPutIndex);
    EXPECT_EQ(8190u, Header().dwGetIndex);
    EXPECT_EQ(5, m_ring.Count());
}

TEST_F(SharedRingTest, GetNeverWritesPastItsDestinationAndGoesOn) {
    ASSERT_EQ(0, Put(Pattern(10, 1)));
    ASSERT_EQ(0, Put(Pattern(3, 2)));
    std::uint8_t out[12];
    // The marker shows any write, both beyond the 9 bytes offered and within them: a refused entry
    // must not be copied in part.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(-1, m_ring.Get(out, 9));
    for (std::uint8_t b : out)
        ASSERT_EQ(0xEE, b);
    // The entry that was too long is gone although its Get failed; left in place, it would fail
    // every later Get of that size.
    EXPECT_EQ(1, m_ring.Count());
    EXPECT_EQ(3, m_ring.Get(out, 3));
    EXPECT_BYTES(Pattern(3, 2).data(), out, 3);
    // The ring is empty by now, so a null destination with a length must be refused before any
    // waiting starts.
    EXPECT_EQ(-1, m_ring.Get(nullptr, 10));
}

TEST_F(SharedRingTest, RecordIsQueuedAsOneUnitInEntryOrder) {
    const std::uint32_t key = 1;
    const std::int64_t start = 5000000;
    const auto payload = Pattern(300, 4);
    const RingPiece record[] = {
        {&key, 4}, {&start, 8}, {&start, 8}, {payload.data(), std::uint32_t(payload.size())}};
    ASSERT_EQ(0, m_ring.PutRecord(record, 4));
    EXPECT_EQ(4, m_ring.Count());
    EXPECT_EQ(4u, Take().size());
    EXPECT_EQ(8u, Take().size());
    EXPECT_EQ(8u, Take().size());
    EXPECT_EQ(payload, Take());
}

// A reader takes a whole record in one go, each entry into its own buffer.
TEST_F(SharedRingTest, RecordIsTakenWholeIntoItsBuffers) {
    const std::uint32_t key = 1;
    const std::int64_t start = 5000000, stop = 5400000;
    const auto payload = Pattern(300, 4);
    const RingPiece record[] = {
        {&key, 4}, {&start, 8}, {&stop, 8}, {payload.data(), std::uint32_t(payload.size())}};
    ASSERT_EQ(0, m_ring.PutRecord(record, 4));
    // A fifth entry lets the count at the end prove that exactly four were removed.
    ASSERT_EQ(0, Put(Pattern(5, 5))); // the next record's first entry stays

    std::uint32_t keyOut = 0;
    std::int64_t startOut = 0, stopOut = 0;
    // Larger than the 300 bytes put, so the length must come from the entry and not from the
    // buffer's capacity.
    std::vector<std::uint8_t> payloadOut(400);
    RingBuffer buffers[] = {{&keyOut, 4, 0},
                            {&startOut, 8, 0},
                            {&stopOut, 8, 0},
                            {payloadOut.data(), std::uint32_t(payloadOut.size()), 0}};
    ASSERT_EQ(0, m_ring.GetRecord(buffers, 4));
    EXPECT_EQ(std::make_tuple(4, 8, 8, 300),
              std::make_tuple(buffers[0].lLength, buffers[1].lLength, buffers[2].lLength,
                              buffers[3].lLength));
    EXPECT_EQ(std::make_tuple(key, start, stop), std::make_tuple(keyOut, startOut, stopOut));
    payloadOut.resize(300);
    EXPECT_EQ(payload, payloadOut);
    EXPECT_EQ(1, m_ring.Count());
}

// Entries that come one by one are a record once all are queued; until then
// the reader waits and takes none, and giving up takes none either.
TEST_F(SharedRingTest, RecordGetWaitsForAllItsEntries) {
    std::uint8_t out[3][16];
    RingBuffer buffers[] = {{out[0], 16, 0}, {out[1], 16, 0}, {out[2], 16, 0}};
    const auto getRecord = [&](auto giveUp) { return m_ring.GetRecord(buffers, 3, giveUp); };
    {
        CBackground get(m_ring, getRecord);
        ASSERT_EQ(0, Put(Pattern(7, 1)));
        ASSERT_EQ(0, Put(Pattern(8, 2)));
        ASSERT_TRUE(get.StillWaiting());
        EXPECT_EQ(2, m_ring.Count());
        get.GiveUp();
        ASSERT_TRUE(get.Finishes());
        EXPECT_EQ(-1, get.Result());
        EXPECT_EQ(2, m_ring.Count());
    }
    CBackground get(m_ring, getRecord);
    ASSERT_TRUE(get.StillWaiting());
    ASSERT_EQ(0, Put(Pattern(9, 3)));
    ASSERT_TRUE(get.Finishes());
    EXPECT_EQ(0, get.Result());
    EXPECT_EQ(std::make_tuple(7, 8, 9),
              std::make_tuple(buffers[0].lLength, buffers[1].lLength, buffers[2].lLength));
    EXPECT_BYTES(Pattern(9, 3).data(), out[2], 9);
    EXPECT_EQ(0, m_ring.Count());
}

// An entry longer or shorter than its buffer allows fails the record, which
// stays where it is with nothing written to any buffer, its lengths told;
// passed over entry by entry, the next record reads as it was put.
TEST_F(SharedRingTest, RecordWithAnEntryOutOfItsBoundsStaysWhereItIs) {
    const auto first = Pattern(6, 1), second = Pattern(50, 2), next = Pattern(20, 3);
    const RingPiece record[] = {{first.data(), 6}, {second.data(), 50}};
    ASSERT_EQ(0, m_ring.PutRecord(record, 2));
    ASSERT_EQ(0, Put(next));
    std::uint8_t a[8], b[60];
    std::memset(a, 0xEE, sizeof a);
    std::memset(b, 0xEE, sizeof b);
    for (std::uint32_t leastFirst : {0u, 7u}) {
        SCOPED_TRACE(leastFirst);
        RingBuffer buffers[] = {{a, 8, 0, leastFirst}, {b, leastFirst ? 60u : 49u, 0}};
        EXPECT_EQ(kRingMisfit, m_ring.GetRecord(buffers, 2));
        EXPECT_EQ(std::make_tuple(6, 50), std::make_tuple(buffers[0].lLength, buffers[1].lLength));
        EXPECT_EQ(3, m_ring.Count());
    }
    for (std::uint8_t byte : a)
        ASSERT_EQ(0xEE, byte);
    for (std::uint8_t byte : b)
        ASSERT_EQ(0xEE, byte);
    EXPECT_EQ(0, m_ring.Skip());
    EXPECT_EQ(0, m_ring.Skip());
    EXPECT_EQ(next, Take());
}

// A put under way in another process has published its slot and the put
// index but not yet the write position: the entries before it are there to
// take, it is not, and no repair rebuilds the ring meanwhile.
TEST_F(SharedRingTest, APutUnderWayIsWaitedForAndNeverTakenForDamage) {
    const auto before = Pattern(30, 1), underWay = Pattern(12, 2);
    ASSERT_EQ(0, Put(before));
    CNamedSemaphore putSemaphore;
    ASSERT_TRUE(putSemaphore.Open(("P" + m_name).c_str()));
    ASSERT_EQ(CNamedSemaphore::WaitResult::Acquired, putSemaphore.Wait(1000));
    // What that put did so far, in its order: bytes, slot, index.
    CNamedMapping raw;
    ASSERT_TRUE(raw.Open(m_name.c_str()));
    std::memcpy(static_cast<std::uint8_t*>(raw.View()) + kRingHeaderSize + 30, underWay.data(), 12);
    Header().aEntries[1] = {30, 42};
    Header().dwPutIndex = 2;

    std::uint32_t lengths[2] = {};
    EXPECT_EQ(1, m_ring.Peek(lengths, 2));
    EXPECT_EQ(30u, lengths[0]);
    EXPECT_EQ(before, Take());
    std::uint8_t out[16] = {};
    RingBuffer buffer{out, sizeof out, 0};
    CBackground get(m_ring, [&](auto giveUp) { return m_ring.GetRecord(&buffer, 1, giveUp); });
    CBackground repair(m_ring, [&](auto giveUp) { return m_ring.Repair(giveUp); });
    EXPECT_TRUE(get.StillWaiting());
    EXPECT_TRUE(repair.StillWaiting());

    Header().dwWritePos = 42;
    putSemaphore.Release();
    ASSERT_TRUE(repair.Finishes());
    EXPECT_EQ(0, repair.Result());
    ASSERT_TRUE(get.Finishes());
    EXPECT_EQ(0, get.Result());
    EXPECT_EQ(12, buffer.lLength);
    EXPECT_BYTES(underWay.data(), out, 12);
}

TEST_F(SharedRingTest, ResetEmptiesTheRing) {
    ASSERT_EQ(0, Put(Pattern(100, 1)));
    ASSERT_EQ(0, Put(Pattern(200, 2)));
    // With one of two entries taken, the read position is 100, the write position 300, and the
    // indices are 1 and 2. The reset therefore has four nonzero words to clear.
    Take();
    ASSERT_EQ(0, m_ring.Reset());
    ExpectEmptyAndWorking();
}

// Repair leaves a sound header and what it holds alone; a damaged one gets
// the data size of the mapping back and the ring empty, and works again.
TEST_F(SharedRingTest, RepairRebuildsOnlyADamagedHeader) {
    ASSERT_EQ(0, Put(Pattern(40, 1)));
    // 0 means that nothing needed repair, 1 below that the header was rebuilt.
    EXPECT_EQ(0, m_ring.Repair());
    EXPECT_EQ(1, m_ring.Count());
    EXPECT_EQ(40u, Header().dwWritePos);

    // A data size far beyond the mapping cannot be trusted to say how large the area is, so the
    // repair has to derive it from the mapping itself.
    Header().dwDataSize = 0x7FFFFFF0u;
    Header().dwReadPos = 7;
    ASSERT_TRUE(m_ring.Damaged());
    EXPECT_EQ(1, m_ring.Repair());
    EXPECT_FALSE(m_ring.Damaged());
    // What is really mapped: on Windows the mapping is whole pages.
    CNamedMapping mapping;
    ASSERT_TRUE(mapping.Open(m_name.c_str()));
    EXPECT_EQ(std::uint32_t(mapping.Size() - kRingHeaderSize), Header().dwDataSize);
    ExpectEmptyAndWorking();
}

// A put that waits on a full ring must neither block the reset nor be lost by
// it: the reset empties the ring, then the put stores its entry.
struct FullRingCase {
    const char* what;
    std::uint32_t entries, entrySize;
};

void PrintTo(const FullRingCase& c, std::ostream* os) {
    *os << c.what;
}

class SharedRingResetWhileFull : public SharedRingTest,
                                 public ::testing::WithParamInterface<FullRingCase> {};

TEST_P(SharedRingResetWhileFull, WaitingPutStoresIntoTheEmptiedRing) {
    Attach(65536);
    for (std::uint32_t i = 0; i < GetParam().entries; ++i)
        ASSERT_EQ(0, Put(Pattern(GetParam().entrySize, i)));
    CBackground put(m_ring, PutOf(m_ring, Pattern(2000, 77)));
    ASSERT_TRUE(put.StillWaiting());

    CBackground reset(m_ring, [&](auto giveUp) { return m_ring.Reset(giveUp); });
    ASSERT_TRUE(reset.Finishes());
    EXPECT_EQ(0, reset.Result());
    ASSERT_TRUE(put.Finishes());
    EXPECT_EQ(0, put.Result());
    EXPECT_EQ(1, m_ring.Count());
    EXPECT_EQ(Pattern(2000, 77), Take());
}

INSTANTIATE_TEST_SUITE_P(Full, SharedRingResetWhileFull,
                         ::testing::Values(FullRingCase{"NoRoomForTheBytes", 2, 32000},
                                           FullRingCase{"NoFreeSlot", 8191, 0}),
                         [](const auto& test) { return std::string(test.param.what); });

// Closes m_ring while `waiting` waits in it; true when the close, which
// returns only once the wait has left, ends soon. A wait that misses the close
// is ended by `release`, so that the test fails instead of hanging.
template <typename Release>
bool ClosesSoon(CSharedRing& ring, CBackground& waiting, Release release) {
    // Not in the background of CBackground, which would close it once more.
    auto close = std::async(std::launch::async, [&] { return ring.Close(); });
    const bool soon =
        close.wait_for(1s) == std::future_status::ready && waiting.EndsSoonAfterClose();
    if (!soon)
        release();
    EXPECT_EQ(0, close.get());
    return soon;
}

TEST_F(SharedRingTest, CloseReleasesWaitingPutsAndGets) {
    // A second attachment to each ring can end a wait the close missed.
    CSharedRing full;
    ASSERT_EQ(0, full.Open(m_name.c_str()));
    ASSERT_EQ(0, Put(Pattern(kSmall - 1, 1)));
    CBackground put(m_ring, PutOf(m_ring, Pattern(10, 2)));
    ASSERT_TRUE(put.StillWaiting());
    std::vector<std::uint8_t> room(kSmall);
    EXPECT_TRUE(ClosesSoon(m_ring, put, [&] { full.Get(room.data(), kSmall); }))
        << "the put did not end soon on close";
    ASSERT_TRUE(put.Finishes());
    EXPECT_EQ(-1, put.Result());

    Attach(kSmall);
    CSharedRing empty;
    ASSERT_EQ(0, empty.Open(m_name.c_str()));
    std::uint8_t out[8];
    // Without the give-up flag: the close alone must end it.
    CBackground get(m_ring, [&](auto) { return m_ring.Get(out, sizeof out); });
    ASSERT_TRUE(get.StillWaiting());
    EXPECT_TRUE(ClosesSoon(m_ring, get, [&] { empty.Put("x", 1); }))
        << "the get did not end soon on close";
    ASSERT_TRUE(get.Finishes());
    EXPECT_EQ(-1, get.Result());
}

// What a detached object answers: Count gives 0, everything else -1, and none of the calls waits.
// The failure tests use it to show that a failed Create or Open left nothing attached.
void ExpectDetached(CSharedRing& ring) {
    std::uint8_t byte = 1;
    EXPECT_EQ(0, ring.Count());
    EXPECT_EQ(-1, ring.Put(&byte, 1));
    EXPECT_EQ(-1, ring.Get(&byte, 1));
    EXPECT_EQ(-1, ring.Reset());
    EXPECT_EQ(-1, ring.Close());
}

TEST(SharedRingAttach, DetachedRingRefusesEverything) {
    CSharedRing ring;
    ExpectDetached(ring);
}

TEST(SharedRingAttach, OpenNeedsAnExistingRingAndADetachedObject) {
    const std::string name = UniqueName("open");
    CSharedRing ring;
    EXPECT_EQ(-1, ring.Open(name.c_str()));
    ExpectDetached(ring);

    CSharedRing creator;
    ASSERT_EQ(0, creator.Create(name.c_str(), kSmall));
    // An attached object refuses a second Open or Create, even of its own name, so its attachment
    // is not counted twice.
    EXPECT_EQ(-1, creator.Open(name.c_str()));
    EXPECT_EQ(-1, creator.Create(name.c_str(), kSmall));
    ASSERT_EQ(0, ring.Open(name.c_str()));
    EXPECT_EQ(-1, ring.Open(name.c_str()));
}

TEST(SharedRingAttach, TwoObjectsOnOneNameShareTheQueue) {
    const std::string name = UniqueName("share");
    CSharedRing creator, opener;
    ASSERT_EQ(0, creator.Create(name.c_str(), kSmall));
    ASSERT_EQ(0, creator.Put("abc", 3));
    ASSERT_EQ(0, opener.Open(name.c_str()));
    CRawView view(name.c_str());
    EXPECT_EQ(2, view.Header().lAttachCount);

    // Zeroed because the entry is put without its terminator; the byte after "abc" is what ends
    // the string for the comparison.
    char out[8] = {};
    EXPECT_EQ(3, opener.Get(out, sizeof out));
    EXPECT_STREQ("abc", out);
    ASSERT_EQ(0, opener.Put("xyz!", 4));
    EXPECT_EQ(4, creator.Get(out, sizeof out));
    EXPECT_BYTES("xyz!", out, 4);

    EXPECT_EQ(0, opener.Close());
    EXPECT_EQ(1, view.Header().lAttachCount);
}

TEST(SharedRingAttach, CreateOverAnExistingScribbledRingGivesAFreshHeader) {
    const std::string name = UniqueName("again");
    CSharedRing existing;
    ASSERT_EQ(0, existing.Create(name.c_str(), kSmall));
    ASSERT_EQ(0, existing.Put("abc", 3));
    CRawView view(name.c_str());
    ASSERT_TRUE(view.Valid());
    SharedRingHeader& header = view.Header();
    // Every position and index word is set to something a fresh header would not hold. The attach
    // count is left alone, since the existing ring is still attached.
    header.dwWritePos = 0xFFFFFFF0u;
    header.dwReadPos = kSmall + 5;
    header.dwPutIndex = 8192;
    header.dwGetIndex = 77;
    header.dwDataSize = kSmall - 1;

    // Less than the mapping holds, so that the data size is seen to be rewritten.
    CSharedRing ring;
    ASSERT_EQ(0, ring.Create(name.c_str(), kSmall / 2));
    EXPECT_EQ(0u, header.dwWritePos);
    EXPECT_EQ(0u, header.dwReadPos);
    EXPECT_EQ(0u, header.dwPutIndex);
    EXPECT_EQ(0u, header.dwGetIndex);
    EXPECT_EQ(kSmall / 2, header.dwDataSize);
    // Create over a live ring resets the queue but keeps the count of the attachment already there
    // and adds its own.
    EXPECT_EQ(2, header.lAttachCount);
    // Both objects see the one emptied queue.
    EXPECT_EQ(0, ring.Count());
    EXPECT_EQ(0, existing.Count());
    ASSERT_EQ(0, ring.Put("xyz!", 4));
    char out[8] = {};
    EXPECT_EQ(4, existing.Get(out, sizeof out));
    EXPECT_BYTES("xyz!", out, 4);
}

TEST(SharedRingAttach, FailedCreateReleasesEverythingItGot) {
    const std::string name = UniqueName("small");
    CSharedRing existing, ring;
    ASSERT_EQ(0, existing.Create(name.c_str(), 100));
    // The mapping of that name exists and keeps its size, too small for this.
    EXPECT_EQ(-1, ring.Create(name.c_str(), 1 << 20));
    ExpectDetached(ring);
    CRawView view(name.c_str());
    // The failed Create must neither leave itself counted nor touch the header of the ring that is
    // in use.
    EXPECT_EQ(1, view.Header().lAttachCount);
    EXPECT_EQ(100u, view.Header().dwDataSize);

    const std::string other = UniqueName("retry");
    // The same object can be used again after a failure.
    EXPECT_EQ(0, ring.Create(other.c_str(), kSmall));
    EXPECT_EQ(-1, ring.Create(nullptr, kSmall));
    CSharedRing zero;
    EXPECT_EQ(-1, zero.Create(UniqueName("zero").c_str(), 0));
    ExpectDetached(zero);
}

TEST(SharedRingAttach, FailedOpenReleasesEverythingItGot) {
    // A mapping of the name without the ring's semaphores.
    const std::string name = UniqueName("bare");
    CNamedMapping bare;
    ASSERT_TRUE(bare.Create(name.c_str(), kRingHeaderSize + kSmall));
    CSharedRing ring;
    EXPECT_EQ(-1, ring.Open(name.c_str()));
    ExpectDetached(ring);

    const std::string proper = UniqueName("proper");
    CSharedRing creator;
    ASSERT_EQ(0, creator.Create(proper.c_str(), kSmall));
    EXPECT_EQ(0, ring.Open(proper.c_str()));
}

// Another process scribbles over the shared header, in range or not. The
// header is then damaged, and whatever it holds, the operations fail
// cleanly: no access outside the mapping, no entry taken that the header
// does not chain from the read position to the write position, no endless
// wait. A repair makes the ring whole again.
struct HostileCase {
    const char* what;
    // A plain function pointer suffices: the lambdas in the table capture nothing, as kSmall is a
    // constant at namespace scope.
    void (*scribble)(SharedRingHeader&);
    std::int32_t put, get, count; // expected results; get's success is the entry's length
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.what;
}

class SharedRingHostileHeader : public SharedRingTest,
                                public ::testing::WithParamInterface<HostileCase> {};

TEST_P(SharedRingHostileHeader, OperationsFailWithoutTouchingOutsideTheMapping) {
    const auto entry = Pattern(40, 1);
    ASSERT_EQ(0, Put(entry));
    GetParam().scribble(Header());
    EXPECT_TRUE(m_ring.Damaged());

    std::uint8_t small[4] = {};
    EXPECT_EQ(GetParam().put, m_ring.Put(small, sizeof small));
    EXPECT_EQ(GetParam().count, m_ring.Count());
    std::vector<std::uint8_t> out(1 << 20);
    EXPECT_EQ(GetParam().get,
              m_ring.Get(out.data(), std::uint32_t(out.size()), m_watchdog.GiveUp()));
    std::uint32_t lengths[4];
    EXPECT_EQ(-1, m_ring.Peek(lengths, 4));
    EXPECT_EQ(kRingDamaged, m_ring.Skip(m_watchdog.GiveUp()));
    EXPECT_EQ(1, m_ring.Repair());
    ExpectEmptyAndWorking();
    EXPECT_EQ(0, m_ring.Reset());
}

INSTANTIATE_TEST_SUITE_P(
    Scribbled, SharedRingHostileHeader,
    ::testing::Values(
        HostileCase{"WritePosAtDataSize", [](auto& h) { h.dwWritePos = kSmall; }, -1, -1, 1},
        HostileCase{"WritePosHuge", [](auto& h) { h.dwWritePos = 0xFFFFFFF0u; }, -1, -1, 1},
        HostileCase{"ReadPosBeyondData", [](auto& h) { h.dwReadPos = kSmall + 5; }, -1, -1, 1},
        HostileCase{"PutIndexOutOfTable", [](auto& h) { h.dwPutIndex = 8192; }, -1, -1, -1},
        HostileCase{"GetIndexOutOfTable", [](auto& h) { h.dwGetIndex = 0xFFFFFFFFu; }, -1, -1, -1},
        HostileCase{"DataSizeBeyondMapping", [](auto& h) { h.dwDataSize = 1u << 24; }, -1, -1, 1},
        HostileCase{"DataSizeZero", [](auto& h) { h.dwDataSize = 0; }, -1, -1, 1},
        HostileCase{"SlotStartOutside", [](auto& h) { h.aEntries[0].dwStart = 0x7FFFFFFFu; }, 0, -1,
                    2},
        HostileCase{"SlotEndOutside", [](auto& h) { h.aEntries[0].dwEnd = kSmall; }, -1, -1, 1},
        HostileCase{"SlotWrapsPastTheEnd",
                    [](auto& h) {
                        h.aEntries[0].dwStart = kSmall - 1;
                        h.aEntries[0].dwEnd = kSmall + 100;
                    },
                    -1, -1, 1},
        // In range, every one of them.
        HostileCase{"WritePosInsideTheEntry", [](auto& h) { h.dwWritePos = 20; }, -1, -1, 1},
        HostileCase{"WritePosPastTheEntry", [](auto& h) { h.dwWritePos = 60; }, -1, -1, 1},
        HostileCase{"ReadPosInsideTheEntry", [](auto& h) { h.dwReadPos = 10; }, 0, -1, 2},
        HostileCase{"SlotEndShort", [](auto& h) { h.aEntries[0].dwEnd = 30; }, -1, -1, 1},
        HostileCase{"SlotStartLate", [](auto& h) { h.aEntries[0].dwStart = 5; }, 0, -1, 2},
        // The first entry is whole: it is taken, the one after it is not.
        HostileCase{"CountAtFull", [](auto& h) { h.dwPutIndex = 8191; }, -1, 40, 8191},
        HostileCase{"GetIndexPastTheEntry", [](auto& h) { h.dwGetIndex = 1; }, 0, -1, 1},
        HostileCase{"EntriesLongerThanTheAreaTogether",
                    [](auto& h) {
                        h.aEntries[0] = {0, 600};
                        h.aEntries[1] = {600, 200};
                        h.dwPutIndex = 2;
                        h.dwWritePos = 200;
                    },
                    0, -1, 3}),
    [](const auto& test) { return std::string(test.param.what); });

} // namespace
