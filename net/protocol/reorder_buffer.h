#pragma once

// The pipelined exchange's datagrams past a gap (docs/protocol.md), held
// until the gap is filled or given up, so that frame reassembly gets every
// datagram once and in seq order, as one at a time would have brought them.
// Its slots are allocated once, when it is made.

#include <cstdint>
#include <vector>

class CReorderBuffer {
  public:
    // Room for the seqs up to slots past the cumulative point, each of up to
    // datagramSize bytes.
    CReorderBuffer(std::uint32_t slots, int datagramSize);

    enum class Taken { Held, Duplicate, BeyondTheWindow };
    // Copies the datagram of seq in, unless it is at or before the point,
    // held already, or more than the slots past the point.
    Taken Take(std::uint32_t seq, const std::uint8_t* datagram, int length);

    // Moves the point on to seq when it is the one right after it and
    // nothing is held: the datagram goes on as it is, uncopied.
    bool TakeInOrder(std::uint32_t seq);

    // The datagram right after the point, if it is held: the point moves on
    // to it. It stays readable until the next Take.
    bool Next(const std::uint8_t*& datagram, int& length);

    // Moves the point to just before the first datagram held, giving up the
    // seqs between; how many. 0 when nothing is held.
    std::uint32_t GiveUpGap();

    // The seqs after the point not held, up to the last one held, rising: at
    // most `most` of them into out; how many.
    int Missing(std::uint32_t* out, int most) const;

    std::uint32_t Cumulative() const { return m_point; }
    std::uint32_t Depth() const { return m_held; } // datagrams held
    std::uint32_t Slots() const { return m_slots; }

  private:
    std::uint32_t Distance(std::uint32_t seq) const { return seq - m_point; }
    std::size_t Slot(std::uint32_t seq) const { return seq % m_slots; }

    const std::uint32_t m_slots;
    const int m_datagramSize;
    std::vector<std::uint8_t> m_bytes;
    std::vector<int> m_lengths; // -1: the slot is empty
    std::uint32_t m_point = 0;
    std::uint32_t m_furthest = 0; // distance of the furthest seq held
    std::uint32_t m_held = 0;
};
