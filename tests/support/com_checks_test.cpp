// What the HRESULT and GUID checks say when they fail: the values in the
// forms a developer looks up, not as decimal numbers or a bare "false".

#include "tests/support/com_checks.h"

#include <olectl.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest-spi.h>

namespace {

using testing_support::GuidText;
using testing_support::HResultText;

TEST(ComChecks, HResultsPrintInHexWithTheirNames) {
    struct Case {
        HRESULT hr;
        const char* text;
    };
    const Case cases[] = {
        {S_OK, "0x00000000 (S_OK)"},
        {S_FALSE, "0x00000001 (S_FALSE)"},
        {E_POINTER, "0x80004003 (E_POINTER)"},
        {E_INVALIDARG, "0x80070057 (E_INVALIDARG)"},
        {VFW_E_NOT_CONNECTED, "0x80040209 (VFW_E_NOT_CONNECTED)"},
        {VFW_E_TYPE_NOT_ACCEPTED, "0x8004022A (VFW_E_TYPE_NOT_ACCEPTED)"},
        {VFW_S_NO_MORE_ITEMS, "0x00040103 (VFW_S_NO_MORE_ITEMS)"},
        {CLASS_E_CLASSNOTAVAILABLE, "0x80040111 (CLASS_E_CLASSNOTAVAILABLE)"},
        {REGDB_E_CLASSNOTREG, "0x80040154 (REGDB_E_CLASSNOTREG)"},
        {SELFREG_E_CLASS, "0x80040201 (SELFREG_E_CLASS)"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         "0x80070002 (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))"},
        // The E_ name wins over the Win32 error of the same value.
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "0x80070005 (E_ACCESSDENIED)"},
        {HRESULT(0x8004FFFF), "0x8004FFFF"},
        {42, "0x0000002A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, HResultText(c.hr));
}

TEST(ComChecks, GuidsPrintInTheirRegistryForm) {
    EXPECT_EQ("{73646976-0000-0010-8000-00AA00389B71}", GuidText(MEDIATYPE_Video));
    EXPECT_EQ("{00000000-0000-0000-0000-000000000000}", GuidText(GUID_NULL));
}

TEST(ComChecks, AFailureShowsBothValues) {
    EXPECT_NONFATAL_FAILURE(EXPECT_HR(S_OK, VFW_E_NOT_CONNECTED),
                            "VFW_E_NOT_CONNECTED\n    Which is: 0x80040209 (VFW_E_NOT_CONNECTED)");
    EXPECT_NONFATAL_FAILURE(EXPECT_HR(S_OK, E_FAIL), "S_OK\n    Which is: 0x00000000 (S_OK)");
    EXPECT_FATAL_FAILURE(ASSERT_HR(S_FALSE, S_OK), "Which is: 0x00000001 (S_FALSE)");
    EXPECT_NONFATAL_FAILURE(EXPECT_GUID(MEDIATYPE_Video, MEDIATYPE_Audio),
                            "Which is: {73647561-0000-0010-8000-00AA00389B71}");
    EXPECT_FATAL_FAILURE(ASSERT_GUID(GUID_NULL, MEDIATYPE_Audio),
                         "Which is: {00000000-0000-0000-0000-000000000000}");
    EXPECT_HR(E_FAIL, E_FAIL);
    EXPECT_GUID(MEDIATYPE_Audio, MEDIATYPE_Audio);
}

TEST(ComChecks, AFailedCallShowsItsCode) {
    EXPECT_NONFATAL_FAILURE(EXPECT_SUCCEEDED(E_POINTER),
                            "E_POINTER\n    Which is: 0x80004003 (E_POINTER)");
    EXPECT_FATAL_FAILURE(ASSERT_SUCCEEDED(VFW_E_NOT_CONNECTED),
                         "Which is: 0x80040209 (VFW_E_NOT_CONNECTED)");
    EXPECT_SUCCEEDED(S_OK);
    EXPECT_SUCCEEDED(S_FALSE);
    ASSERT_SUCCEEDED(VFW_S_NO_MORE_ITEMS);
}

TEST(ComChecks, EitherOfTwoCodesPassesAndAnyOtherShowsItself) {
    EXPECT_HR_EITHER(S_OK, S_FALSE, S_OK);
    ASSERT_HR_EITHER(S_OK, S_FALSE, S_FALSE);
    EXPECT_NONFATAL_FAILURE(EXPECT_HR_EITHER(S_OK, S_FALSE, VFW_S_CANT_CUE),
                            "Expected S_OK or S_FALSE from:\n  VFW_S_CANT_CUE\n"
                            "    Which is: 0x00040268 (VFW_S_CANT_CUE)");
    EXPECT_FATAL_FAILURE(ASSERT_HR_EITHER(S_OK, S_FALSE, E_FAIL), "Which is: 0x80004005 (E_FAIL)");
}

// Plain EXPECT_EQ and gtest's own printing use the registry form too.
TEST(ComChecks, GtestPrintsGuidsInTheirRegistryForm) {
    EXPECT_EQ("{73646976-0000-0010-8000-00AA00389B71}", ::testing::PrintToString(MEDIATYPE_Video));
    const IID iid = IID_IUnknown;
    EXPECT_EQ("{00000000-0000-0000-C000-000000000046}", ::testing::PrintToString(iid));
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(MEDIATYPE_Video, MEDIATYPE_Audio),
                            "Which is: {73647561-0000-0010-8000-00AA00389B71}");
}

} // namespace
