// Registration of a COM server module the way an installer does it
// (regsvr32) and the way a host does it (the entry points), checked the way
// the platform sees it afterwards: the class keys in the registry and the
// filter in the platform's filter mapper.

#include "tests/support/registration_checks.h"

#include <windows.h>
#include <dshow.h>

#include <optional>
#include <string>

#include "tests/support/class_registry.h"
#include "tests/support/com_checks.h"

namespace testing_support {

void RegistrationChecks::SetUp() {
    ASSERT_HR(S_OK, CoInitialize(nullptr));
    m_bComStarted = true;
    ASSERT_TRUE(Module().IsLoaded()) << "no module at its path, or one without all five exports";
}

void RegistrationChecks::TearDown() {
    if (Module().IsLoaded()) {
        EXPECT_HR(S_OK, Module().UnregisterServer());
    }
    if (m_bComStarted)
        CoUninitialize();
}

const CModuleClient& RegistrationChecks::Module() const {
    return GetParam().module();
}

int RegistrationChecks::Regsvr32(bool bUnregister) const {
    return RunRegsvr32(Module().Path(), bUnregister);
}

std::size_t RegistrationChecks::MappedFilterCount() const {
    const MapperCase& c = GetParam().mapperCases.front();
    CMappedFilters found =
        MappedFilterNames(*GetParam().filter, *c.major, *c.subtype, c.dwMerit, c.bInputNeeded);
    EXPECT_HR(S_OK, found.hr);
    return found.names.size();
}

void RegistrationChecks::ExpectNoClassKeys() const {
    for (const ModuleClass& c : GetParam().classes) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KeyExists(ClassKey(*c.clsid)));
    }
}

TEST_P(RegistrationChecks, Regsvr32WritesTheClassKeysOfEveryClass) {
    ASSERT_EQ(0, Regsvr32(false));
    for (const ModuleClass& c : GetParam().classes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::wstring(c.title), StringValue(ClassKey(*c.clsid), nullptr));
        std::optional<std::wstring> server =
            StringValue(ClassKey(*c.clsid, L"InprocServer32"), nullptr);
        ASSERT_TRUE(server);
        EXPECT_TRUE(SamePath(Module().Path(), *server))
            << std::string(server->begin(), server->end());
        EXPECT_EQ(std::wstring(L"Both"),
                  StringValue(ClassKey(*c.clsid, L"InprocServer32"), L"ThreadingModel"));
    }
}

TEST_P(RegistrationChecks, MapperFindsTheFilterOnceByItsPinsTypesAndMerit) {
    // Once, then again: the second registration replaces the first.
    for (int registrations = 1; registrations <= 2; ++registrations) {
        SCOPED_TRACE(registrations == 1 ? "registered once" : "registered twice");
        ASSERT_EQ(0, Regsvr32(false));
        for (const MapperCase& c : GetParam().mapperCases) {
            SCOPED_TRACE(c.name);
            CMappedFilters found = MappedFilterNames(*GetParam().filter, *c.major, *c.subtype,
                                                     c.dwMerit, c.bInputNeeded);
            ASSERT_HR(S_OK, found.hr);
            ASSERT_EQ(c.expected, found.names.size());
            for (const std::wstring& name : found.names)
                EXPECT_EQ(GetParam().filterName, name);
        }
    }
}

TEST_P(RegistrationChecks, Regsvr32UnregisterRemovesTheKeysAndTheMapperEntry) {
    ASSERT_EQ(0, Regsvr32(false));
    ASSERT_EQ(1u, MappedFilterCount());
    ASSERT_EQ(0, Regsvr32(true));
    ExpectNoClassKeys();
    EXPECT_EQ(0u, MappedFilterCount());
}

TEST_P(RegistrationChecks, EntryPointsSucceedAgainAndUnregisteringNothingSucceeds) {
    EXPECT_HR(S_OK, Module().RegisterServer());
    EXPECT_HR(S_OK, Module().RegisterServer());
    EXPECT_EQ(1u, MappedFilterCount());
    EXPECT_HR(S_OK, Module().UnregisterServer());
    // Nothing left: the mapper's "not found" and missing keys are no failure.
    EXPECT_HR(S_OK, Module().UnregisterServer());
    EXPECT_EQ(0u, MappedFilterCount());
    ExpectNoClassKeys();
}

} // namespace testing_support
