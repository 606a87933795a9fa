// One writer thread and one reader thread on one ring: a million entries of
// random sizes, wrapping many times, each checked by content; and records put
// as units, or entry by entry as another process may, while the reader resets
// at random, which must never leave the reader in the middle of a record nor
// be taken for damage.

#include "queue/shared_ring.h"

#include <gtest/gtest.h>

#include "queue/frame_record.h"

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "tests/support/byte_checks.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::uint32_t kDataSize = 1 << 20;

std::uint32_t EntrySize(std::mt19937& random) {
    std::uint32_t roll = random() % 256;
    if (roll == 0)
        return random() % 16384; // now and then a big one
    return std::uint32_t(roll < 4 ? random() % 4 : 4 + random() % 508);
}

// Entry i: bytes derived from i, with i itself in the first four.
void FillEntry(std::uint8_t* bytes, std::uint32_t n, std::uint32_t index) {
    for (std::uint32_t j = 0; j < n; ++j)
        bytes[j] = std::uint8_t((index * 2654435761u >> (j % 24)) ^ j);
    if (n >= 4)
        std::memcpy(bytes, &index, 4);
}

TEST(SharedRingStress, MillionEntriesArriveWholeAndInOrder) {
    constexpr std::uint32_t kEntries = 1000000;
    const std::string name = testing_support::UniqueName("stress");
    CSharedRing ring;
    ASSERT_EQ(0, ring.Create(name.c_str(), kDataSize));

    std::thread writer([&] {
        std::mt19937 random(1234);
        std::vector<std::uint8_t> entry(16384);
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            std::uint32_t n = EntrySize(random);
            FillEntry(entry.data(), n, i);
            if (ring.Put(entry.data(), n) != 0)
                return;
        }
    });

    std::mt19937 random(1234);
    std::vector<std::uint8_t> expected(16384), got(16384);
    std::uint64_t bytes = 0;
    std::uint32_t taken = 0;
    for (; taken < kEntries; ++taken) {
        std::uint32_t n = EntrySize(random);
        FillEntry(expected.data(), n, taken);
        std::int32_t length = ring.Get(got.data(), std::uint32_t(got.size()));
        const ::testing::AssertionResult same =
            testing_support::SameBytes(expected.data(), got.data(), n);
        if (length != std::int32_t(n) || !same) {
            ADD_FAILURE() << "entry " << taken << ": length " << length << ", expected " << n
                          << "\n"
                          << same.message();
            break;
        }
        bytes += n;
    }
    EXPECT_EQ(0, ring.Count());
    if (taken != kEntries)
        ring.Close(); // a writer still waiting for room gives up
    writer.join();
    EXPECT_EQ(kEntries, taken);
    EXPECT_GT(bytes, 20ull * kDataSize) << "the positions should have wrapped many times";
}

TEST(SharedRingStress, ResetNeverLeavesPartOfARecord) {
    constexpr std::uint32_t kRecords = 100000;
    const std::string name = testing_support::UniqueName("records");
    CSharedRing ring;
    ASSERT_EQ(0, ring.Create(name.c_str(), kDataSize));
    std::atomic<bool> done{false};

    // Video-like records: the key flag holds the record's number, the times
    // and the payload are derived from it.
    std::thread writer([&] {
        std::vector<std::uint8_t> payload(3000);
        for (std::uint32_t i = 0; i < kRecords; ++i) {
            std::uint32_t n = 1 + i % 2999;
            FillEntry(payload.data(), n, i);
            std::int64_t start = std::int64_t(i) * 400000;
            const RingPiece record[] = {{&i, 4}, {&start, 8}, {&start, 8}, {payload.data(), n}};
            if (ring.PutRecord(record, 4) != 0)
                break;
        }
        done = true;
    });

    std::mt19937 random(99);
    std::vector<std::uint8_t> payload(65536), expected(3000);
    std::uint32_t records = 0, resets = 0, bad = 0;
    while (bad == 0 && !(done && ring.Count() == 0)) {
        if (random() % 64 == 0) {
            if (ring.Reset() != 0)
                ++bad;
            ++resets;
        }
        std::int32_t count = ring.Count();
        if (count < 4) {
            std::this_thread::yield();
            continue;
        }
        // What every reader of this system relies on: whole records, in step.
        std::uint32_t key = 0;
        std::int64_t start = -1, stop = -1;
        bool whole = count % 4 == 0 && ring.Get(&key, 4) == 4 && ring.Get(&start, 8) == 8 &&
                     ring.Get(&stop, 8) == 8;
        std::int32_t n = whole ? ring.Get(payload.data(), std::uint32_t(payload.size())) : -1;
        FillEntry(expected.data(), 1 + key % 2999, key);
        ::testing::AssertionResult same = ::testing::AssertionSuccess();
        if (!whole || start != std::int64_t(key) * 400000 || stop != start ||
            n != std::int32_t(1 + key % 2999) ||
            !(same = testing_support::SameBytes(expected.data(), payload.data(), std::size_t(n)))) {
            ADD_FAILURE() << "record " << key << " came out damaged after " << records << "\n"
                          << same.message();
            ++bad;
        }
        ++records;
    }
    if (bad)
        ring.Close();
    writer.join();
    EXPECT_EQ(0u, bad);
    EXPECT_GT(records, 1000u);
    EXPECT_GT(resets, 10u);
}

// The writer puts every other record entry by entry, so that a put is under
// way between its index and its write position now and then as the reader
// looks, and a reset falls inside a record.
TEST(SharedRingStress, RecordsPutEntryByEntryAreNeverTakenForDamage) {
    // Fewer than above: four semaphore waits a record, each a round trip to
    // the wineserver under Wine.
    constexpr std::uint32_t kRecords = 30000;
    const std::string name = testing_support::UniqueName("entries");
    CSharedRing ring;
    ASSERT_EQ(0, ring.Create(name.c_str(), 1 << 16)); // small: the writer waits for room
    std::atomic<bool> done{false};

    std::thread writer([&] {
        std::vector<std::uint8_t> payload(3000);
        for (std::uint32_t i = 0; i < kRecords; ++i) {
            std::uint32_t n = 1 + i % 2999;
            FillEntry(payload.data(), n, i);
            std::int64_t start = std::int64_t(i) * 400000;
            const RingPiece record[] = {{&i, 4}, {&start, 8}, {&start, 8}, {payload.data(), n}};
            bool put = true;
            if (i % 2 == 0) {
                put = ring.PutRecord(record, 4) == 0;
            } else {
                for (const RingPiece& entry : record)
                    put = put && ring.Put(entry.pData, entry.cb) == 0;
            }
            if (!put)
                break;
        }
        done = true;
    });

    CRecordReader reader(ring, RecordForm::KeyedFrame);
    std::mt19937 random(7);
    std::vector<std::uint8_t> payload(65536), expected(3000);
    std::uint32_t records = 0, resets = 0, rebuilds = 0, bad = 0;
    std::int64_t last = -1;
    const std::atomic<bool> never{false};
    while (bad == 0 && !(done && ring.Count() == 0)) {
        if (random() % 64 == 0) {
            ASSERT_EQ(0, reader.Reset(&never));
            ++resets;
        }
        FrameRecord record;
        switch (reader.Read(record, payload.data(), std::uint32_t(payload.size()), &never)) {
        case CRecordReader::Result::Waiting:
            std::this_thread::yield();
            continue;
        case CRecordReader::Result::Rebuilt:
            ++rebuilds;
            continue;
        case CRecordReader::Result::Ended:
            ADD_FAILURE() << "the read ended";
            ++bad;
            continue;
        case CRecordReader::Result::Taken:
            break;
        }
        const std::uint32_t key = record.dwKeyFlag;
        FillEntry(expected.data(), 1 + key % 2999, key);
        ::testing::AssertionResult same = ::testing::AssertionSuccess();
        if (std::int64_t(key) <= last || record.llStart != std::int64_t(key) * 400000 ||
            record.llStop != record.llStart || record.lPayload != std::int32_t(1 + key % 2999) ||
            !(same = testing_support::SameBytes(expected.data(), payload.data(),
                                                std::size_t(record.lPayload)))) {
            ADD_FAILURE() << "record " << key << " came out damaged after " << last << "\n"
                          << same.message();
            ++bad;
        }
        last = key;
        ++records;
    }
    if (bad)
        ring.Close();
    writer.join();
    EXPECT_EQ(0u, bad);
    EXPECT_EQ(0u, rebuilds) << "a legal state was taken for damage";
    EXPECT_GT(records, 1000u);
    EXPECT_GT(resets, 10u);
}

} // namespace
