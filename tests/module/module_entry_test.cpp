// The shipped module through its exports, the way COM and hosts use them:
// the class-factory checks every module passes, run over its three classes;
// what is its own (a new factory each time, the pages' titles, a pin keeping
// the module); and what its entry point does when it is loaded and let go.

#include <winsock2.h>
#include <windows.h>
#include <dshow.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/net_source_ids.h"
#include "tests/support/shipped_module.h"
#include "framework/com_ptr.h"
#include "tests/support/class_factory_checks.h"
#include "tests/support/com_checks.h"

namespace {

using testing_support::ClassFactoryChecks;

constexpr char kChildArgument[] = "--load-module-alone";

// Exit codes of the child that loads the module by itself.
constexpr int kChildDone = 0;
constexpr int kChildHadWinsock = 1;
constexpr int kChildLoadFailed = 2;
constexpr int kChildNoWinsock = 3;

bool WinsockWorks() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    closesocket(s);
    return true;
}

// The child's part: nothing but the module starts Winsock here.
int LoadModuleAlone() {
    if (WinsockWorks())
        return kChildHadWinsock;
    HMODULE hModule = LoadLibraryW(ShippedModulePath().c_str());
    if (!hModule)
        return kChildLoadFailed;
    const bool bWinsock = WinsockWorks();
    FreeLibrary(hModule);
    return bWinsock ? kChildDone : kChildNoWinsock;
}

std::wstring PageTitle(IPropertyPage* pPage) {
    PROPPAGEINFO info = {};
    if (FAILED(pPage->GetPageInfo(&info)) || !info.pszTitle)
        return L"<none>";
    std::wstring title = info.pszTitle;
    CoTaskMemFree(info.pszTitle);
    return title;
}

class ModuleEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_HR(S_OK, CoInitialize(nullptr));
        ASSERT_TRUE(ShippedModule().IsLoaded());
    }
    void TearDown() override {
        // Every test lets go of all it made.
        EXPECT_HR(S_OK, ShippedModule().CanUnloadNow());
        CoUninitialize();
    }

    static ComPtr<IClassFactory> Factory(REFCLSID clsid) {
        ComPtr<IClassFactory> factory;
        EXPECT_HR(S_OK,
                  ShippedModule().GetClassObject(clsid, IID_IClassFactory, factory.OutVoid()));
        return factory;
    }

    template <class T> static ComPtr<T> Create(REFCLSID clsid, REFIID riid) {
        ComPtr<T> object;
        ComPtr<IClassFactory> factory = Factory(clsid);
        if (factory) {
            EXPECT_HR(S_OK, factory->CreateInstance(nullptr, riid, object.OutVoid()));
        }
        return object;
    }
};

TEST_F(ModuleEntryTest, EachClassObjectIsANewFactoryForItsOwnClass) {
    ComPtr<IClassFactory> first = Factory(CLSID_NetSourceProp);
    ComPtr<IClassFactory> second = Factory(CLSID_NetSourceProp);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());

    ComPtr<IBaseFilter> filter = Create<IBaseFilter>(CLSID_NetSource, IID_IBaseFilter);
    ASSERT_TRUE(filter);
    CLSID clsid = CLSID_NULL;
    EXPECT_HR(S_OK, filter->GetClassID(&clsid));
    EXPECT_GUID(CLSID_NetSource, clsid);

    ComPtr<IPropertyPage> page = Create<IPropertyPage>(CLSID_NetSourceProp, IID_IPropertyPage);
    ASSERT_TRUE(page);
    // Each factory makes its own class only.
    EXPECT_FALSE(page.As<IBaseFilter>(IID_IBaseFilter));
    EXPECT_FALSE(filter.As<IPropertyPage>(IID_IPropertyPage));
    // The two pages tell themselves apart by their titles.
    ComPtr<IPropertyPage> statusPage =
        Create<IPropertyPage>(CLSID_NetSourceStatusPage, IID_IPropertyPage);
    ASSERT_TRUE(statusPage);
    EXPECT_EQ(L"luX5NetSource", PageTitle(page.Get()));
    EXPECT_EQ(L"Status", PageTitle(statusPage.Get()));
}

// The factory, the objects and the lock of every class are in the shared
// checks; a pin keeps the module too, after its filter was let go.
TEST_F(ModuleEntryTest, APinOfAFilterLetGoKeepsTheModule) {
    ASSERT_HR(S_OK, ShippedModule().CanUnloadNow());
    ComPtr<IPin> pin;
    {
        ComPtr<IBaseFilter> filter = Create<IBaseFilter>(CLSID_NetSource, IID_IBaseFilter);
        ASSERT_TRUE(filter);
        ASSERT_HR(S_OK, filter->FindPin(L"Audio", pin.Out()));
    }
    ComPtr<IUnknown> alive = pin.As<IUnknown>(IID_IUnknown);
    pin.Reset();
    ASSERT_TRUE(alive);
    EXPECT_HR(S_FALSE, ShippedModule().CanUnloadNow());
    alive.Reset();
    EXPECT_HR(S_OK, ShippedModule().CanUnloadNow());
}

INSTANTIATE_TEST_SUITE_P(Shipped, ClassFactoryChecks, ::testing::Values(ShippedModuleUnderTest()));

// A child process run under the Windows debugging interface: collects the
// debug lines it writes, and its exit code.
struct DebuggedRun {
    std::vector<std::string> lines;
    int exitCode = -1;
};

DebuggedRun DebugChild(const char* pArgument) {
    DebuggedRun run;
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string command = std::string("\"") + path + "\" " + pArgument;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(path, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &startup, &info))
        return run;
    DEBUG_EVENT event;
    while (WaitForDebugEvent(&event, 30000)) {
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            char text[256] = "";
            SIZE_T cbRead = 0;
            const DWORD cbText = std::min<DWORD>(event.u.DebugString.nDebugStringLength, 255);
            ReadProcessMemory(info.hProcess, event.u.DebugString.lpDebugStringData, text, cbText,
                              &cbRead);
            run.lines.emplace_back(text);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint is ours to pass; anything else is the child's.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = int(event.u.ExitProcess.dwExitCode);
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return run;
}

TEST(ModuleLoadTest, EntryWritesAttachAndDetachAndStartsWinsock) {
    DebuggedRun run = DebugChild(kChildArgument);
    EXPECT_EQ(kChildDone, run.exitCode);
    const std::vector<std::string> expected = {"DLL_PROCESS_ATTACH\n", "DLL_PROCESS_DETACH\n"};
    EXPECT_EQ(expected, run.lines);
}

std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* pName) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + pName;
    wchar_t* pValue = nullptr;
    UINT cchValue = 0;
    if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&pValue), &cchValue))
        return L"<missing>";
    return pValue;
}

TEST(ModuleLoadTest, VersionResourceGivesVersionNameAndLanguage) {
    const std::wstring path = ShippedModulePath();
    DWORD handle = 0;
    DWORD cbInfo = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_NE(0u, cbInfo);
    std::vector<BYTE> info(cbInfo);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, cbInfo, info.data()));

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cbFixed = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&pFixed), &cbFixed));
    EXPECT_EQ(VS_FFI_SIGNATURE, pFixed->dwSignature);
    EXPECT_EQ(0x00010000u, pFixed->dwFileVersionMS);
    EXPECT_EQ(0x00000001u, pFixed->dwFileVersionLS);
    EXPECT_EQ(0x00010000u, pFixed->dwProductVersionMS);
    EXPECT_EQ(0x00000001u, pFixed->dwProductVersionLS);
    EXPECT_EQ(DWORD(VFT_DLL), pFixed->dwFileType);

    WORD* pTranslation = nullptr;
    UINT cbTranslation = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&pTranslation), &cbTranslation));
    ASSERT_EQ(4u, cbTranslation);
    EXPECT_EQ(0x0409, pTranslation[0]);
    EXPECT_EQ(1200, pTranslation[1]);

    EXPECT_EQ(L"luX5NetSource", VersionString(info, L"ProductName"));
    EXPECT_EQ(L"1.0.0.1", VersionString(info, L"FileVersion"));
    EXPECT_EQ(L"1.0.0.1", VersionString(info, L"ProductVersion"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kChildArgument) == 0)
        return LoadModuleAlone();
    // The tests' own sockets are not needed: Winsock is the module's to start.
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
