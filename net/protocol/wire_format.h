#pragma once

// The UDP protocol with the streaming server: the three datagrams, each
// field at its offset, and their encoding and decoding. Every program that
// speaks the protocol (the receiver, the reference server, the tests, the
// fuzzers, the benchmarks) goes through here.
//
// Client to server, always 5 bytes: echo (4 bytes) and code (u8). A register
// request carries zeros as echo; a data request the first four bytes of the
// datagram received last (for a data datagram its seq, byte for byte).
//
// Register reply: bytes 5..10 are status (u8), width (u16), height (u16) and
// frameRate (s8). Data datagram: a 28-byte header and up to 4068 payload bytes.
// Multi-byte fields are little-endian. No datagram has a length field: its
// length is what the receive returned.
//
// The pipelined extension (docs/protocol.md): our server appends an offer
// block after byte 10 of an accepting register reply, and a client that
// takes it sends window reports instead of data requests.

#include <cstdint>
#include <optional>

#include "net/protocol/little_endian.h"

constexpr std::uint8_t REQ_REGISTER = 10;
constexpr std::uint8_t REQ_DATA = 30;
constexpr std::uint8_t REQ_WINDOW = 40;    // the extension's window report
constexpr std::uint8_t REPLY_ACCEPTED = 0; // what a server sends; any status but refused accepts
constexpr std::uint8_t REPLY_REFUSED = 2;
constexpr std::uint8_t STREAM_VIDEO = 20;
constexpr std::uint8_t STREAM_AUDIO = 21;

constexpr int kReceiveBufferSize = 4096; // largest datagram the client takes

// Request.
constexpr int kEchoOffset = 0;
constexpr int kEchoSize = 4;
constexpr int kCodeOffset = 4;
constexpr int kRequestSize = 5;

// Register reply. The client reads status to frameRate; the server puts a
// token of its own first, which comes back as the first data request's echo.
constexpr int kTokenOffset = 0;
constexpr int kStatusOffset = 5;
constexpr int kWidthOffset = 6;
constexpr int kHeightOffset = 8;
constexpr int kFrameRateOffset = 10;
constexpr int kRegisterReplySize = 11; // bytes up to and including frameRate

// The offer block, after frameRate.
constexpr std::uint8_t kOfferTag[] = {0x89, 0x50, 0x49, 0x50, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kPipelineVersion = 1;
constexpr int kOfferTagOffset = kRegisterReplySize;
constexpr int kOfferTagSize = sizeof kOfferTag;
constexpr int kOfferVersionOffset = 19;
constexpr int kOfferMaxWindowOffset = 20;
constexpr int kOfferingReplySize = 22;

// Window report.
constexpr int kReportTokenOffset = 0;
constexpr int kReportCodeOffset = 4;
constexpr int kReportWindowOffset = 5;
constexpr int kReportCumulativeOffset = 7;
constexpr int kReportCountOffset = 11;
constexpr int kReportMissingOffset = 12;
constexpr int kReportMostMissing = 32;
constexpr int kReportLargestSize = kReportMissingOffset + 4 * kReportMostMissing;

// Data datagram.
constexpr int kSeqOffset = 0;
constexpr int kStreamTypeOffset = 4;
constexpr int kKeyFlagOffset = 5;
constexpr int kFrameIdOffset = 6;
constexpr int kStartTimeOffset = 10;
constexpr int kStopTimeOffset = 18;
constexpr int kFragIndexOffset = 26;
constexpr int kFragCountOffset = 27;
constexpr int kDataHeaderSize = 28;
constexpr int kMaxPayloadSize = kReceiveBufferSize - kDataHeaderSize;

struct Request {
    std::uint32_t echo;
    std::uint8_t code;
};

struct RegisterReply {
    std::uint8_t status;
    std::uint16_t width;
    std::uint16_t height;
    std::int8_t frameRate;
    std::uint32_t token = 0; // not interpreted by the client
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

struct PipelineOffer {
    std::uint8_t version;
    std::uint16_t maxWindow;
};

struct WindowReport {
    std::uint32_t token;
    std::uint16_t window;
    std::uint32_t cumulative;
    std::uint8_t count;
    std::uint32_t missing[kReportMostMissing];
};

// Turns the first 5 bytes of the receive buffer into a request of this code.
// A register request's echo is zeros; a data request keeps the first four
// bytes of what was received last.
void PrepareRequest(std::uint8_t* buffer, std::uint8_t code);

// The first four bytes of a datagram as a number: a request's echo, a data
// datagram's seq, a register reply's token.
inline std::uint32_t ReadEcho(const std::uint8_t* datagram) {
    return ReadU32(datagram + kEchoOffset);
}

// Each writes its datagram's fixed part: kRequestSize, kRegisterReplySize or
// kDataHeaderSize bytes (the payload follows a data header).
void WriteRequest(std::uint8_t* out, const Request& request);
void WriteRegisterReply(std::uint8_t* out, const RegisterReply& reply);
void WriteDataHeader(std::uint8_t* out, const DataHeader& header);

// false when the datagram is too short to hold the fields (a request: not
// exactly kRequestSize bytes).
bool ReadRequest(const std::uint8_t* datagram, int length, Request& request);
bool ReadRegisterReply(const std::uint8_t* datagram, int length, RegisterReply& reply);
bool ReadDataHeader(const std::uint8_t* datagram, int length, DataHeader& header);

// Writes the block at kOfferTagOffset of a reply of kOfferingReplySize bytes.
void WritePipelineOffer(std::uint8_t* reply, const PipelineOffer& offer);
// The offer an accepting reply of this length carries: empty unless the
// block is whole, its tag matches, its version is ours and its window not 0.
std::optional<PipelineOffer> ReadPipelineOffer(const std::uint8_t* reply, int length);

// Writes the report; its length, kReportMissingOffset + 4 * count (count is
// at most kReportMostMissing).
int WriteWindowReport(std::uint8_t* out, const WindowReport& report);
// false unless the length matches the count, the window is not 0 and the
// missing seqs rise past the cumulative point.
bool ReadWindowReport(const std::uint8_t* datagram, int length, WindowReport& report);
