#pragma once

// The UDP protocol with the streaming server, from the client's side.
//
// Client to server, always 5 bytes: echo (4 bytes) and code (u8). A register
// request carries zeros as echo; a data request the first four bytes of the
// datagram received last (for a data datagram its seq, byte for byte).
//
// Register reply: bytes 5..10 are status (u8), width (u16), height (u16) and
// frameRate (s8). Data datagram: a 28-byte header and up to 4068 payload bytes.
// Multi-byte fields are little-endian. No datagram has a length field: its
// length is what the receive returned.

#include <cstdint>

constexpr std::uint8_t REQ_REGISTER = 10;
constexpr std::uint8_t REQ_DATA = 30;
constexpr std::uint8_t REPLY_REFUSED = 2;
constexpr std::uint8_t STREAM_VIDEO = 20;
constexpr std::uint8_t STREAM_AUDIO = 21;

constexpr int kRequestSize = 5;
constexpr int kReceiveBufferSize = 4096; // largest datagram the client takes
constexpr int kRegisterReplySize = 11;   // bytes up to and including frameRate
constexpr int kDataHeaderSize = 28;
constexpr int kMaxPayloadSize = kReceiveBufferSize - kDataHeaderSize;
constexpr int kStartTimeOffset = 10; // in a data datagram
constexpr int kStopTimeOffset = 18;

struct RegisterReply {
    std::uint8_t status;
    std::uint16_t width;
    std::uint16_t height;
    std::int8_t frameRate;
};

struct DataHeader {
    std::uint32_t seq;
    std::uint8_t streamType;
    std::uint8_t keyFlag;
    std::uint32_t frameId;
    std::int64_t startTime; // 100 ns units
    std::int64_t stopTime;
    std::int8_t fragIndex; // from 1
    std::int8_t fragCount; // the fragment whose index equals it is the last
};

// Turns the first 5 bytes of the receive buffer into a request of this code.
// A register request's echo is zeros; a data request keeps the first four
// bytes of what was received last.
void PrepareRequest(std::uint8_t* buffer, std::uint8_t code);

// false when the datagram is too short to hold the fields.
bool ReadRegisterReply(const std::uint8_t* datagram, int length, RegisterReply& reply);
bool ReadDataHeader(const std::uint8_t* datagram, int length, DataHeader& header);
