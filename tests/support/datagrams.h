#pragma once

// Data datagrams as the streaming server sends them, for tests.

#include <cstdint>
#include <vector>

#include "net/protocol/wire_format.h"

namespace test_datagrams {

// One data datagram as the server would send it. The payload is derived from
// seq, so that an expected frame can name the datagrams it is made of.
struct Datagram {
    std::uint32_t seq;
    std::uint8_t streamType;
    std::uint32_t frameId;
    std::uint8_t fragIndex, fragCount;
    std::uint8_t keyFlag = 0;
    int payloadSize = 16;
    int cutTo = -1; // sends only this many bytes when not -1
};

inline std::int64_t StartTime(std::uint32_t seq) {
    return std::int64_t(seq) * 1000 + 7;
}
inline std::int64_t StopTime(std::uint32_t seq) {
    return -std::int64_t(seq) * 1000;
}

inline std::vector<std::uint8_t> PayloadOf(std::uint32_t seq, int size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (std::uint32_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(seq * 31 + i * 7 + (i >> 8));
    return bytes;
}

inline std::vector<std::uint8_t> Encode(const Datagram& d) {
    std::vector<std::uint8_t> bytes(kDataHeaderSize);
    WriteDataHeader(bytes.data(),
                    {d.seq, d.streamType, d.keyFlag, d.frameId, StartTime(d.seq), StopTime(d.seq),
                     std::int8_t(d.fragIndex), std::int8_t(d.fragCount)});
    const auto payload = PayloadOf(d.seq, d.payloadSize);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (d.cutTo >= 0)
        bytes.resize(std::size_t(d.cutTo));
    return bytes;
}

inline Datagram V(std::uint32_t seq, std::uint32_t frame, int index, int count, int key = 0,
                  int size = 16) {
    return {seq, STREAM_VIDEO, frame, std::uint8_t(index), std::uint8_t(count), std::uint8_t(key),
            size};
}

inline Datagram A(std::uint32_t seq, std::uint32_t frame, int index, int count, int size = 16) {
    return {seq, STREAM_AUDIO, frame, std::uint8_t(index), std::uint8_t(count), 0, size};
}

} // namespace test_datagrams
