// Registration of the test module the way an installer does it (regsvr32),
// checked the way the platform sees it afterwards: the class keys in the
// registry and the filter in the platform's filter mapper. Registration is
// machine-wide, so this program runs in a Wine prefix of its own
// (run_in_own_prefix.sh).

#include <windows.h>
#include <dshow.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/framework/module/module_client.h"
#include "tests/support/graph/test_ids.h"
#include "tests/support/class_registry.h"
#include "framework/com_ptr.h"
#include "tests/support/com_checks.h"

namespace {

struct ModuleClass {
    const char* name;
    const CLSID* clsid;
    const wchar_t* title;
};
const ModuleClass kClasses[] = {
    {"test source", &CLSID_TestSource, L"luX5 Test Source"},
    {"test page", &CLSID_TestPage, L"luX5 Test Page"},
};

using testing_support::ClassKey;
using testing_support::CMappedFilters;
using testing_support::KeyExists;
using testing_support::MappedFilterNames;
using testing_support::SamePath;
using testing_support::StringValue;

// regsvr32 on the test module (RunRegsvr32).
int Regsvr32(bool bUnregister) {
    return RunRegsvr32(TestModulePath(), bUnregister);
}

size_t MappedTestSourceCount() {
    CMappedFilters found = MappedFilterNames(CLSID_TestSource, MEDIATYPE_Video,
                                             MEDIASUBTYPE_TestStream, MERIT_UNLIKELY);
    EXPECT_HR(S_OK, found.hr);
    return found.names.size();
}

class RegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_HR(S_OK, CoInitialize(nullptr));
        ASSERT_TRUE(TestModule().IsLoaded());
    }
    // Each test leaves the prefix as it found it: nothing registered.
    void TearDown() override {
        EXPECT_HR(S_OK, TestModule().UnregisterServer());
        CoUninitialize();
    }
};

TEST_F(RegistrationTest, Regsvr32WritesTheClassKeysOfBothClasses) {
    ASSERT_EQ(0, Regsvr32(false));
    for (const ModuleClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::wstring(c.title), StringValue(ClassKey(*c.clsid), nullptr));
        std::optional<std::wstring> server =
            StringValue(ClassKey(*c.clsid, L"InprocServer32"), nullptr);
        ASSERT_TRUE(server);
        EXPECT_TRUE(SamePath(TestModulePath(), *server));
        EXPECT_EQ(std::wstring(L"Both"),
                  StringValue(ClassKey(*c.clsid, L"InprocServer32"), L"ThreadingModel"));
    }
}

TEST_F(RegistrationTest, MapperFindsTheFilterOnceByItsOutputTypeAndMerit) {
    // Twice: the second registration replaces the first.
    ASSERT_EQ(0, Regsvr32(false));
    ASSERT_EQ(0, Regsvr32(false));
    struct Case {
        const char* name;
        const GUID* major;
        const GUID* subtype;
        DWORD dwMerit;
        size_t expected;
    };
    const Case cases[] = {
        {"its type and merit", &MEDIATYPE_Video, &MEDIASUBTYPE_TestStream, MERIT_UNLIKELY, 1},
        {"any merit", &MEDIATYPE_Video, &MEDIASUBTYPE_TestStream, 0, 1},
        {"above its merit", &MEDIATYPE_Video, &MEDIASUBTYPE_TestStream, MERIT_UNLIKELY + 1, 0},
        {"other subtype", &MEDIATYPE_Video, &MEDIASUBTYPE_RGB24, 0, 0},
        {"other major type", &MEDIATYPE_Audio, &MEDIASUBTYPE_TestStream, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMappedFilters found = MappedFilterNames(CLSID_TestSource, *c.major, *c.subtype, c.dwMerit);
        ASSERT_HR(S_OK, found.hr);
        ASSERT_EQ(c.expected, found.names.size());
        for (const std::wstring& name : found.names)
            EXPECT_EQ(L"luX5 Test Source", name);
    }
}

TEST_F(RegistrationTest, Regsvr32UnregisterRemovesTheKeysAndTheMapperEntry) {
    ASSERT_EQ(0, Regsvr32(false));
    ASSERT_EQ(1u, MappedTestSourceCount());
    ASSERT_EQ(0, Regsvr32(true));
    for (const ModuleClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KeyExists(ClassKey(*c.clsid)));
    }
    EXPECT_EQ(0u, MappedTestSourceCount());
}

TEST_F(RegistrationTest, EntryPointsSucceedAgainAndUnregisteringNothingSucceeds) {
    EXPECT_HR(S_OK, TestModule().RegisterServer());
    EXPECT_HR(S_OK, TestModule().RegisterServer());
    EXPECT_EQ(1u, MappedTestSourceCount());
    EXPECT_HR(S_OK, TestModule().UnregisterServer());
    // Nothing left: the mapper's "not found" and missing keys are no failure.
    EXPECT_HR(S_OK, TestModule().UnregisterServer());
    EXPECT_EQ(0u, MappedTestSourceCount());
    for (const ModuleClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KeyExists(ClassKey(*c.clsid)));
    }
}

} // namespace
