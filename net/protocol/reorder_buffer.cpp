#include "net/protocol/reorder_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kEmpty = -1;

} // namespace

CReorderBuffer::CReorderBuffer(std::uint32_t slots, int datagramSize)
    : m_slots(std::max<std::uint32_t>(slots, 1)), m_datagramSize(datagramSize),
      m_bytes(std::size_t(m_slots) * std::size_t(datagramSize)), m_lengths(m_slots, kEmpty) {}

CReorderBuffer::Taken CReorderBuffer::Take(std::uint32_t seq, const std::uint8_t* datagram,
                                           int length) {
    const std::uint32_t distance = Distance(seq);
    // Half the seq space back counts as old: before the point, not far ahead.
    if (distance == 0 || distance > 0x80000000u)
        return Taken::Duplicate;
    if (distance > m_slots)
        return Taken::BeyondTheWindow;
    const std::size_t slot = Slot(seq);
    if (m_lengths[slot] != kEmpty)
        return Taken::Duplicate;
    const int kept = std::clamp(length, 0, m_datagramSize);
    std::memcpy(m_bytes.data() + slot * std::size_t(m_datagramSize), datagram, std::size_t(kept));
    m_lengths[slot] = kept;
    ++m_held;
    m_furthest = std::max(m_furthest, distance);
    return Taken::Held;
}

bool CReorderBuffer::TakeInOrder(std::uint32_t seq) {
    if (m_held != 0 || seq != m_point + 1)
        return false;
    ++m_point;
    return true;
}

bool CReorderBuffer::Next(const std::uint8_t*& datagram, int& length) {
    const std::size_t slot = Slot(m_point + 1);
    if (m_lengths[slot] == kEmpty)
        return false;
    datagram = m_bytes.data() + slot * std::size_t(m_datagramSize);
    length = m_lengths[slot];
    m_lengths[slot] = kEmpty;
    ++m_point;
    --m_held;
    --m_furthest;
    return true;
}

std::uint32_t CReorderBuffer::GiveUpGap() {
    if (m_held == 0)
        return 0;
    std::uint32_t given = 0;
    while (m_lengths[Slot(m_point + 1)] == kEmpty) {
        ++m_point;
        --m_furthest;
        ++given;
    }
    return given;
}

int CReorderBuffer::Missing(std::uint32_t* out, int most) const {
    int count = 0;
    for (std::uint32_t d = 1; d < m_furthest && count < most; ++d) {
        if (m_lengths[Slot(m_point + d)] == kEmpty)
            out[count++] = m_point + d;
    }
    return count;
}
