// The shipped module through its exports, the way COM and hosts use them:
// class objects and their errors, the class factory, whether the module may
// be unloaded, and what its entry point does when it is loaded and let go.

#include <winsock2.h>
#include <windows.h>
#include <dshow.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter/net_source_ids.h"
#include "tests/support/shipped_module.h"
#include "framework/com_ptr.h"
#include "tests/support/com_checks.h"

namespace {

// {0D5A3C8E-6B21-4F7A-9E3D-5C1B2A4F6E70}: a class the module does not have.
const CLSID kOtherClass = {
    0x0d5a3c8e, 0x6b21, 0x4f7a, {0x9e, 0x3d, 0x5c, 0x1b, 0x2a, 0x4f, 0x6e, 0x70}};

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

// An outer unknown that aggregates an object of the module. Lives on the
// test's stack.
class COuter : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }
    LONG References() const { return m_cRef; }

  private:
    LONG m_cRef = 1;
};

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

TEST_F(ModuleEntryTest, ClassObjectsForEachClassAndTheErrorsOfOthers) {
    struct Case {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"filter, IClassFactory", &CLSID_NetSource, &IID_IClassFactory, S_OK},
        {"filter, IUnknown", &CLSID_NetSource, &IID_IUnknown, S_OK},
        {"page, IClassFactory", &CLSID_NetSourceProp, &IID_IClassFactory, S_OK},
        {"page, IUnknown", &CLSID_NetSourceProp, &IID_IUnknown, S_OK},
        {"status page, IClassFactory", &CLSID_NetSourceStatusPage, &IID_IClassFactory, S_OK},
        {"status page, IUnknown", &CLSID_NetSourceStatusPage, &IID_IUnknown, S_OK},
        {"the statistics IID as a class", &IID_INetSourceStatistics, &IID_IClassFactory,
         CLASS_E_CLASSNOTAVAILABLE},
        {"other class", &kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"the status IID as a class", &IID_INetSourceStatus, &IID_IClassFactory,
         CLASS_E_CLASSNOTAVAILABLE},
        {"filter, other interface", &CLSID_NetSource, &IID_IBaseFilter, E_NOINTERFACE},
        // The interface is looked at before the class.
        {"other class, other interface", &kOtherClass, &IID_IPropertyPage, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IUnknown* pObject = reinterpret_cast<IUnknown*>(&pObject);
        HRESULT hr =
            ShippedModule().GetClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&pObject));
        EXPECT_HR(c.expected, hr);
        if (SUCCEEDED(hr)) {
            ASSERT_NE(nullptr, pObject);
            EXPECT_HR(S_FALSE, ShippedModule().CanUnloadNow());
            pObject->Release();
        } else {
            EXPECT_EQ(nullptr, pObject);
        }
    }
    EXPECT_HR(E_POINTER,
              ShippedModule().GetClassObject(CLSID_NetSource, IID_IClassFactory, nullptr));
}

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

TEST_F(ModuleEntryTest, FactoryRefusesWhatItCannotHandOut) {
    struct Case {
        const char* name;
        const CLSID* clsid;
        bool bOuter;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"filter without the page's interface", &CLSID_NetSource, false, &IID_IPropertyPage,
         E_NOINTERFACE},
        {"page without the filter's interface", &CLSID_NetSourceProp, false, &IID_IBaseFilter,
         E_NOINTERFACE},
        {"aggregated filter, not as IUnknown", &CLSID_NetSource, true, &IID_IBaseFilter,
         E_NOINTERFACE},
        {"aggregated page, not as IUnknown", &CLSID_NetSourceProp, true, &IID_IPropertyPage,
         E_NOINTERFACE},
        {"status page without the filter's interface", &CLSID_NetSourceStatusPage, false,
         &IID_IBaseFilter, E_NOINTERFACE},
        {"aggregated status page, not as IUnknown", &CLSID_NetSourceStatusPage, true,
         &IID_IPropertyPage, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COuter outer;
        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        IUnknown* pObject = reinterpret_cast<IUnknown*>(&pObject);
        EXPECT_HR(c.expected, factory->CreateInstance(c.bOuter ? &outer : nullptr, *c.iid,
                                                      reinterpret_cast<void**>(&pObject)));
        EXPECT_EQ(nullptr, pObject);
        EXPECT_EQ(1, outer.References());
        factory.Reset();
        // Nothing was left alive by the refusal.
        EXPECT_HR(S_OK, ShippedModule().CanUnloadNow());
    }
    ComPtr<IClassFactory> factory = Factory(CLSID_NetSourceProp);
    ASSERT_TRUE(factory);
    EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
}

TEST_F(ModuleEntryTest, AggregatedObjectsCountTheirReferencesOnTheOuterUnknown) {
    struct Case {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
    };
    const Case cases[] = {
        {"filter", &CLSID_NetSource, &IID_IBaseFilter},
        {"page", &CLSID_NetSourceProp, &IID_IPropertyPage},
        {"status page", &CLSID_NetSourceStatusPage, &IID_IPropertyPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COuter outer;
        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        ComPtr<IUnknown> inner;
        ASSERT_HR(S_OK, factory->CreateInstance(&outer, IID_IUnknown, inner.OutVoid()));
        // The inner unknown counts for itself; the object's interfaces count
        // on the outer unknown and name it as their identity.
        EXPECT_EQ(1, outer.References());
        ComPtr<IUnknown> iface = inner.As<IUnknown>(*c.iid);
        ASSERT_TRUE(iface);
        EXPECT_EQ(2, outer.References());
        ComPtr<IUnknown> identity = iface.As<IUnknown>(IID_IUnknown);
        EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());
        identity.Reset();
        iface.Reset();
        EXPECT_EQ(1, outer.References());
    }
}

TEST_F(ModuleEntryTest, ModuleStaysWhileAnythingOfItIsAlive) {
    struct Case {
        const char* name;
        std::function<ComPtr<IUnknown>()> make;
    };
    const Case cases[] = {
        {"a filter", [] { return Create<IUnknown>(CLSID_NetSource, IID_IUnknown); }},
        {"a pin of a filter already let go",
         [] {
             ComPtr<IBaseFilter> filter = Create<IBaseFilter>(CLSID_NetSource, IID_IBaseFilter);
             ComPtr<IPin> pin;
             if (filter) {
                 EXPECT_HR(S_OK, filter->FindPin(L"Audio", pin.Out()));
             }
             return pin.As<IUnknown>(IID_IUnknown);
         }},
        {"a page", [] { return Create<IUnknown>(CLSID_NetSourceProp, IID_IUnknown); }},
        {"a status page", [] { return Create<IUnknown>(CLSID_NetSourceStatusPage, IID_IUnknown); }},
        {"a factory", [] { return Factory(CLSID_NetSource).As<IUnknown>(IID_IUnknown); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_HR(S_OK, ShippedModule().CanUnloadNow());
        ComPtr<IUnknown> alive = c.make();
        ASSERT_TRUE(alive);
        EXPECT_HR(S_FALSE, ShippedModule().CanUnloadNow());
        alive.Reset();
        EXPECT_HR(S_OK, ShippedModule().CanUnloadNow());
    }
}

TEST_F(ModuleEntryTest, ServerLockHoldsTheModuleWithoutAnyObject) {
    ComPtr<IClassFactory> factory = Factory(CLSID_NetSourceProp);
    ASSERT_TRUE(factory);
    ASSERT_HR(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_HR(S_FALSE, ShippedModule().CanUnloadNow());

    factory = Factory(CLSID_NetSource);
    ASSERT_TRUE(factory);
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_OK, ShippedModule().CanUnloadNow());
}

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
