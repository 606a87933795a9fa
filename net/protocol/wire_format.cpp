#include "net/protocol/wire_format.h"

#include <algorithm>
#include <cstring>

namespace {

// Each field ends where the next begins, as wide as its type.
static_assert(kEchoOffset + kEchoSize == kCodeOffset);
static_assert(kCodeOffset + sizeof(Request::code) == kRequestSize);

static_assert(kTokenOffset + sizeof(RegisterReply::token) < kStatusOffset);
static_assert(kStatusOffset + sizeof(RegisterReply::status) == kWidthOffset);
static_assert(kWidthOffset + sizeof(RegisterReply::width) == kHeightOffset);
static_assert(kHeightOffset + sizeof(RegisterReply::height) == kFrameRateOffset);
static_assert(kFrameRateOffset + sizeof(RegisterReply::frameRate) == kRegisterReplySize);

static_assert(kSeqOffset + sizeof(DataHeader::seq) == kStreamTypeOffset);
static_assert(kStreamTypeOffset + sizeof(DataHeader::streamType) == kKeyFlagOffset);
static_assert(kKeyFlagOffset + sizeof(DataHeader::keyFlag) == kFrameIdOffset);
static_assert(kFrameIdOffset + sizeof(DataHeader::frameId) == kStartTimeOffset);
static_assert(kStartTimeOffset + sizeof(DataHeader::startTime) == kStopTimeOffset);
static_assert(kStopTimeOffset + sizeof(DataHeader::stopTime) == kFragIndexOffset);
static_assert(kFragIndexOffset + sizeof(DataHeader::fragIndex) == kFragCountOffset);
static_assert(kFragCountOffset + sizeof(DataHeader::fragCount) == kDataHeaderSize);

static_assert(kOfferTagOffset + kOfferTagSize == kOfferVersionOffset);
static_assert(kOfferVersionOffset + sizeof(PipelineOffer::version) == kOfferMaxWindowOffset);
static_assert(kOfferMaxWindowOffset + sizeof(PipelineOffer::maxWindow) == kOfferingReplySize);

static_assert(kReportTokenOffset + sizeof(WindowReport::token) == kReportCodeOffset);
static_assert(kReportCodeOffset + 1 == kReportWindowOffset);
static_assert(kReportWindowOffset + sizeof(WindowReport::window) == kReportCumulativeOffset);
static_assert(kReportCumulativeOffset + sizeof(WindowReport::cumulative) == kReportCountOffset);
static_assert(kReportCountOffset + sizeof(WindowReport::count) == kReportMissingOffset);
static_assert(kReportLargestSize < kReceiveBufferSize);

} // namespace

void PrepareRequest(std::uint8_t* buffer, std::uint8_t code) {
    if (code == REQ_REGISTER)
        WriteU32(buffer + kEchoOffset, 0);
    buffer[kCodeOffset] = code;
}

void WriteRequest(std::uint8_t* out, const Request& request) {
    WriteU32(out + kEchoOffset, request.echo);
    out[kCodeOffset] = request.code;
}

void WriteRegisterReply(std::uint8_t* out, const RegisterReply& reply) {
    WriteU32(out + kTokenOffset, reply.token);
    out[kStatusOffset - 1] = 0; // unused
    out[kStatusOffset] = reply.status;
    WriteU16(out + kWidthOffset, reply.width);
    WriteU16(out + kHeightOffset, reply.height);
    out[kFrameRateOffset] = std::uint8_t(reply.frameRate);
}

void WriteDataHeader(std::uint8_t* out, const DataHeader& header) {
    WriteU32(out + kSeqOffset, header.seq);
    out[kStreamTypeOffset] = header.streamType;
    out[kKeyFlagOffset] = header.keyFlag;
    WriteU32(out + kFrameIdOffset, header.frameId);
    WriteU64(out + kStartTimeOffset, std::uint64_t(header.startTime));
    WriteU64(out + kStopTimeOffset, std::uint64_t(header.stopTime));
    out[kFragIndexOffset] = std::uint8_t(header.fragIndex);
    out[kFragCountOffset] = std::uint8_t(header.fragCount);
}

bool ReadRequest(const std::uint8_t* datagram, int length, Request& request) {
    if (!datagram || length != kRequestSize)
        return false;
    request.echo = ReadEcho(datagram);
    request.code = datagram[kCodeOffset];
    return true;
}

bool ReadRegisterReply(const std::uint8_t* datagram, int length, RegisterReply& reply) {
    if (!datagram || length < kRegisterReplySize)
        return false;
    reply.token = ReadU32(datagram + kTokenOffset);
    reply.status = datagram[kStatusOffset];
    reply.width = ReadU16(datagram + kWidthOffset);
    reply.height = ReadU16(datagram + kHeightOffset);
    reply.frameRate = std::int8_t(datagram[kFrameRateOffset]);
    return true;
}

bool ReadDataHeader(const std::uint8_t* datagram, int length, DataHeader& header) {
    if (!datagram || length < kDataHeaderSize)
        return false;
    header.seq = ReadU32(datagram + kSeqOffset);
    header.streamType = datagram[kStreamTypeOffset];
    header.keyFlag = datagram[kKeyFlagOffset];
    header.frameId = ReadU32(datagram + kFrameIdOffset);
    header.startTime = std::int64_t(ReadU64(datagram + kStartTimeOffset));
    header.stopTime = std::int64_t(ReadU64(datagram + kStopTimeOffset));
    header.fragIndex = std::int8_t(datagram[kFragIndexOffset]);
    header.fragCount = std::int8_t(datagram[kFragCountOffset]);
    return true;
}

void WritePipelineOffer(std::uint8_t* reply, const PipelineOffer& offer) {
    std::memcpy(reply + kOfferTagOffset, kOfferTag, kOfferTagSize);
    reply[kOfferVersionOffset] = offer.version;
    WriteU16(reply + kOfferMaxWindowOffset, offer.maxWindow);
}

std::optional<PipelineOffer> ReadPipelineOffer(const std::uint8_t* reply, int length) {
    if (!reply || length < kOfferingReplySize ||
        std::memcmp(reply + kOfferTagOffset, kOfferTag, kOfferTagSize) != 0)
        return std::nullopt;
    const PipelineOffer offer{reply[kOfferVersionOffset], ReadU16(reply + kOfferMaxWindowOffset)};
    if (offer.version != kPipelineVersion || offer.maxWindow == 0)
        return std::nullopt;
    return offer;
}

int WriteWindowReport(std::uint8_t* out, const WindowReport& report) {
    const int count = std::min<int>(report.count, kReportMostMissing);
    WriteU32(out + kReportTokenOffset, report.token);
    out[kReportCodeOffset] = REQ_WINDOW;
    WriteU16(out + kReportWindowOffset, report.window);
    WriteU32(out + kReportCumulativeOffset, report.cumulative);
    out[kReportCountOffset] = std::uint8_t(count);
    for (int i = 0; i < count; ++i)
        WriteU32(out + kReportMissingOffset + 4 * i, report.missing[i]);
    return kReportMissingOffset + 4 * count;
}

bool ReadWindowReport(const std::uint8_t* datagram, int length, WindowReport& report) {
    if (!datagram || length < kReportMissingOffset || datagram[kReportCodeOffset] != REQ_WINDOW)
        return false;
    const int count = datagram[kReportCountOffset];
    if (count > kReportMostMissing || length != kReportMissingOffset + 4 * count)
        return false;
    report.token = ReadU32(datagram + kReportTokenOffset);
    report.window = ReadU16(datagram + kReportWindowOffset);
    report.cumulative = ReadU32(datagram + kReportCumulativeOffset);
    report.count = std::uint8_t(count);
    if (report.window == 0)
        return false;
    std::uint32_t previous = report.cumulative;
    for (int i = 0; i < count; ++i) {
        report.missing[i] = ReadU32(datagram + kReportMissingOffset + 4 * i);
        if (report.missing[i] <= previous)
            return false;
        previous = report.missing[i];
    }
    return true;
}
