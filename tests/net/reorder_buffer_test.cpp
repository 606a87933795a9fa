// The reorder buffer of the pipelined exchange: datagrams that arrive in any
// order, twice or too far ahead come out once each and in seq order, gaps are
// named missing until they are filled or given up, and the slots are used
// again and again.

#include "net/protocol/reorder_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/protocol/little_endian.h"

namespace {

using Seqs = std::vector<std::uint32_t>;
using Taken = CReorderBuffer::Taken;

// A datagram whose bytes say its seq, as a data datagram's first four do.
std::vector<std::uint8_t> DatagramOf(std::uint32_t seq) {
    std::vector<std::uint8_t> datagram(5, 0x5A);
    WriteU32(datagram.data(), seq);
    return datagram;
}

struct CDelivery {
    explicit CDelivery(std::uint32_t slots) : buffer(slots, 8) {}

    Taken Take(std::uint32_t seq) {
        const std::vector<std::uint8_t> datagram = DatagramOf(seq);
        return buffer.Take(seq, datagram.data(), int(datagram.size()));
    }
    // What comes out now, by the seq its bytes carry.
    Seqs Deliver() {
        Seqs seqs;
        const std::uint8_t* datagram = nullptr;
        int length = 0;
        while (buffer.Next(datagram, length)) {
            EXPECT_EQ(5, length);
            seqs.push_back(ReadU32(datagram));
        }
        return seqs;
    }
    Seqs Missing() const {
        std::uint32_t out[8];
        const int count = buffer.Missing(out, 8);
        return Seqs(out, out + count);
    }

    CReorderBuffer buffer;
};

TEST(ReorderBuffer, HandsOutInSeqOrderWhateverTheOrderOfArrival) {
    CDelivery d(8);
    EXPECT_EQ(Taken::Held, d.Take(3));
    EXPECT_EQ(Taken::Held, d.Take(5));
    EXPECT_EQ(Seqs{}, d.Deliver());
    EXPECT_EQ(Seqs({1, 2, 4}), d.Missing());
    EXPECT_EQ(2u, d.buffer.Depth());

    EXPECT_EQ(Taken::Held, d.Take(1));
    EXPECT_EQ(Seqs({1}), d.Deliver());
    EXPECT_EQ(Taken::Held, d.Take(2));
    EXPECT_EQ(Seqs({2, 3}), d.Deliver());
    EXPECT_EQ(Seqs({4}), d.Missing());
    EXPECT_EQ(Taken::Held, d.Take(4));
    EXPECT_EQ(Seqs({4, 5}), d.Deliver());
    EXPECT_EQ(5u, d.buffer.Cumulative());
    EXPECT_EQ(0u, d.buffer.Depth());
    EXPECT_EQ(Seqs{}, d.Missing());
}

TEST(ReorderBuffer, TakesEachSeqOnceAndNoneBeyondItsSlots) {
    CDelivery d(4);
    EXPECT_EQ(Taken::Held, d.Take(2));
    EXPECT_EQ(Taken::Duplicate, d.Take(2)) << "held already";
    EXPECT_EQ(Taken::Held, d.Take(1));
    EXPECT_EQ(Seqs({1, 2}), d.Deliver());
    EXPECT_EQ(Taken::Duplicate, d.Take(1)) << "handed out already";
    EXPECT_EQ(Taken::Duplicate, d.Take(0));
    EXPECT_EQ(Taken::Held, d.Take(6)) << "the last slot past the point";
    EXPECT_EQ(Taken::BeyondTheWindow, d.Take(7));
    EXPECT_EQ(Seqs({3, 4, 5}), d.Missing());
    EXPECT_EQ(Seqs{}, d.Deliver());
}

TEST(ReorderBuffer, GivesUpAGapUpToTheFirstDatagramHeld) {
    CDelivery d(8);
    EXPECT_EQ(0u, d.buffer.GiveUpGap()) << "nothing held: nothing to give up for";
    d.Take(4);
    d.Take(7);
    EXPECT_EQ(3u, d.buffer.GiveUpGap());
    EXPECT_EQ(Seqs({4}), d.Deliver());
    EXPECT_EQ(Seqs({5, 6}), d.Missing());
    EXPECT_EQ(Taken::Duplicate, d.Take(2)) << "given up: a late copy is dropped";
    EXPECT_EQ(2u, d.buffer.GiveUpGap());
    EXPECT_EQ(Seqs({7}), d.Deliver());
    EXPECT_EQ(7u, d.buffer.Cumulative());
}

TEST(ReorderBuffer, UsesItsSlotsAgainAndAgain) {
    CDelivery d(3);
    Seqs expected, got;
    // Pairs swapped, 2 1 4 3 ..., through many rounds of the three slots.
    for (std::uint32_t n = 1; n <= 40; n += 2) {
        EXPECT_EQ(Taken::Held, d.Take(n + 1));
        EXPECT_EQ(Taken::Held, d.Take(n));
        const Seqs out = d.Deliver();
        got.insert(got.end(), out.begin(), out.end());
        expected.push_back(n);
        expected.push_back(n + 1);
    }
    EXPECT_EQ(expected, got);
    EXPECT_EQ(Taken::Held, d.Take(43));
    EXPECT_EQ(Taken::BeyondTheWindow, d.Take(44));
}

} // namespace
