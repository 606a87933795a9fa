#include "queue/gathered_puts.h"

#include <cstring>
#include <new>

namespace {

CGatheredPuts::Outcome& operator+=(CGatheredPuts::Outcome& sum,
                                   const CGatheredPuts::Outcome& more) {
    sum.written += more.written;
    sum.tooLarge += more.tooLarge;
    return sum;
}

void Tell(std::int32_t result, CGatheredPuts::Outcome& outcome) {
    // A ring that closes or is damaged loses the record uncounted.
    if (result == 0)
        ++outcome.written;
    else if (result == kRingTooLarge)
        ++outcome.tooLarge;
}

} // namespace

bool CGatheredPuts::Allocate() {
    m_pBytes.reset(new (std::nothrow) std::uint8_t[kBufferBytes]);
    return m_pBytes != nullptr;
}

bool CGatheredPuts::Fits(std::uint64_t bytes, std::uint32_t count) const {
    return m_cRecords < kMostRecords && m_cbUsed + bytes <= kBufferBytes &&
           m_ring.Room(m_cbUsed + bytes, m_cEntries + count);
}

CGatheredPuts::Outcome CGatheredPuts::Add(const RingPiece* pieces, std::uint32_t count) {
    Outcome outcome;
    if (!pieces || count == 0 || count > kMostPieces)
        return outcome;
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!pieces[i].pData && pieces[i].cb != 0)
            return outcome;
        bytes += pieces[i].cb;
    }
    if (!Empty() && !Fits(bytes, count))
        outcome += Flush();
    // A record that does not fit the ring even alone goes in now, waiting
    // for room as a put always did: a full ring holds the receiver at the
    // frame in hand, with nothing gathered behind it.
    if (bytes > kBufferBytes || !m_ring.Room(bytes, count)) {
        Tell(m_ring.PutRecord(pieces, count), outcome);
        return outcome;
    }
    RingPiece* copies = m_pieces + m_cRecords * kMostPieces;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pieces[i].cb)
            std::memcpy(m_pBytes.get() + m_cbUsed, pieces[i].pData, pieces[i].cb);
        copies[i] = {m_pBytes.get() + m_cbUsed, pieces[i].cb};
        m_cbUsed += pieces[i].cb;
    }
    m_records[m_cRecords++] = {copies, count};
    m_cEntries += count;
    return outcome;
}

CGatheredPuts::Outcome CGatheredPuts::Flush() {
    Outcome outcome;
    if (Empty())
        return outcome;
    m_ring.PutRecords(m_records, m_cRecords, m_results);
    for (std::uint32_t i = 0; i < m_cRecords; ++i)
        Tell(m_results[i], outcome);
    m_cbUsed = 0;
    m_cRecords = 0;
    m_cEntries = 0;
    return outcome;
}
