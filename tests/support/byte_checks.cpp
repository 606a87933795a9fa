/*
 * Compares two buffers with memcmp and, only when they differ, walks them byte by byte to find
 * where, then prints the same window of both in hex.
 */
#include "tests/support/byte_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace testing_support {

namespace {

// Long buffers show this many bytes, from one row before the first difference.
constexpr std::size_t kShown = 64;
constexpr std::size_t kRow = 16;

// Prints bytes from..to-1, separated by spaces. The dots at either end appear only where the
// window leaves something out: before it if from > 0, after it if to < size.
std::string Hex(const std::uint8_t* pBytes, std::size_t from, std::size_t to, std::size_t size) {
    std::string text = from > 0 ? "... " : "";
    // Two hex digits and the terminating null.
    char digits[4];
    for (std::size_t i = from; i < to; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", pBytes[i]);
        text += digits;
        if (i + 1 < to)
            text += ' ';
    }
    if (to < size)
        text += " ...";
    return text;
}

} // namespace

::testing::AssertionResult SameBytes(const void* pExpected, const void* pActual, std::size_t size,
                                     const char* expectedText, const char* actualText) {
    // The fast way first: loops over many records call this for each one.
    if (size == 0 || std::memcmp(pExpected, pActual, size) == 0)
        return ::testing::AssertionSuccess();
    const auto* pWanted = static_cast<const std::uint8_t*>(pExpected);
    const auto* pGot = static_cast<const std::uint8_t*>(pActual);
    std::size_t first = 0;
    // Needs no bound: memcmp has already found a difference within size.
    while (pWanted[first] == pGot[first])
        ++first;
    // With size 200 and the first difference at 100: 100 / 16 is row 6, one row back is 5, so the
    // window runs from 80 to 144. A difference in row 0 has no row before it and starts at 0.
    const std::size_t from = size <= kShown || first < kRow ? 0 : (first / kRow - 1) * kRow;
    const std::size_t to = from + kShown < size ? from + kShown : size;
    return ::testing::AssertionFailure()
           << "The bytes differ first at offset " << first << " of " << size << ":\n  "
           << expectedText << "\n    Which is: " << Hex(pWanted, from, to, size) << "\n  "
           << actualText << "\n    Which is: " << Hex(pGot, from, to, size);
}

::testing::AssertionResult BytesEqual(const char* expectedText, const char* actualText, const char*,
                                      const void* pExpected, const void* pActual,
                                      std::size_t size) {
    return SameBytes(pExpected, pActual, size, expectedText, actualText);
}

} // namespace testing_support
