#pragma once

// Little-endian integers in a byte buffer, as every field of the wire
// carries them. The one place they are read and written.

#include <cstdint>

inline std::uint16_t ReadU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

inline std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::uint64_t ReadU64(const std::uint8_t* p) {
    return std::uint64_t(ReadU32(p)) | std::uint64_t(ReadU32(p + 4)) << 32;
}

inline void WriteU16(std::uint8_t* p, std::uint16_t value) {
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
}

inline void WriteU32(std::uint8_t* p, std::uint32_t value) {
    WriteU16(p, std::uint16_t(value));
    WriteU16(p + 2, std::uint16_t(value >> 16));
}

inline void WriteU64(std::uint8_t* p, std::uint64_t value) {
    WriteU32(p, std::uint32_t(value));
    WriteU32(p + 4, std::uint32_t(value >> 32));
}
