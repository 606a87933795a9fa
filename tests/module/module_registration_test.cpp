// regsvr32 on the shipped module, checked the way the platform sees the
// result: the class keys and the filter mapper in the shared checks, and here
// the "Source Filter" entries in the registry. Registration is machine-wide,
// so this program runs in a Wine prefix of its own.

#include <windows.h>
#include <dshow.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "filter/net_source_ids.h"
#include "tests/support/shipped_module.h"
#include "tests/support/class_registry.h"
#include "framework/com_ptr.h"
#include "framework/registry_key.h"
#include "tests/support/com_checks.h"
#include "tests/support/registration_checks.h"
#include "tests/support/source_lookup.h"

namespace {

constexpr char kFilterClsidText[] = "{5E71C0D2-8A34-4F19-B6C2-27D9E04A1B83}";
constexpr wchar_t kExtensionKey[] = L"Media Type\\Extensions\\.lux5";
constexpr wchar_t kProtocolKey[] = L"lux5";

const wchar_t* const kSourceFilterKeys[] = {kExtensionKey, kProtocolKey};

using testing_support::ClassKey;
using testing_support::CMappedFilters;
using testing_support::DeleteKeyTree;
using testing_support::KeyExists;
using testing_support::MappedFilterNames;
using testing_support::RegistrationChecks;
using testing_support::SetStringValue;
using testing_support::StringValue;

// A value as the registry stores it: its type and its bytes, read without any
// conversion that might add a terminator.
struct RawValue {
    DWORD type = REG_NONE;
    std::wstring data;
};

std::optional<RawValue> ReadRaw(const std::wstring& key, const wchar_t* pName) {
    CRegistryKey opened;
    if (opened.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return std::nullopt;
    RawValue value;
    WCHAR data[128];
    DWORD cbData = sizeof data;
    if (RegQueryValueExW(opened.Get(), pName, nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                         &cbData) != ERROR_SUCCESS)
        return std::nullopt;
    value.data.assign(data, cbData / sizeof(WCHAR));
    return value;
}

// The filter's CLSID text with its terminator, as registration stores it.
std::wstring StoredClsidText() {
    return std::wstring(kFilterClsidText, kFilterClsidText + sizeof kFilterClsidText);
}

size_t MappedFilterCount() {
    CMappedFilters found = MappedFilterNames(CLSID_NetSource, MEDIATYPE_Video, GUID_NULL, 0);
    EXPECT_HR(S_OK, found.hr);
    return found.names.size();
}

void ExpectNothingRegistered() {
    for (const testing_support::ModuleClass& c : ShippedModuleUnderTest().classes) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KeyExists(ClassKey(*c.clsid)));
    }
    EXPECT_EQ(0u, MappedFilterCount());
    EXPECT_FALSE(KeyExists(kExtensionKey));
    EXPECT_FALSE(KeyExists(kProtocolKey));
}

class ModuleRegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_HR(S_OK, CoInitialize(nullptr)); }
    // Each test leaves the prefix as it found it: nothing registered.
    void TearDown() override {
        EXPECT_EQ(0, Regsvr32(true));
        for (const wchar_t* pKey : kSourceFilterKeys)
            DeleteKeyTree(pKey);
        CoUninitialize();
    }
};

TEST_F(ModuleRegistrationTest, ExtensionAndProtocolNameTheFilterAsTheirSource) {
    ASSERT_EQ(0, Regsvr32(false));
    for (const wchar_t* pKey : kSourceFilterKeys) {
        SCOPED_TRACE(std::string(pKey, pKey + lstrlenW(pKey)));
        std::optional<RawValue> value = ReadRaw(pKey, L"Source Filter");
        ASSERT_TRUE(value);
        EXPECT_EQ(DWORD(REG_SZ), value->type);
        // 38 characters and the terminator.
        EXPECT_EQ(39u, value->data.size());
        EXPECT_EQ(StoredClsidText(), value->data);
    }
}

// What a player's graph manager takes from the registry for addresses and
// files, the scheme and the extension in any case.
TEST_F(ModuleRegistrationTest, PlayersFindTheFilterForAddressesAndFilesUntilUnregistered) {
    const wchar_t* const names[] = {L"LUX5://127.0.0.1:9001", L"lux5://media.example.org",
                                    L"C:\\media\\live.lux5", L"\\\\server\\share\\LIVE.LUX5"};
    const std::wstring clsid(kFilterClsidText, kFilterClsidText + sizeof kFilterClsidText - 1);
    auto text = [](const wchar_t* pName) { return std::string(pName, pName + lstrlenW(pName)); };
    ASSERT_EQ(0, Regsvr32(false));
    for (const wchar_t* pName : names)
        EXPECT_EQ(clsid, testing_support::SourceFilterFor(pName)) << text(pName);
    ASSERT_EQ(0, Regsvr32(true));
    for (const wchar_t* pName : names)
        EXPECT_FALSE(testing_support::SourceFilterFor(pName)) << text(pName);
}

TEST_F(ModuleRegistrationTest, RegisteringTwiceLeavesOneSet) {
    ASSERT_EQ(0, Regsvr32(false));
    ASSERT_EQ(0, Regsvr32(false));
    EXPECT_EQ(1u, MappedFilterCount());
    EXPECT_EQ(std::wstring(L"luX5NetSource"), StringValue(ClassKey(CLSID_NetSource), nullptr));
    for (const wchar_t* pKey : kSourceFilterKeys) {
        std::optional<RawValue> value = ReadRaw(pKey, L"Source Filter");
        ASSERT_TRUE(value);
        EXPECT_EQ(StoredClsidText(), value->data);
    }
}

TEST_F(ModuleRegistrationTest, UnregisteringRemovesEverythingRegistrationWrote) {
    ASSERT_EQ(0, Regsvr32(false));
    ASSERT_EQ(1u, MappedFilterCount());
    ASSERT_TRUE(KeyExists(kProtocolKey));
    ASSERT_EQ(0, Regsvr32(true));
    ExpectNothingRegistered();
    // The extension's parent belongs to the platform and stays.
    EXPECT_TRUE(KeyExists(L"Media Type\\Extensions"));
}

TEST_F(ModuleRegistrationTest, UnregisteringWithTheExtensionAlreadyGone) {
    ASSERT_EQ(0, Regsvr32(false));
    DeleteKeyTree(kExtensionKey);
    ASSERT_FALSE(KeyExists(kExtensionKey));
    ASSERT_EQ(0, Regsvr32(true));
    ExpectNothingRegistered();
}

TEST_F(ModuleRegistrationTest, UnregisteringLeavesWhatOthersPutBesideOurEntries) {
    struct Case {
        const char* name;
        const wchar_t* pSubKey;
        const wchar_t* pValueName;
        const wchar_t* pValue;
        bool bOursRemoved;
    };
    const Case cases[] = {
        // Another value beside ours: ours goes, the key and that value stay.
        {"another value", nullptr, L"URL Protocol", L"", true},
        // A subkey beneath: ours goes, the key and the subkey stay.
        {"a subkey", L"Player", nullptr, L"another", true},
        // Another filter took the entry over since: its entry stays.
        {"another filter", nullptr, L"Source Filter", L"{0D5A3C8E-6B21-4F7A-9E3D-5C1B2A4F6E70}",
         false},
    };
    for (const wchar_t* pKey : kSourceFilterKeys) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pKey, pKey + lstrlenW(pKey)) + ": " + c.name);
            const std::wstring othersKey =
                c.pSubKey ? std::wstring(pKey) + L"\\" + c.pSubKey : std::wstring(pKey);
            ASSERT_EQ(0, Regsvr32(false));
            ASSERT_EQ(ERROR_SUCCESS, SetStringValue(othersKey, c.pValueName, c.pValue));
            ASSERT_EQ(0, Regsvr32(true));
            EXPECT_EQ(std::wstring(c.pValue), StringValue(othersKey, c.pValueName));
            if (c.bOursRemoved) {
                EXPECT_FALSE(StringValue(pKey, L"Source Filter"));
            }
            EXPECT_FALSE(KeyExists(ClassKey(CLSID_NetSource)));
            DeleteKeyTree(pKey);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, RegistrationChecks, ::testing::Values(ShippedModuleUnderTest()));

} // namespace
