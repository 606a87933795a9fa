#pragma once

// Records for one ring, gathered in memory of their own and put into the
// ring together, under one hold of its put semaphore: a wait and a release
// for several frames instead of for each. The ring's records, their order
// and its rules stay as they are; only when they become visible changes.
// Nothing here allocates after Allocate().

#include <cstdint>
#include <memory>

#include "queue/shared_ring.h"

class CGatheredPuts {
  public:
    // Room for several of the largest frames (64 KiB and their times) in
    // bytes, and for far more small ones than come in a gathering's time.
    static constexpr std::uint32_t kBufferBytes = 256 * 1024;
    static constexpr std::uint32_t kMostRecords = 128;
    static constexpr std::uint32_t kMostPieces = 4; // entries of one record

    // What became of the records a flush put.
    struct Outcome {
        std::uint32_t written = 0;
        std::uint32_t tooLarge = 0;
    };

    explicit CGatheredPuts(CSharedRing& ring) : m_ring(ring) {}
    CGatheredPuts(const CGatheredPuts&) = delete;
    CGatheredPuts& operator=(const CGatheredPuts&) = delete;

    // false when the memory cannot be had.
    bool Allocate();
    // Gathers a copy of one record. What was gathered goes into the ring
    // first when this record would not fit beside it, here or in the ring
    // (which would make the put wait for room); a record larger than the
    // whole buffer, or one the ring has no room for even alone, then goes
    // straight in, waiting for room. Returns what those puts did.
    Outcome Add(const RingPiece* pieces, std::uint32_t count);
    // Puts everything gathered, in order, under one put hold.
    Outcome Flush();
    bool Empty() const { return m_cRecords == 0; }

  private:
    bool Fits(std::uint64_t bytes, std::uint32_t count) const;

    CSharedRing& m_ring;
    std::unique_ptr<std::uint8_t[]> m_pBytes;
    std::uint32_t m_cbUsed = 0;
    std::uint32_t m_cRecords = 0;
    std::uint32_t m_cEntries = 0; // entries of the gathered records together
    RingPiece m_pieces[kMostRecords * kMostPieces] = {};
    RingRecord m_records[kMostRecords] = {};
    std::int32_t m_results[kMostRecords] = {};
};
