#pragma once

// Equality checks for HRESULTs and GUIDs whose failure messages show the
// values: an HRESULT in hex with its name where it has one ("0x8004025E
// (VFW_E_NOT_CONNECTED)"), a GUID in its registry form. HRESULT is only a
// LONG, so a printer for it would print every long that way: the checks
// format their own message instead, and tables of cases print theirs with
// HResultText. GUIDs have a printer of their own, so EXPECT_EQ on them and
// parameters holding them read the same way.
//
//   EXPECT_HR(S_OK, pPin->Connect(...));
//   ASSERT_GUID(MEDIATYPE_Video, type.majortype) << "the video pin";
//   ASSERT_SUCCEEDED(CoInitialize(nullptr)); // where S_FALSE is as good
//   ASSERT_HR_EITHER(S_OK, S_FALSE, pControl->Pause()); // done or on its way

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// gtest looks for a printer in the namespace of the printed type, the global
// one for GUID (and IID, CLSID).
void PrintTo(const GUID& guid, std::ostream* os);

namespace testing_support {

// "0x80004005 (E_FAIL)"; the hex alone for a code without a name here.
std::string HResultText(HRESULT hr);
// "{44495658-0000-0010-8000-00AA00389B71}"
std::string GuidText(REFGUID guid);

// What the macros hand their formatters: each value with its source text,
// taken before the value's own macros (S_OK, MEDIATYPE_Video) expand.
struct HResultArg {
    HResultArg(const char* source, HRESULT value) : text(source), hr(value) {}
    const char* text;
    HRESULT hr;
};
struct GuidArg {
    GuidArg(const char* source, REFGUID value) : text(source), guid(value) {}
    const char* text;
    GUID guid;
};

// The predicate formatters behind the macros.
::testing::AssertionResult HResultsEqual(const char*, const char*, const HResultArg& expected,
                                         const HResultArg& actual);
::testing::AssertionResult GuidsEqual(const char*, const char*, const GuidArg& expected,
                                      const GuidArg& actual);
::testing::AssertionResult HResultSucceeded(const char*, const HResultArg& result);
::testing::AssertionResult HResultIsEither(const char*, const char*, const char*,
                                           const HResultArg& first, const HResultArg& second,
                                           const HResultArg& actual);

} // namespace testing_support

#define EXPECT_HR(expected, actual)                                                                \
    EXPECT_PRED_FORMAT2(::testing_support::HResultsEqual,                                          \
                        ::testing_support::HResultArg(#expected, (expected)),                      \
                        ::testing_support::HResultArg(#actual, (actual)))
#define ASSERT_HR(expected, actual)                                                                \
    ASSERT_PRED_FORMAT2(::testing_support::HResultsEqual,                                          \
                        ::testing_support::HResultArg(#expected, (expected)),                      \
                        ::testing_support::HResultArg(#actual, (actual)))
#define EXPECT_GUID(expected, actual)                                                              \
    EXPECT_PRED_FORMAT2(::testing_support::GuidsEqual,                                             \
                        ::testing_support::GuidArg(#expected, (expected)),                         \
                        ::testing_support::GuidArg(#actual, (actual)))
#define ASSERT_GUID(expected, actual)                                                              \
    ASSERT_PRED_FORMAT2(::testing_support::GuidsEqual,                                             \
                        ::testing_support::GuidArg(#expected, (expected)),                         \
                        ::testing_support::GuidArg(#actual, (actual)))
#define EXPECT_SUCCEEDED(result)                                                                   \
    EXPECT_PRED_FORMAT1(::testing_support::HResultSucceeded,                                       \
                        ::testing_support::HResultArg(#result, (result)))
#define ASSERT_SUCCEEDED(result)                                                                   \
    ASSERT_PRED_FORMAT1(::testing_support::HResultSucceeded,                                       \
                        ::testing_support::HResultArg(#result, (result)))
#define EXPECT_HR_EITHER(first, second, actual)                                                    \
    EXPECT_PRED_FORMAT3(::testing_support::HResultIsEither,                                        \
                        ::testing_support::HResultArg(#first, (first)),                            \
                        ::testing_support::HResultArg(#second, (second)),                          \
                        ::testing_support::HResultArg(#actual, (actual)))
#define ASSERT_HR_EITHER(first, second, actual)                                                    \
    ASSERT_PRED_FORMAT3(::testing_support::HResultIsEither,                                        \
                        ::testing_support::HResultArg(#first, (first)),                            \
                        ::testing_support::HResultArg(#second, (second)),                          \
                        ::testing_support::HResultArg(#actual, (actual)))
