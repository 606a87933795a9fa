// The class factory's answers when a creation function fails, and the module
// entry's work at load and unload. This program is a module of its own: it
// links the framework and has its own table of classes, whose creation
// functions fail in each way there is.

#include <windows.h>

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "framework/class_factory.h"
#include "framework/module_instance.h"
#include "framework/com_ptr.h"
#include "tests/support/com_checks.h"

namespace {

constexpr CLSID kRefusing = {0x5d3c0a10, 0x1b2e, 0x4c11, {0x8a, 0x01, 0, 0, 0, 0, 0, 0x01}};
constexpr CLSID kEmpty = {0x5d3c0a10, 0x1b2e, 0x4c11, {0x8a, 0x01, 0, 0, 0, 0, 0, 0x02}};
constexpr CLSID kBroken = {0x5d3c0a10, 0x1b2e, 0x4c11, {0x8a, 0x01, 0, 0, 0, 0, 0, 0x03}};
constexpr CLSID kThrowing = {0x5d3c0a10, 0x1b2e, 0x4c11, {0x8a, 0x01, 0, 0, 0, 0, 0, 0x04}};
constexpr CLSID kRegisteredOnly = {0x5d3c0a10, 0x1b2e, 0x4c11, {0x8a, 0x01, 0, 0, 0, 0, 0, 0x05}};
constexpr CLSID kPlain = {0x5d3c0a10, 0x1b2e, 0x4c11, {0x8a, 0x01, 0, 0, 0, 0, 0, 0x06}};

// Adds nothing to CUnknown. One instance is enough to move the count of live objects that the
// tests read.
class CPlainObject : public CUnknown {
  public:
    explicit CPlainObject(LPUNKNOWN pUnk) : CUnknown(L"Plain object", pUnk) {}
};

// Gives a code that the factory would not produce by itself, so E_ACCESSDENIED at the caller
// proves that this value was passed through.
CUnknown* CALLBACK CreateRefusing(LPUNKNOWN, HRESULT* phr) {
    *phr = E_ACCESSDENIED;
    return nullptr;
}

// Leaves the result code untouched, so null is the only sign of failure and the factory has to
// supply E_OUTOFMEMORY itself.
CUnknown* CALLBACK CreateEmpty(LPUNKNOWN, HRESULT*) {
    return nullptr;
}

// Constructed, but its constructor reported a failure.
CUnknown* CALLBACK CreateBroken(LPUNKNOWN pUnk, HRESULT* phr) {
    *phr = E_ABORT;
    // The object exists although the code says failure. Whoever called must destroy it, or the
    // live count in the test stays at two.
    return new (std::nothrow) CPlainObject(pUnk);
}

// The exception leaves before an object exists. The test expects the factory to catch it and
// answer E_OUTOFMEMORY, since a COM method must not let a C++ exception out.
CUnknown* CALLBACK CreateThrowing(LPUNKNOWN, HRESULT*) {
    throw std::bad_alloc();
}

CUnknown* CALLBACK CreatePlain(LPUNKNOWN pUnk, HRESULT*) {
    return new (std::nothrow) CPlainObject(pUnk);
}

struct InitCall {
    BOOL bLoading;
    const CLSID* pClsid;
};
// Global because RecordInit is a plain callback with no context argument. The pointers stored here
// refer to the constant CLSIDs above, which outlive the tests.
std::vector<InitCall> g_initCalls;

void CALLBACK RecordInit(BOOL bLoading, const CLSID* rclsid) {
    g_initCalls.push_back({bLoading, rclsid});
}

} // namespace

// Kept outside the unnamed namespace so that the framework can link to it by name. The order
// matters: the entry test expects the routine of kRefusing to run before that of kPlain.
CFactoryTemplate g_Templates[] = {
    {L"Refusing", &kRefusing, CreateRefusing, RecordInit, nullptr},
    {L"Empty", &kEmpty, CreateEmpty, nullptr, nullptr},
    {L"Broken", &kBroken, CreateBroken, nullptr, nullptr},
    {L"Throwing", &kThrowing, CreateThrowing, nullptr, nullptr},
    {L"Registered only", &kRegisteredOnly, nullptr, nullptr, nullptr},
    {L"Plain", &kPlain, CreatePlain, RecordInit, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace {

TEST(ClassFactoryFailureTest, CreationFailuresReachTheCallerAndLeaveNothingAlive) {
    struct Case {
        const char* name;
        const CLSID* clsid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"failure reported", &kRefusing, E_ACCESSDENIED},
        {"null without a failure", &kEmpty, E_OUTOFMEMORY},
        {"object with a failure", &kBroken, E_ABORT},
        {"exception", &kThrowing, E_OUTOFMEMORY},
        {"success", &kPlain, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IClassFactory> factory;
        ASSERT_HR(S_OK, DllGetClassObject(*c.clsid, IID_IClassFactory, factory.OutVoid()));
        // The factory is itself a counted object, so one is the baseline for the rest of the loop.
        EXPECT_EQ(1, CUnknown::ObjectsActive());

        // Starts as a non-null marker, so finding null after a failure shows that CreateInstance
        // cleared it.
        void* pObject = reinterpret_cast<void*>(1);
        EXPECT_HR(c.expected, factory->CreateInstance(nullptr, IID_IUnknown, &pObject));
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(nullptr, pObject);
            EXPECT_EQ(2, CUnknown::ObjectsActive());
            static_cast<IUnknown*>(pObject)->Release();
        } else {
            EXPECT_EQ(nullptr, pObject);
        }
        // Back to the factory alone. In the "object with a failure" case this shows that the
        // half-made object was destroyed, as the test never had a pointer to release.
        EXPECT_EQ(1, CUnknown::ObjectsActive());
        // A live factory keeps the module in use, so it has to go before the unload question.
        factory.Reset();
        EXPECT_HR(S_OK, DllCanUnloadNow());
    }
}

TEST(ClassFactoryFailureTest, TemplateWithoutCreationFunctionIsNotAvailable) {
    void* pFactory = reinterpret_cast<void*>(1);
    EXPECT_HR(CLASS_E_CLASSNOTAVAILABLE,
              DllGetClassObject(kRegisteredOnly, IID_IClassFactory, &pFactory));
    EXPECT_EQ(nullptr, pFactory);
    EXPECT_EQ(0, CUnknown::ObjectsActive());
}

TEST(ClassFactoryFailureTest, EntryRecordsTheInstanceAndRunsTheInitRoutines) {
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    g_initCalls.clear();

    EXPECT_TRUE(DllEntryPoint(hInstance, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(hInstance, g_hInst);
    // The thread notifications must run no routine: two templates with a routine, at attach and
    // detach, already make up the four calls expected below.
    EXPECT_TRUE(DllEntryPoint(hInstance, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(DllEntryPoint(hInstance, DLL_THREAD_DETACH, nullptr));
    EXPECT_TRUE(DllEntryPoint(hInstance, DLL_PROCESS_DETACH, nullptr));

    // Only the templates that have a routine, in table order, once each way.
    ASSERT_EQ(4u, g_initCalls.size());
    const InitCall expected[] = {
        {TRUE, &kRefusing}, {TRUE, &kPlain}, {FALSE, &kRefusing}, {FALSE, &kPlain}};
    for (size_t i = 0; i < g_initCalls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].bLoading, g_initCalls[i].bLoading);
        EXPECT_EQ(*expected[i].pClsid, *g_initCalls[i].pClsid);
    }
}

} // namespace
