#include "net/protocol/wire_format.h"

namespace {

std::uint16_t ReadU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::int64_t ReadS64(const std::uint8_t* p) {
    return std::int64_t(std::uint64_t(ReadU32(p)) | std::uint64_t(ReadU32(p + 4)) << 32);
}

} // namespace

void PrepareRequest(std::uint8_t* buffer, std::uint8_t code) {
    if (code == REQ_REGISTER)
        buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0;
    buffer[4] = code;
}

bool ReadRegisterReply(const std::uint8_t* datagram, int length, RegisterReply& reply) {
    if (!datagram || length < kRegisterReplySize)
        return false;
    reply.status = datagram[5];
    reply.width = ReadU16(datagram + 6);
    reply.height = ReadU16(datagram + 8);
    reply.frameRate = std::int8_t(datagram[10]);
    return true;
}

bool ReadDataHeader(const std::uint8_t* datagram, int length, DataHeader& header) {
    if (!datagram || length < kDataHeaderSize)
        return false;
    header.seq = ReadU32(datagram);
    header.streamType = datagram[4];
    header.keyFlag = datagram[5];
    header.frameId = ReadU32(datagram + 6);
    header.startTime = ReadS64(datagram + kStartTimeOffset);
    header.stopTime = ReadS64(datagram + kStopTimeOffset);
    header.fragIndex = std::int8_t(datagram[26]);
    header.fragCount = std::int8_t(datagram[27]);
    return true;
}
