// What the byte-buffer check says when it fails: where the buffers part, and
// their bytes in hex around it.

#include "tests/support/byte_checks.h"

#include <gtest/gtest-spi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testing_support::SameBytes;

TEST(ByteChecks, EqualBuffersPass) {
    const std::uint8_t a[] = {1, 2, 3, 4};
    const std::uint8_t b[] = {1, 2, 3, 4};
    EXPECT_TRUE(SameBytes(a, b, sizeof a));
    // A size of 0 succeeds before either pointer is read, so null is allowed here.
    EXPECT_TRUE(SameBytes(a, nullptr, 0)) << "no bytes to compare";
    EXPECT_BYTES(a, b, sizeof a);
    ASSERT_BYTES("xyz!", "xyz!", 4);
}

TEST(ByteChecks, AFailureShowsTheFirstDifferenceAndBothBuffers) {
    const std::uint8_t wanted[] = {0x01, 0x02, 0x03, 0x04};
    const std::uint8_t got[] = {0x01, 0x02, 0xFF, 0x00};
    EXPECT_STREQ("The bytes differ first at offset 2 of 4:\n  expected\n    Which is: 01 02 03 04\n"
                 "  actual\n    Which is: 01 02 FF 00",
                 SameBytes(wanted, got, sizeof wanted).message());
    // The macro passes on the source text of its arguments, so the message says "wanted" and "got"
    // instead of the default names.
    EXPECT_NONFATAL_FAILURE(EXPECT_BYTES(wanted, got, sizeof wanted),
                            "wanted\n    Which is: 01 02 03 04\n  got\n    Which is: 01 02 FF 00");
    // The statement given to EXPECT_FATAL_FAILURE cannot use local variables, hence the literals.
    EXPECT_FATAL_FAILURE(ASSERT_BYTES("xyz!", "xya!", 4), "offset 2 of 4");
    // Size 3 covers offsets 0 to 2, and the buffers part at 2; size 2 stops just short of it.
    EXPECT_FALSE(SameBytes(wanted, got, 3)) << "the difference is inside the size";
    EXPECT_TRUE(SameBytes(wanted, got, 2)) << "and only there";
}

// A long buffer shows 64 bytes, from the row before its first difference.
TEST(ByteChecks, ALongBufferShowsTheBytesAroundTheDifference) {
    std::vector<std::uint8_t> wanted(200), got(200);
    // Each byte holds its own offset, so the hex in the message tells which offsets are shown.
    for (std::size_t i = 0; i < wanted.size(); ++i)
        wanted[i] = got[i] = std::uint8_t(i);
    got[100] = 0xEE;
    const std::string message = SameBytes(wanted.data(), got.data(), wanted.size()).message();
    EXPECT_NE(std::string::npos, message.find("offset 100 of 200")) << message;
    // Offset 100 lies in row 6; the window starts one row earlier, at 80, which is 0x50.
    EXPECT_NE(std::string::npos, message.find("Which is: ... 50 51 52")) << message;
    EXPECT_NE(std::string::npos, message.find("63 EE 65")) << message;
    // The window ends before 80 + 64 = 144, which is 0x90, so 0x8F is the last byte shown.
    EXPECT_NE(std::string::npos, message.find("8E 8F ...")) << message;
    EXPECT_EQ(std::string::npos, message.find("4F")) << "the rows before are left out";
    EXPECT_EQ(std::string::npos, message.find("90")) << "and the bytes after the window";
}

} // namespace
