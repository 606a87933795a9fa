// The shipped module through its exports, the way COM and hosts use them:
// the class-factory checks every module passes, run over its three classes;
// what is its own (a new factory each time, the pages' titles, a pin keeping
// the module); what its entry point does when it is loaded and let go; and
// that its receiver starts Winsock for its run, and cleans it up.

#include <winsock2.h>
#include <windows.h>
#include <dshow.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filter/net_source_ids.h"
#include "tests/support/shipped_module.h"
#include "framework/com_ptr.h"
#include "tests/support/class_factory_checks.h"
#include "tests/support/com_checks.h"
#include "tests/support/datagrams.h"
#include "tests/support/test_server.h"

namespace {

using testing_support::ClassFactoryChecks;

constexpr char kLoadArgument[] = "--load-module-alone";
constexpr char kReceiveArgument[] = "--receive-alone"; // and the server's port

// Exit codes of the children that load the module by themselves.
constexpr int kChildDone = 0;
constexpr int kChildHadWinsock = 1;
constexpr int kChildLoadFailed = 2;
constexpr int kChildWinsockFromEntry = 3;
constexpr int kChildNeverStreamed = 4;
constexpr int kChildWinsockLeft = 5;

// Whether Winsock is started in this process: a socket call fails with
// WSANOTINITIALISED before.
bool WinsockWorks() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    closesocket(s);
    return true;
}

// The first child's part: loading the module starts no Winsock, which its
// entry must leave alone (it may load other modules under the loader lock).
int LoadModuleAlone() {
    if (WinsockWorks())
        return kChildHadWinsock;
    HMODULE hModule = LoadLibraryW(ShippedModulePath().c_str());
    if (!hModule)
        return kChildLoadFailed;
    const bool bWinsock = WinsockWorks();
    FreeLibrary(hModule);
    return bWinsock ? kChildWinsockFromEntry : kChildDone;
}

// A filter of the module receives from the server until its first frame.
int StreamOnce(const CModuleClient& module, const char* pPort) {
    ComPtr<IClassFactory> factory;
    ComPtr<IFileSourceFilter> file;
    if (FAILED(module.GetClassObject(CLSID_NetSource, IID_IClassFactory, factory.OutVoid())) ||
        FAILED(factory->CreateInstance(nullptr, IID_IFileSourceFilter, file.OutVoid())))
        return kChildLoadFailed;
    const std::string address = std::string("LUX5://127.0.0.1:") + pPort;
    if (file->Load(std::wstring(address.begin(), address.end()).c_str(), nullptr) != S_OK)
        return kChildNeverStreamed;
    auto statistics = file.As<INetSourceStatistics>(IID_INetSourceStatistics);
    for (int polls = 0; statistics && polls < 1000; ++polls) {
        NetSourceStatistics s{};
        if (statistics->GetStatistics(&s) == S_OK && s.llVideoFrames > 0)
            return kChildDone; // letting go of the filter ends its receiver
        Sleep(10);
    }
    return kChildNeverStreamed;
}

// The second child's part: where nobody else starts Winsock, the receiver
// starts it for its run, and it is cleaned up again once the run has ended.
int ReceiveAlone(const char* pPort) {
    if (WinsockWorks())
        return kChildHadWinsock;
    CModuleClient module(ShippedModulePath());
    if (!module.IsLoaded())
        return kChildLoadFailed;
    const int result = StreamOnce(module, pPort);
    if (result == kChildDone && WinsockWorks())
        return kChildWinsockLeft;
    return result;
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

TEST(ModuleLoadTest, EntryWritesAttachAndDetachAndLeavesWinsockAlone) {
    DebuggedRun run = DebugChild(kLoadArgument);
    EXPECT_EQ(kChildDone, run.exitCode);
    const std::vector<std::string> expected = {"DLL_PROCESS_ATTACH\n", "DLL_PROCESS_DETACH\n"};
    EXPECT_EQ(expected, run.lines);
}

// Answers the registration and every data request with a key frame.
std::vector<Bytes> Streams(const Bytes&, int n) {
    if (n == 0)
        return {RegisterReplyBytes(0, 320, 240, 25)};
    return {test_datagrams::Encode(
        test_datagrams::V(std::uint32_t(n), std::uint32_t(n), 1, 1, 1, 100))};
}

TEST(ModuleLoadTest, TheReceiverStartsWinsockForItsRunAndCleansItUp) {
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data)); // for the server, in this process only
    {
        CTestServer server(Streams);
        ASSERT_TRUE(server.Listening());
        const std::string argument =
            std::string(kReceiveArgument) + " " + std::to_string(server.Port());
        DebuggedRun run = DebugChild(argument.c_str());
        EXPECT_EQ(kChildDone, run.exitCode);
        EXPECT_EQ(1, std::count(run.lines.begin(), run.lines.end(), "NetThread is over!\n"));
    }
    WSACleanup();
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
    if (argc == 2 && std::strcmp(argv[1], kLoadArgument) == 0)
        return LoadModuleAlone();
    if (argc == 3 && std::strcmp(argv[1], kReceiveArgument) == 0)
        return ReceiveAlone(argv[2]);
    // Who starts Winsock is checked in children of their own: nothing here
    // starts it before them.
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
