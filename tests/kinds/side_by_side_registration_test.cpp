// The 32-bit and the 64-bit module registered side by side in one WoW64
// prefix, each with its own kind's regsvr32, and checked the way programs of
// each kind see it: the probe programs, and what each kind's reg.exe reads.
// Registration is machine-wide, so this program runs in a Wine prefix of its
// own.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "filter/net_source_ids.h"
#include "framework/registry_key.h"
#include "tests/kinds/captured_program.h"
#include "tests/support/class_registry.h"
#include "tests/support/com_checks.h"

namespace {

using testing_support::ClassKey;
using testing_support::DeleteKeyTree;
using testing_support::KeyExists;
using testing_support::SamePath;
using testing_support::SetStringValue;
using testing_support::StringValue;

constexpr char kFilterClsidText[] = "{5E71C0D2-8A34-4F19-B6C2-27D9E04A1B83}";
constexpr char kOtherFilterClsidText[] = "{0D5A3C8E-6B21-4F7A-9E3D-5C1B2A4F6E70}";
constexpr wchar_t kExtensionKey[] = L"Media Type\\Extensions\\.lux5";
constexpr wchar_t kPlayerKey[] = L"Media Type\\Extensions\\.lux5\\Player";
constexpr wchar_t kProtocolKey[] = L"lux5";
constexpr wchar_t kProtocolExtensionsKey[] = L"lux5\\Extensions";
constexpr wchar_t kMapperInstanceKey[] =
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
    L"{5E71C0D2-8A34-4F19-B6C2-27D9E04A1B83}";

// A build's Unix path as Windows programs see it: Wine's drive Z: is the root.
std::wstring WindowsPath(const char* pUnixPath) {
    std::wstring path = L"Z:" + std::wstring(pUnixPath, pUnixPath + lstrlenA(pUnixPath));
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring Directory(UINT(WINAPI* pfnDirectory)(LPWSTR, UINT)) {
    WCHAR directory[MAX_PATH];
    UINT length = pfnDirectory(directory, MAX_PATH);
    return std::wstring(directory, length < MAX_PATH ? length : 0);
}

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// One kind of the module: its files, its system folder (with its regsvr32 and
// reg.exe) and its registry view.
struct Kind {
    const char* name;
    REGSAM view;
    std::wstring module;
    std::wstring probe;
    std::wstring systemDirectory;
};

// This program is 64-bit: its system folder is the 64-bit one, and the 32-bit
// programs live in the WoW64 folder.
const Kind& Kind64() {
    static const Kind kind = {"64", KEY_WOW64_64KEY, WindowsPath(LUX5_MODULE_64),
                              WindowsPath(LUX5_PROBE_64), Directory(GetSystemDirectoryW)};
    return kind;
}
const Kind& Kind32() {
    static const Kind kind = {"32", KEY_WOW64_32KEY, WindowsPath(LUX5_MODULE_32),
                              WindowsPath(LUX5_PROBE_32), Directory(GetSystemWow64DirectoryW)};
    return kind;
}
const Kind& Other(const Kind& kind) {
    return &kind == &Kind64() ? Kind32() : Kind64();
}

int Regsvr32(const Kind& kind, bool bUnregister) {
    return RunCaptured(L"\"" + kind.systemDirectory + L"\\regsvr32.exe\" /s " +
                       (bUnregister ? L"/u \"" : L"\"") + kind.module + L"\"")
        .exitCode;
}

// A REG_SZ value under HKEY_CLASSES_ROOT as a program of the kind sees it,
// read by the kind's own reg.exe; pName null reads the default value. Under
// Wine a 64-bit program asking for the 32-bit view does not see the keys the
// views share, so this is the only reading that tells what 32-bit players get.
std::optional<std::string> SeenBy(const Kind& kind, const std::wstring& key, const wchar_t* pName) {
    const std::wstring value = pName ? L"/v \"" + std::wstring(pName) + L"\"" : L"/ve";
    CProgramResult run = RunCaptured(L"\"" + kind.systemDirectory + L"\\reg.exe\" query \"HKCR\\" +
                                     key + L"\" " + value);
    if (run.exitCode != 0)
        return std::nullopt;
    constexpr char kType[] = "    REG_SZ    ";
    const size_t at = run.output.find(kType);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t start = at + sizeof kType - 1;
    return run.output.substr(start, run.output.find_first_of("\r\n", start) - start);
}

// What a probe program printed, by name, and how it ended.
struct ProbeReport {
    int exitCode = -1;
    std::map<std::string, std::string> lines;
};

ProbeReport Probe(const Kind& kind) {
    CProgramResult run = RunCaptured(L"\"" + kind.probe + L"\"");
    ProbeReport report;
    report.exitCode = run.exitCode;
    std::istringstream output(run.output);
    std::string line;
    while (std::getline(output, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            report.lines[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return report;
}

void ExpectProbeFindsItsOwnModule(const Kind& kind) {
    SCOPED_TRACE(std::string("probe ") + kind.name);
    ProbeReport report = Probe(kind);
    EXPECT_EQ(0, report.exitCode);
    EXPECT_EQ(kind.name, report.lines["kind"]);
    EXPECT_EQ("0x00000000", report.lines["create"]);
    const std::string& module = report.lines["module"];
    EXPECT_TRUE(SamePath(kind.module, std::wstring(module.begin(), module.end()))) << module;
    EXPECT_EQ("found", report.lines["mapper"]);
    // What a player's graph manager reads for an address and for a file.
    EXPECT_EQ(kFilterClsidText, report.lines["protocol"]);
    EXPECT_EQ(kFilterClsidText, report.lines["extension"]);
}

// What a player of the kind finds for the protocol: pProtocol ("" for
// nothing), or, while the other kind is registered (null), whatever that
// kind's registration shares with this view, which Wine and Windows lay out
// differently.
void ExpectProbeFindsNothing(const Kind& kind, const char* pProtocol) {
    SCOPED_TRACE(std::string("probe ") + kind.name);
    ProbeReport report = Probe(kind);
    EXPECT_EQ(1, report.exitCode);
    EXPECT_EQ(kind.name, report.lines["kind"]);
    EXPECT_EQ("0x80040154", report.lines["create"]); // REGDB_E_CLASSNOTREG
    EXPECT_EQ("", report.lines["module"]);
    EXPECT_EQ("missing", report.lines["mapper"]);
    EXPECT_EQ("", report.lines["extension"]);
    if (pProtocol) {
        EXPECT_EQ(pProtocol, report.lines["protocol"]);
    }
}

// The kind's view names its own file for every class and holds the mapper's
// entry, and its programs see both "Source Filter" entries name the filter.
void ExpectRegisteredFor(const Kind& kind) {
    SCOPED_TRACE(std::string("view ") + kind.name);
    for (const CLSID* pClsid :
         {&CLSID_NetSource, &CLSID_NetSourceProp, &CLSID_NetSourceStatusPage}) {
        std::optional<std::wstring> server =
            StringValue(ClassKey(*pClsid, L"InprocServer32"), nullptr, kind.view);
        ASSERT_TRUE(server);
        EXPECT_TRUE(SamePath(kind.module, *server)) << Narrow(*server);
    }
    EXPECT_TRUE(KeyExists(kMapperInstanceKey, kind.view));
    for (const wchar_t* pKey : {kExtensionKey, kProtocolKey})
        EXPECT_EQ(std::string(kFilterClsidText), SeenBy(kind, pKey, L"Source Filter"))
            << Narrow(pKey);
}

// None of the kind's own entries is left. The protocol key is one for both
// views, and so belongs to whichever kind is still registered.
void ExpectKindGoneFrom(const Kind& kind) {
    SCOPED_TRACE(std::string("view ") + kind.name);
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_NetSource), kind.view));
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_NetSourceProp), kind.view));
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_NetSourceStatusPage), kind.view));
    EXPECT_FALSE(KeyExists(kMapperInstanceKey, kind.view));
    EXPECT_FALSE(SeenBy(kind, kExtensionKey, L"Source Filter"));
}

void ExpectNothingOfOursFor(const Kind& kind) {
    ExpectKindGoneFrom(kind);
    EXPECT_FALSE(SeenBy(kind, kProtocolKey, L"Source Filter")) << kind.name;
}

const Kind* const kKinds[] = {&Kind32(), &Kind64()};

class SideBySideRegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_HR(S_OK, CoInitialize(nullptr)); }
    // Each test leaves the prefix as it found it: nothing of ours anywhere.
    void TearDown() override {
        for (const Kind* pKind : kKinds) {
            EXPECT_EQ(0, Regsvr32(*pKind, true)) << pKind->name;
            DeleteKeyTree(kProtocolKey, pKind->view);
            DeleteKeyTree(kExtensionKey, pKind->view);
            DeleteKeyTree(ClassKey(CLSID_NetSourceProp), pKind->view);
        }
        CoUninitialize();
    }

    static void RegisterBoth() {
        ASSERT_EQ(0, Regsvr32(Kind64(), false));
        ASSERT_EQ(0, Regsvr32(Kind32(), false));
    }
};

TEST_F(SideBySideRegistrationTest, EachKindFindsItsOwnModule) {
    RegisterBoth();
    for (const Kind* pKind : kKinds) {
        ExpectRegisteredFor(*pKind);
        ExpectProbeFindsItsOwnModule(*pKind);
    }
}

TEST_F(SideBySideRegistrationTest, NeitherKindLoadsTheOthersFile) {
    // What COM would meet if a view named the other kind's file: the
    // platform's own refusal. This program is 64-bit.
    SetLastError(ERROR_SUCCESS);
    HMODULE hModule = LoadLibraryW(Kind32().module.c_str());
    EXPECT_EQ(nullptr, hModule);
    EXPECT_EQ(DWORD(ERROR_BAD_EXE_FORMAT), GetLastError());
    if (hModule)
        FreeLibrary(hModule);
}

TEST_F(SideBySideRegistrationTest, ProbeReportsCreationAndMapperApart) {
    struct Case {
        const char* name;
        void (*pfnBreak)(const Kind& kind);
        int exitCode;
        const char* create;
        bool bModuleLoaded;
        const char* mapper;
    };
    const Case cases[] = {
        {"mapper entry gone",
         [](const Kind& kind) { DeleteKeyTree(kMapperInstanceKey, kind.view); }, 1, "0x00000000",
         true, "missing"},
        // Wine 8's COM answers CO_E_DLLNOTFOUND for a server without the
        // class object export.
        {"server without DllGetClassObject",
         [](const Kind& kind) {
             ASSERT_EQ(ERROR_SUCCESS,
                       SetStringValue(ClassKey(CLSID_NetSource, L"InprocServer32"), nullptr,
                                      L"C:\\windows\\system32\\version.dll", kind.view));
         },
         1, "0x800401F8", false, "found"},
    };
    for (const Case& c : cases) {
        for (const Kind* pKind : kKinds) {
            SCOPED_TRACE(std::string(c.name) + ", probe " + pKind->name);
            ASSERT_EQ(0, Regsvr32(*pKind, false));
            c.pfnBreak(*pKind);
            ProbeReport report = Probe(*pKind);
            EXPECT_EQ(c.exitCode, report.exitCode);
            EXPECT_EQ(c.create, report.lines["create"]);
            const std::string& module = report.lines["module"];
            if (c.bModuleLoaded) {
                EXPECT_TRUE(SamePath(pKind->module, std::wstring(module.begin(), module.end())));
            } else {
                EXPECT_EQ("", module);
            }
            EXPECT_EQ(c.mapper, report.lines["mapper"]);
            EXPECT_EQ(0, Regsvr32(*pKind, true));
        }
    }
}

TEST_F(SideBySideRegistrationTest, UnregisteringOneKindLeavesTheOtherAndWhatOthersWrote) {
    for (const Kind* pFirst : kKinds) {
        const Kind& first = *pFirst;
        const Kind& second = Other(first);
        SCOPED_TRACE(std::string("first unregistered: ") + first.name);
        RegisterBoth();
        // Others' values and subkeys beside ours: the protocol key is one for
        // both kinds, the extension's is one each.
        // The protocol's Extensions entries, which players read before its
        // "Source Filter", name another filter for names ending in .avi only.
        const std::string other = kOtherFilterClsidText;
        ASSERT_EQ(ERROR_SUCCESS, SetStringValue(kProtocolKey, L"URL Protocol", L""));
        ASSERT_EQ(ERROR_SUCCESS, SetStringValue(kProtocolExtensionsKey, L".avi",
                                                std::wstring(other.begin(), other.end()).c_str()));
        for (const Kind* pKind : kKinds)
            ASSERT_EQ(ERROR_SUCCESS, SetStringValue(kPlayerKey, nullptr, L"another", pKind->view));

        ASSERT_EQ(0, Regsvr32(first, true));
        ExpectKindGoneFrom(first);
        ExpectProbeFindsNothing(first, nullptr);
        ExpectRegisteredFor(second);
        ExpectProbeFindsItsOwnModule(second);

        ASSERT_EQ(0, Regsvr32(second, true));
        ExpectProbeFindsNothing(second, "");
        for (const Kind* pKind : kKinds) {
            SCOPED_TRACE(std::string("seen by ") + pKind->name);
            ExpectNothingOfOursFor(*pKind);
            EXPECT_EQ(std::string(), SeenBy(*pKind, kProtocolKey, L"URL Protocol"));
            EXPECT_EQ(other, SeenBy(*pKind, kProtocolExtensionsKey, L".avi"));
            EXPECT_EQ(std::string("another"), SeenBy(*pKind, kPlayerKey, nullptr));
            DeleteKeyTree(kProtocolKey, pKind->view);
            DeleteKeyTree(kExtensionKey, pKind->view);
        }
    }
}

TEST_F(SideBySideRegistrationTest, WhatTheOtherKindGetsBackNeverReplacesAnotherFilter) {
    for (const Kind* pFirst : kKinds) {
        const Kind& first = *pFirst;
        const Kind& second = Other(first);
        SCOPED_TRACE(std::string("first unregistered: ") + first.name);
        RegisterBoth();
        // Another filter took the extension over for the kind that stays.
        const std::string other = kOtherFilterClsidText;
        ASSERT_EQ(ERROR_SUCCESS,
                  SetStringValue(kExtensionKey, L"Source Filter",
                                 std::wstring(other.begin(), other.end()).c_str(), second.view));
        ASSERT_EQ(0, Regsvr32(first, true));
        EXPECT_EQ(other, SeenBy(second, kExtensionKey, L"Source Filter"));
        EXPECT_EQ(std::string(kFilterClsidText), SeenBy(second, kProtocolKey, L"Source Filter"));
        ASSERT_EQ(0, Regsvr32(second, true));
        DeleteKeyTree(kExtensionKey, second.view);
    }
}

// The page's class key made volatile beforehand: its non-volatile
// InprocServer32 cannot be created, so registration fails after it has
// written the filter's class key and both "Source Filter" entries.
void MakeThePageUnregistrable(const Kind& kind) {
    CRegistryKey page;
    ASSERT_EQ(ERROR_SUCCESS, page.Create(HKEY_CLASSES_ROOT, ClassKey(CLSID_NetSourceProp).c_str(),
                                         KEY_ALL_ACCESS | kind.view, REG_OPTION_VOLATILE));
    CRegistryKey server;
    ASSERT_EQ(ERROR_CHILD_MUST_BE_VOLATILE,
              server.Create(page.Get(), L"InprocServer32", KEY_SET_VALUE));
}

TEST_F(SideBySideRegistrationTest, FailingPartWayLeavesNoHalfRegisteredFilter) {
    struct Case {
        const char* name;
        const Kind& failing;
        bool bOtherRegistered;
        // The protocol's "Source Filter" before, and what it must be after
        // for the kind that still needs it (or, with neither, for both).
        const char* pProtocolBefore;
        const char* pProtocolAfter;
    };
    const Case cases[] = {
        {"64-bit beside the 32-bit", Kind64(), true, nullptr, kFilterClsidText},
        {"32-bit beside the 64-bit", Kind32(), true, nullptr, kFilterClsidText},
        {"64-bit over another filter", Kind64(), false, kOtherFilterClsidText,
         kOtherFilterClsidText},
        {"32-bit alone", Kind32(), false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Kind& other = Other(c.failing);
        if (c.bOtherRegistered) {
            ASSERT_EQ(0, Regsvr32(other, false));
        }
        if (c.pProtocolBefore) {
            const std::string before = c.pProtocolBefore;
            ASSERT_EQ(ERROR_SUCCESS,
                      SetStringValue(kProtocolKey, L"Source Filter",
                                     std::wstring(before.begin(), before.end()).c_str()));
        }
        MakeThePageUnregistrable(c.failing);

        // regsvr32's code for a DllRegisterServer that failed.
        EXPECT_EQ(5, Regsvr32(c.failing, false));
        ExpectKindGoneFrom(c.failing);
        ExpectProbeFindsNothing(c.failing, c.bOtherRegistered ? nullptr
                                           : c.pProtocolAfter ? c.pProtocolAfter
                                                              : "");
        const std::optional<std::string> protocolAfter =
            c.pProtocolAfter ? std::optional<std::string>(c.pProtocolAfter) : std::nullopt;
        if (c.bOtherRegistered) {
            ExpectRegisteredFor(other);
            ExpectProbeFindsItsOwnModule(other);
            EXPECT_EQ(protocolAfter, SeenBy(other, kProtocolKey, L"Source Filter"));
            EXPECT_EQ(0, Regsvr32(other, true));
        } else {
            for (const Kind* pKind : kKinds)
                EXPECT_EQ(protocolAfter, SeenBy(*pKind, kProtocolKey, L"Source Filter"))
                    << pKind->name;
        }
        for (const Kind* pKind : kKinds) {
            DeleteKeyTree(kProtocolKey, pKind->view);
            DeleteKeyTree(ClassKey(CLSID_NetSourceProp), pKind->view);
        }
    }
}

} // namespace
