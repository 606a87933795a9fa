#include "tools/server/datagram_encoding.h"

#include <cstring>

namespace {

void Put(Bytes& bytes, std::size_t offset, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

} // namespace

Bytes EncodeRegisterReply(std::uint32_t token, std::uint8_t status, std::uint16_t width,
                          std::uint16_t height, std::int8_t frameRate) {
    Bytes reply(kRegisterReplySize);
    Put(reply, 0, token, 4);
    reply[4] = 0;
    reply[5] = status;
    Put(reply, 6, width, 2);
    Put(reply, 8, height, 2);
    reply[10] = std::uint8_t(frameRate);
    return reply;
}

Bytes EncodeDataDatagram(const DataHeader& header, const std::uint8_t* payload, std::size_t cb) {
    Bytes datagram(kDataHeaderSize + cb);
    Put(datagram, 0, header.seq, 4);
    datagram[4] = header.streamType;
    datagram[5] = header.keyFlag;
    Put(datagram, 6, header.frameId, 4);
    Put(datagram, kStartTimeOffset, std::uint64_t(header.startTime), 8);
    Put(datagram, kStopTimeOffset, std::uint64_t(header.stopTime), 8);
    datagram[26] = std::uint8_t(header.fragIndex);
    datagram[27] = std::uint8_t(header.fragCount);
    if (cb != 0)
        std::memcpy(datagram.data() + kDataHeaderSize, payload, cb);
    return datagram;
}

std::uint32_t ReadEcho(const std::uint8_t* request) {
    return std::uint32_t(request[0]) | std::uint32_t(request[1]) << 8 |
           std::uint32_t(request[2]) << 16 | std::uint32_t(request[3]) << 24;
}
