#include "tools/server/datagram_encoding.h"

#include <cstring>

Bytes EncodeRegisterReply(std::uint32_t token, std::uint8_t status, std::uint16_t width,
                          std::uint16_t height, std::int8_t frameRate,
                          std::optional<PipelineOffer> offer) {
    Bytes reply(offer ? kOfferingReplySize : kRegisterReplySize);
    WriteRegisterReply(reply.data(), {status, width, height, frameRate, token});
    if (offer)
        WritePipelineOffer(reply.data(), *offer);
    return reply;
}

Bytes EncodeDataDatagram(const DataHeader& header, const std::uint8_t* payload, std::size_t cb) {
    Bytes datagram(kDataHeaderSize + cb);
    WriteDataHeader(datagram.data(), header);
    if (cb != 0)
        std::memcpy(datagram.data() + kDataHeaderSize, payload, cb);
    return datagram;
}
