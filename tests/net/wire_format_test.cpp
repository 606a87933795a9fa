/*
 * Pins the byte layout of the datagrams in wire_format.h. Literal byte arrays fix what the writers
 * must produce and what the readers must accept, so a mistake shared by a writer and its reader
 * cannot hide; round trips then carry extreme field values through both. Parameterised tables
 * cover the request built in place, the register reply, the pipeline offer behind that reply and
 * the window reports that must be refused. Helpers encode a valid datagram and cut, change or
 * lengthen a copy, so that a bad case can differ from a good one in a single respect.
 */
#include "net/protocol/wire_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "tests/support/byte_checks.h"

namespace {

// A request is built in the receive buffer, over the datagram received last.
struct RequestCase {
    const char* what;
    std::vector<std::uint8_t> received; // the buffer's first bytes
    std::uint8_t fill;                  // the rest of the buffer
    std::uint8_t code;
    std::vector<std::uint8_t> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of its type. Without it a failing case would be printed as a dump of the struct's raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.what;
}

class RequestCases : public ::testing::TestWithParam<RequestCase> {};

// For REQ_DATA the first four bytes stay as the last datagram left them and only the code is put
// behind them. For REQ_REGISTER the buffer is filled with 0xAB beforehand, so the four zeros
// expected can only come from PrepareRequest itself.
TEST_P(RequestCases, AreTheFourSeqBytesAndTheCode) {
    const RequestCase& c = GetParam();
    std::uint8_t buffer[kReceiveBufferSize];
    std::memset(buffer, c.fill, sizeof buffer);
    std::copy(c.received.begin(), c.received.end(), buffer);
    PrepareRequest(buffer, c.code);
    // Has to be fatal: the comparison below reads kRequestSize bytes from expected, and a shorter
    // vector would be read past its end.
    ASSERT_EQ(std::size_t(kRequestSize), c.expected.size());
    EXPECT_BYTES(c.expected.data(), buffer, kRequestSize);
}

// The first case spells the code as 0x1E, which pins the value of REQ_DATA; the last uses the
// constant and shows that the four bytes are echoed whatever datagram they came from. The strings
// double as test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestCases,
    ::testing::Values(
        RequestCase{"DataRequestEchoesTheSeqOfTheDatagramReceivedLast",
                    {0x04, 0x03, 0x02, 0x01, STREAM_VIDEO, 1},
                    0,
                    REQ_DATA,
                    {0x04, 0x03, 0x02, 0x01, 0x1E}},
        RequestCase{"RegisterRequestIsFourZerosAndTen", {}, 0xAB, REQ_REGISTER, {0, 0, 0, 0, 10}},
        RequestCase{"FirstDataRequestCarriesTheReplysFirstFourBytes",
                    {0xDE, 0xAD, 0xBE, 0xEF, 0x77, 0, 0x40, 1, 0xF0, 0},
                    0,
                    REQ_DATA,
                    {0xDE, 0xAD, 0xBE, 0xEF, REQ_DATA}}),
    [](const ::testing::TestParamInfo<RequestCase>& test) { return test.param.what; });

// expected and signedWidth count only when valid is true; the refused cases leave them empty or
// zero. The token is not named in expected and is not compared by this suite.
struct ReplyCase {
    std::vector<std::uint8_t> bytes;
    bool valid;
    RegisterReply expected;
    std::int16_t signedWidth; // the same bytes as a signed number, as the debug line shows it
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.bytes.size() << " bytes:";
    // Room for a space, two hex digits and the terminating zero.
    char digits[4];
    for (std::uint8_t b : c.bytes) {
        std::snprintf(digits, sizeof digits, " %02X", b);
        *os << digits;
    }
}

class RegisterReplyCases : public ::testing::TestWithParam<ReplyCase> {};

// Byte 5 is the status, 6 and 7 the width, 8 and 9 the height, 10 the frame rate, with the low
// byte first: 40 01 is 0x0140, or 320. Byte 4 has no effect on these fields, as the first case
// shows by setting it to 5.
TEST_P(RegisterReplyCases, ReadsBytesFiveToTen) {
    RegisterReply reply{};
    const auto& bytes = GetParam().bytes;
    // The empty case passes a length of 0 with a data() that may be null, so the reader has to
    // check the length before it touches a byte.
    ASSERT_EQ(GetParam().valid, ReadRegisterReply(bytes.data(), int(bytes.size()), reply));
    if (!GetParam().valid)
        return;
    EXPECT_EQ(GetParam().expected.status, reply.status);
    EXPECT_EQ(GetParam().expected.width, reply.width);
    EXPECT_EQ(GetParam().expected.height, reply.height);
    EXPECT_EQ(GetParam().expected.frameRate, reply.frameRate);
    EXPECT_EQ(GetParam().signedWidth, std::int16_t(reply.width));
}

// Eleven bytes are the least a reply may have: ten are refused, while thirteen are accepted and
// the surplus is ignored. The frame rate is signed, so byte 80 reads as -128, whereas status 255
// and height 65535 stay unsigned.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterReplyCases,
    ::testing::Values(
        ReplyCase{{1, 2, 3, 4, 5, 0, 0x40, 0x01, 0xF0, 0x00, 25}, true, {0, 320, 240, 25}, 320},
        ReplyCase{
            {0, 0, 0, 0, 0, 2, 0x40, 0x01, 0xF0, 0x00, 25, 9, 9}, true, {2, 320, 240, 25}, 320},
        ReplyCase{{0, 0, 0, 0, 0, 255, 0x00, 0x80, 0xFF, 0xFF, 0x80},
                  true,
                  {255, 32768, 65535, -128},
                  -32768},
        // Width bytes 00 80: 32768 unsigned, -32768 signed.
        ReplyCase{{0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x10, 0x00, 30}, true, {0, 32768, 16, 30}, -32768},
        ReplyCase{{0, 0, 0, 0, 0, 0, 0x40, 0x01, 0xF0, 0x00}, false, {}, 0},
        ReplyCase{{}, false, {}, 0}));

TEST(WireFormat, DataHeaderFieldsAtTheirOffsetsWithTheirSignedness) {
    // The 0x55 filler stands where a payload would be, so a field read from beyond the header
    // gives a visibly wrong value.
    std::vector<std::uint8_t> datagram(kReceiveBufferSize, 0x55);
    // The numbers are little-endian: 00 B4 C4 04 is 0x04C4B400, or 80000000. The last two bytes
    // are signed: C8 is 200 - 256 = -56 and 81 is 129 - 256 = -127.
    const std::uint8_t header[kDataHeaderSize] = {
        0x04,         0x03, 0x02, 0x01,                         // seq
        STREAM_AUDIO, 0x05,                                     // streamType, keyFlag
        0x78,         0x56, 0x34, 0x12,                         // frameId
        0x00,         0xB4, 0xC4, 0x04, 0x00, 0x00, 0x00, 0x00, // startTime 80000000
        0xFF,         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // stopTime -1
        0xC8,         0x81};                                    // fragIndex -56, fragCount -127
    std::memcpy(datagram.data(), header, sizeof header);
    DataHeader h{};
    ASSERT_TRUE(ReadDataHeader(datagram.data(), int(datagram.size()), h));
    EXPECT_EQ(0x01020304u, h.seq);
    EXPECT_EQ(STREAM_AUDIO, h.streamType);
    EXPECT_EQ(5, h.keyFlag);
    EXPECT_EQ(0x12345678u, h.frameId);
    EXPECT_EQ(80000000, h.startTime);
    EXPECT_EQ(-1, h.stopTime);
    EXPECT_EQ(-56, h.fragIndex);
    EXPECT_EQ(-127, h.fragCount);

    // A header with no payload behind it is still a valid datagram; one byte less is not.
    EXPECT_TRUE(ReadDataHeader(datagram.data(), kDataHeaderSize, h));
    EXPECT_FALSE(ReadDataHeader(datagram.data(), kDataHeaderSize - 1, h));
    EXPECT_FALSE(ReadDataHeader(datagram.data(), 0, h));
    // 4068 payload bytes and the 28 header bytes listed above make 4096.
    EXPECT_EQ(4068, kMaxPayloadSize);
}

// One datagram of each kind, encoded: the bytes pin the layout, whatever the
// decoder thinks of them.
TEST(WireFormat, EncodesEachDatagramAsItsFixedBytes) {
    std::uint8_t request[kRequestSize];
    WriteRequest(request, {0x01020304, REQ_DATA});
    const std::uint8_t requestBytes[] = {0x04, 0x03, 0x02, 0x01, 0x1E};
    EXPECT_BYTES(requestBytes, request, sizeof requestBytes);

    std::uint8_t reply[kRegisterReplySize];
    // Filled with a value that is not expected anywhere in the result, so a byte the writer skips
    // shows up. This matters for byte 4, which has to be written as zero and not just left alone.
    std::memset(reply, 0x55, sizeof reply);
    // The struct names the token last, but on the wire it comes first: DDCCBBAA becomes AA BB CC
    // DD. The height 0x8000 becomes 00 80 and the frame rate -2 becomes FE.
    WriteRegisterReply(reply, {REPLY_REFUSED, 320, 0x8000, -2, 0xDDCCBBAA});
    const std::uint8_t replyBytes[] = {0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x02,
                                       0x40, 0x01, 0x00, 0x80, 0xFE};
    EXPECT_BYTES(replyBytes, reply, sizeof replyBytes);

    std::uint8_t header[kDataHeaderSize];
    std::memset(header, 0x55, sizeof header);
    WriteDataHeader(header, {0x01020304, STREAM_AUDIO, 5, 0x12345678, 80000000, -1, -56, -127});
    const std::uint8_t headerBytes[] = {
        0x04,         0x03, 0x02, 0x01,                         // seq
        STREAM_AUDIO, 0x05,                                     // streamType, keyFlag
        0x78,         0x56, 0x34, 0x12,                         // frameId
        0x00,         0xB4, 0xC4, 0x04, 0x00, 0x00, 0x00, 0x00, // startTime 80000000
        0xFF,         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // stopTime -1
        0xC8,         0x81};                                    // fragIndex -56, fragCount -127
    EXPECT_BYTES(headerBytes, header, sizeof headerBytes);
}

// Every field's extremes survive encoding and decoding, each field apart
// from its neighbours.
TEST(WireFormat, DecodesWhatItEncodedAtEveryFieldsExtremes) {
    using S64 = std::numeric_limits<std::int64_t>;
    // Neighbouring fields get opposite extremes, such as the smallest startTime beside the largest
    // stopTime, so a sign or carry that spills over is caught. Values like 0x0102030405060708 have
    // a different number in each byte, so swapped bytes are caught as well.
    const DataHeader headers[] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0xFFFFFFFF, 0xFF, 0xFF, 0xFFFFFFFF, -1, -1, -1, -1},
        {0x80000000, STREAM_VIDEO, 1, 0x7FFFFFFF, S64::min(), S64::max(), -128, 127},
        {1, STREAM_AUDIO, 0, 0x01020304, S64::max(), S64::min(), 127, -128},
        {0x01020304, 0x7F, 0x80, 0x80000000, 0x0102030405060708, -0x0102030405060708, 1, 1},
    };
    for (const DataHeader& sent : headers) {
        std::uint8_t bytes[kDataHeaderSize];
        WriteDataHeader(bytes, sent);
        DataHeader got{};
        ASSERT_TRUE(ReadDataHeader(bytes, kDataHeaderSize, got));
        EXPECT_EQ(sent.seq, got.seq);
        EXPECT_EQ(sent.streamType, got.streamType);
        EXPECT_EQ(sent.keyFlag, got.keyFlag);
        EXPECT_EQ(sent.frameId, got.frameId);
        EXPECT_EQ(sent.startTime, got.startTime);
        EXPECT_EQ(sent.stopTime, got.stopTime);
        EXPECT_EQ(sent.fragIndex, got.fragIndex);
        EXPECT_EQ(sent.fragCount, got.fragCount);
    }

    // The fields stand in the order status, width, height, frameRate, token. Here the token is
    // compared too, unlike in the table of register replies.
    const RegisterReply replies[] = {
        {0, 0, 0, 0, 0},
        {0xFF, 0xFFFF, 0xFFFF, -1, 0xFFFFFFFF},
        {REPLY_REFUSED, 0x8000, 0x7FFF, -128, 0x80000000},
        {REPLY_ACCEPTED, 0x0102, 0x0304, 127, 0x01020304},
    };
    for (const RegisterReply& sent : replies) {
        std::uint8_t bytes[kRegisterReplySize];
        WriteRegisterReply(bytes, sent);
        RegisterReply got{};
        ASSERT_TRUE(ReadRegisterReply(bytes, kRegisterReplySize, got));
        EXPECT_EQ(sent.status, got.status);
        EXPECT_EQ(sent.width, got.width);
        EXPECT_EQ(sent.height, got.height);
        EXPECT_EQ(sent.frameRate, got.frameRate);
        EXPECT_EQ(sent.token, got.token);
    }

    for (const Request& sent :
         {Request{0, REQ_REGISTER}, Request{0xFFFFFFFF, REQ_DATA}, Request{0x80000001, 0xFF}}) {
        // One byte longer than a request, so that the overlong length tried below still lies
        // inside the array.
        std::uint8_t bytes[kRequestSize + 1];
        WriteRequest(bytes, sent);
        Request got{};
        ASSERT_TRUE(ReadRequest(bytes, kRequestSize, got));
        EXPECT_EQ(sent.echo, got.echo);
        EXPECT_EQ(sent.code, got.code);
        // A request must match its length exactly, whereas the readers of register replies and
        // data headers accept bytes beyond the part they decode.
        EXPECT_FALSE(ReadRequest(bytes, kRequestSize - 1, got)) << "a request is exactly 5 bytes";
        EXPECT_FALSE(ReadRequest(bytes, kRequestSize + 1, got)) << "a request is exactly 5 bytes";
    }
}

// The offer after byte 10 of a register reply: only a whole block with our
// tag, our version and a window makes the receiver leave the exchange.
std::vector<std::uint8_t> OfferingReply(std::uint8_t version = kPipelineVersion,
                                        std::uint16_t maxWindow = 300) {
    // Both writers are given the start of the reply: the first fills the register reply and the
    // second places its block behind it. The vector must therefore have its full size before
    // either runs.
    std::vector<std::uint8_t> reply(kOfferingReplySize);
    WriteRegisterReply(reply.data(), {REPLY_ACCEPTED, 320, 240, 25, 0x01020304});
    WritePipelineOffer(reply.data(), {version, maxWindow});
    return reply;
}

struct OfferCase {
    const char* what;
    std::vector<std::uint8_t> reply;
    std::optional<std::uint16_t> maxWindow; // empty: no offer, the exchange
};

void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.what;
}

// Takes its bytes by value, so the caller's datagram stays as it was. The index is not checked and
// must be below the size.
std::vector<std::uint8_t> Changed(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// Despite the name, a size above the current one lengthens the vector with zero bytes. The
// ZeroPadding case relies on this: it cuts the offer off and then grows the reply back to full
// length.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> Longer(std::vector<std::uint8_t> bytes) {
    bytes.push_back(0x77);
    return bytes;
}

class OfferCases : public ::testing::TestWithParam<OfferCase> {};

TEST_P(OfferCases, AreTakenOnlyWhole) {
    const OfferCase& c = GetParam();
    const std::optional<PipelineOffer> offer =
        ReadPipelineOffer(c.reply.data(), int(c.reply.size()));
    // After this check either both optionals hold a value or neither does, so testing offer alone
    // is enough before c.maxWindow is dereferenced.
    ASSERT_EQ(c.maxWindow.has_value(), offer.has_value());
    if (offer) {
        EXPECT_EQ(kPipelineVersion, offer->version);
        EXPECT_EQ(*c.maxWindow, offer->maxWindow);
    }
    // The exchange's fields read the same with the block or without it.
    RegisterReply fields{};
    // Has to succeed for the refused offers too: a damaged or missing block must not cost the
    // receiver the register reply in front of it. No case is cut below kRegisterReplySize.
    ASSERT_TRUE(ReadRegisterReply(c.reply.data(), int(c.reply.size()), fields));
    EXPECT_EQ(320, fields.width);
    EXPECT_EQ(25, fields.frameRate);
}

// The offer is the tag, one version byte and a two-byte window. OneByteShort lacks only the
// window's high byte, and each tag case alters a single byte at one end of the tag. Another
// version is refused whether it is higher or lower, and a window of 0 counts as no offer although
// the block is whole.
INSTANTIATE_TEST_SUITE_P(
    Table, OfferCases,
    ::testing::Values(
        OfferCase{"Whole", OfferingReply(), 300},
        OfferCase{"LargestWindow", OfferingReply(kPipelineVersion, 0xFFFF), 0xFFFF},
        OfferCase{"WithBytesBeyond", Longer(OfferingReply()), 300},
        OfferCase{"ExchangesReply", Cut(OfferingReply(), kRegisterReplySize), std::nullopt},
        OfferCase{"TagOnly", Cut(OfferingReply(), kOfferVersionOffset), std::nullopt},
        OfferCase{"OneByteShort", Cut(OfferingReply(), kOfferingReplySize - 1), std::nullopt},
        OfferCase{"FirstTagByte", Changed(OfferingReply(), kOfferTagOffset, 0x09), std::nullopt},
        OfferCase{"LastTagByte", Changed(OfferingReply(), kOfferVersionOffset - 1, 0x0D),
                  std::nullopt},
        OfferCase{"ZeroPadding", Cut(Cut(OfferingReply(), kRegisterReplySize), kOfferingReplySize),
                  std::nullopt},
        OfferCase{"NextVersion", OfferingReply(kPipelineVersion + 1), std::nullopt},
        OfferCase{"VersionZero", OfferingReply(0), std::nullopt},
        OfferCase{"WindowZero", OfferingReply(kPipelineVersion, 0), std::nullopt}),
    [](const ::testing::TestParamInfo<OfferCase>& test) { return test.param.what; });

// missing may hold at most kReportMostMissing seqs, since they are copied into the report's fixed
// array. Nothing else is checked here, and the bad cases depend on the writer encoding a zero
// window or falling seqs just as given.
std::vector<std::uint8_t> ReportBytes(std::uint32_t cumulative, std::uint16_t window,
                                      std::vector<std::uint32_t> missing) {
    WindowReport report{0xDDCCBBAA, window, cumulative, std::uint8_t(missing.size()), {}};
    std::copy(missing.begin(), missing.end(), report.missing);
    std::vector<std::uint8_t> bytes(kReportLargestSize);
    // The writer returns the length it used, which depends on the number of missing seqs; the
    // buffer starts at the largest size and is trimmed to that.
    bytes.resize(std::size_t(WriteWindowReport(bytes.data(), report)));
    return bytes;
}

TEST(WireFormat, EncodesTheOfferAndTheReportAsTheirFixedBytes) {
    // The eight tag bytes, version 1, then the default window: 300 is 0x012C, written as 2C 01.
    const std::uint8_t offerBytes[] = {0x89, 0x50, 0x49, 0x50, 0x0D, 0x0A,
                                       0x1A, 0x0A, 0x01, 0x2C, 0x01};
    EXPECT_BYTES(offerBytes, OfferingReply().data() + kRegisterReplySize, sizeof offerBytes);

    const std::vector<std::uint8_t> report =
        ReportBytes(0x01020304, 0x0180, {0x01020306, 0xA0B0C0D0});
    // Token, code 40, window, cumulative, count, then four bytes for each missing seq: 4 + 1 + 2 +
    // 4 + 1 = 12 bytes and 2 * 4 more, 20 in all.
    const std::uint8_t reportBytes[] = {0xAA, 0xBB, 0xCC, 0xDD, 40,   0x80, 0x01, 0x04, 0x03, 0x02,
                                        0x01, 2,    0x06, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
    ASSERT_EQ(sizeof reportBytes, report.size());
    EXPECT_BYTES(reportBytes, report.data(), sizeof reportBytes);

    WindowReport got{};
    ASSERT_TRUE(ReadWindowReport(report.data(), int(report.size()), got));
    EXPECT_EQ(0xDDCCBBAAu, got.token);
    EXPECT_EQ(0x0180, got.window);
    EXPECT_EQ(0x01020304u, got.cumulative);
    ASSERT_EQ(2, got.count);
    EXPECT_EQ(0x01020306u, got.missing[0]);
    EXPECT_EQ(0xA0B0C0D0u, got.missing[1]);

    // The fullest report allowed, with the seqs 10, 12, 14 and so on: rising, with gaps, and above
    // the cumulative 9. Reading back the last one shows that the whole list arrives.
    std::vector<std::uint32_t> most(kReportMostMissing);
    for (std::size_t i = 0; i < most.size(); ++i)
        most[i] = std::uint32_t(10 + 2 * i);
    const std::vector<std::uint8_t> full = ReportBytes(9, 1, most);
    EXPECT_EQ(std::size_t(kReportLargestSize), full.size());
    ASSERT_TRUE(ReadWindowReport(full.data(), int(full.size()), got));
    EXPECT_EQ(most.back(), got.missing[kReportMostMissing - 1]);
}

// A report of kReportMostMissing + 1 rising seqs, right in all else.
std::vector<std::uint8_t> OneMoreThanTheMost() {
    const int count = kReportMostMissing + 1;
    // Starts from a report with no missing seqs and extends it by hand, because ReportBytes has no
    // room for one more than the most.
    std::vector<std::uint8_t> bytes = ReportBytes(5, 10, {});
    bytes[kReportCountOffset] = std::uint8_t(count);
    bytes.resize(std::size_t(kReportMissingOffset + 4 * count));
    // Gives 6, 7, 8 and so on above the cumulative 5, and the length agrees with the count, so the
    // limit on the count is the one rule broken.
    for (int i = 0; i < count; ++i)
        WriteU32(bytes.data() + kReportMissingOffset + 4 * i, std::uint32_t(6 + i));
    return bytes;
}

struct BadReportCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const BadReportCase& c, std::ostream* os) {
    *os << c.what;
}

class BadReportCases : public ::testing::TestWithParam<BadReportCase> {};

TEST_P(BadReportCases, AreRefusedWhole) {
    const BadReportCase& c = GetParam();
    WindowReport report{};
    // Only the refusal is checked; what report holds afterwards is left open.
    EXPECT_FALSE(ReadWindowReport(c.bytes.data(), int(c.bytes.size()), report));
}

// The length must be exactly 12 + 4 * count. One seq makes 16 bytes, so a count of 2, which needs
// 20, and a count of 0, which needs 12, are both refused. Missing seqs must lie beyond the
// cumulative one and rise strictly: with cumulative 5, a 5 is refused, and so are 8, 7 and 8, 8.
INSTANTIATE_TEST_SUITE_P(
    Table, BadReportCases,
    ::testing::Values(BadReportCase{"DataRequest", {1, 0, 0, 0, REQ_DATA}},
                      BadReportCase{"Empty", {}},
                      BadReportCase{"NoCount", Cut(ReportBytes(5, 10, {}), kReportCountOffset)},
                      BadReportCase{"OtherCode",
                                    Changed(ReportBytes(5, 10, {}), kReportCodeOffset, REQ_DATA)},
                      BadReportCase{"CountBeyondTheBytes",
                                    Changed(ReportBytes(5, 10, {7}), kReportCountOffset, 2)},
                      BadReportCase{"BytesBeyondTheCount",
                                    Changed(ReportBytes(5, 10, {7}), kReportCountOffset, 0)},
                      BadReportCase{"MoreThanTheMost", OneMoreThanTheMost()},
                      BadReportCase{"WindowZero", ReportBytes(5, 0, {})},
                      BadReportCase{"MissingAtThePoint", ReportBytes(5, 10, {5})},
                      BadReportCase{"MissingNotRising", ReportBytes(5, 10, {8, 7})},
                      BadReportCase{"MissingTwice", ReportBytes(5, 10, {8, 8})}),
    [](const ::testing::TestParamInfo<BadReportCase>& test) { return test.param.what; });

} // namespace
