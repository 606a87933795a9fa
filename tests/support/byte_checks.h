#pragma once

// An equality check for byte buffers whose failure shows where they part: the
// first differing offset and both buffers in hex around it, where a memcmp
// check would only say that they differ.
//
//   EXPECT_BYTES(expected, buffer, kRequestSize);

#include <gtest/gtest.h>

#include <cstddef>

namespace testing_support {

// Success when the first size bytes of both buffers are the same; the failure
// names them by the given texts.
::testing::AssertionResult SameBytes(const void* pExpected, const void* pActual, std::size_t size,
                                     const char* expectedText = "expected",
                                     const char* actualText = "actual");

// The predicate formatter behind the macros.
::testing::AssertionResult BytesEqual(const char* expectedText, const char* actualText,
                                      const char* sizeText, const void* pExpected,
                                      const void* pActual, std::size_t size);

} // namespace testing_support

#define EXPECT_BYTES(expected, actual, size)                                                       \
    EXPECT_PRED_FORMAT3(::testing_support::BytesEqual, expected, actual, size)
#define ASSERT_BYTES(expected, actual, size)                                                       \
    ASSERT_PRED_FORMAT3(::testing_support::BytesEqual, expected, actual, size)
