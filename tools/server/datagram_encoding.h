#pragma once

// The server's side of net/protocol/wire_format.h: the datagrams it sends,
// each in a buffer of its own.

#include <cstdint>
#include <optional>
#include <vector>

#include "net/protocol/wire_format.h"

using Bytes = std::vector<std::uint8_t>;

// Exactly kRegisterReplySize bytes: the token, a zero, then status, size and
// rate; with an offer, kOfferingReplySize bytes, the offer block after them.
Bytes EncodeRegisterReply(std::uint32_t token, std::uint8_t status, std::uint16_t width,
                          std::uint16_t height, std::int8_t frameRate,
                          std::optional<PipelineOffer> offer = std::nullopt);

// The 28-byte header followed by the payload.
Bytes EncodeDataDatagram(const DataHeader& header, const std::uint8_t* payload, std::size_t cb);
