#pragma once

// The fuzzer's bytes read as a stream of small numbers and byte runs. Past
// the end everything reads as zero, so a target never has to check first.

#include <cstddef>
#include <cstdint>
#include <span>

class CFuzzInput {
  public:
    CFuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos == m_size; }
    std::size_t Left() const { return m_size - m_pos; }

    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint16_t U16() { return std::uint16_t(Byte() | Byte() << 8); }
    std::uint32_t U32() { return std::uint32_t(U16()) | std::uint32_t(U16()) << 16; }
    std::uint64_t U64() { return std::uint64_t(U32()) | std::uint64_t(U32()) << 32; }

    // The next n bytes, fewer at the end.
    std::span<const std::uint8_t> Bytes(std::size_t n) {
        if (n > Left())
            n = Left();
        std::span<const std::uint8_t> bytes(m_data + m_pos, n);
        m_pos += n;
        return bytes;
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};
