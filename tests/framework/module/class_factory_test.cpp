// The framework's class factory and unload accounting, reached the way COM
// reaches them: through the exports of the real test module.

#include <windows.h>
#include <ocidl.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <vector>

#include "tests/framework/module/module_client.h"
#include "tests/support/graph/test_ids.h"
#include "framework/com_ptr.h"
#include "tests/support/com_checks.h"

namespace {

// {3C1B5F7E-2E55-4A8B-9D61-0F4E8A7C2B90}: in no module's table.
constexpr CLSID kUnknownClsid = {
    0x3c1b5f7e, 0x2e55, 0x4a8b, {0x9d, 0x61, 0x0f, 0x4e, 0x8a, 0x7c, 0x2b, 0x90}};

// Each class of the module and an interface its objects have and one they
// lack.
struct ModuleClass {
    const char* name;
    const CLSID* clsid;
    const IID* has;
    const IID* lacks;
};
const ModuleClass kClasses[] = {
    {"test source", &CLSID_TestSource, &IID_IBaseFilter, &IID_IPropertyPage},
    {"test page", &CLSID_TestPage, &IID_IPropertyPage, &IID_IBaseFilter},
};

// An outer object that aggregates one inner object the way COM prescribes: it
// keeps the inner object's own IUnknown and hands out the inner's interfaces.
// Lives on the test's stack; counts its references and the interfaces that
// the inner object's interfaces asked it for.
class COuter : public IUnknown {
  public:
    ~COuter() { ReleaseInner(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        m_asked.push_back(riid);
        if (!m_pInner) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return m_pInner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }

    IUnknown** InnerOut() { return &m_pInner; }
    void ReleaseInner() {
        if (m_pInner) {
            m_pInner->Release();
            m_pInner = nullptr;
        }
    }
    LONG References() const { return m_cRef; }
    bool WasAskedFor(REFIID riid) const {
        for (const IID& asked : m_asked) {
            if (asked == riid)
                return true;
        }
        return false;
    }

  private:
    LONG m_cRef = 1;
    IUnknown* m_pInner = nullptr;
    std::vector<IID> m_asked;
};

class ClassFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(TestModule().IsLoaded()); }
    // Every test releases all it made: nothing of the module may stay alive.
    void TearDown() override { EXPECT_HR(S_OK, TestModule().CanUnloadNow()); }

    static ComPtr<IClassFactory> Factory(REFCLSID clsid) {
        ComPtr<IClassFactory> factory;
        EXPECT_HR(S_OK, TestModule().GetClassObject(clsid, IID_IClassFactory, factory.OutVoid()));
        return factory;
    }
};

TEST_F(ClassFactoryTest, GetClassObjectAnswersForTheModulesClassesOnly) {
    struct Case {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"source as IClassFactory", &CLSID_TestSource, &IID_IClassFactory, S_OK},
        {"source as IUnknown", &CLSID_TestSource, &IID_IUnknown, S_OK},
        {"page as IClassFactory", &CLSID_TestPage, &IID_IClassFactory, S_OK},
        {"page as IUnknown", &CLSID_TestPage, &IID_IUnknown, S_OK},
        {"unknown class", &kUnknownClsid, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"other interface", &CLSID_TestSource, &IID_IPropertyPage, E_NOINTERFACE},
        // The interface is looked at before the class.
        {"other interface, unknown class", &kUnknownClsid, &IID_IPropertyPage, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* pObject = reinterpret_cast<void*>(1);
        EXPECT_HR(c.expected, TestModule().GetClassObject(*c.clsid, *c.iid, &pObject));
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(nullptr, pObject);
            static_cast<IUnknown*>(pObject)->Release();
        } else {
            EXPECT_EQ(nullptr, pObject);
        }
    }
    EXPECT_HR(E_POINTER, TestModule().GetClassObject(CLSID_TestPage, IID_IClassFactory, nullptr));
}

TEST_F(ClassFactoryTest, FactoryHandsOutTheInterfacesOfItsClass) {
    for (const ModuleClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        ComPtr<IClassFactory> again = factory.As<IClassFactory>(IID_IClassFactory);
        EXPECT_TRUE(again);

        ComPtr<IUnknown> object;
        EXPECT_HR(S_OK, factory->CreateInstance(nullptr, *c.has, object.OutVoid()));
        EXPECT_TRUE(object);
        void* pMissing = reinterpret_cast<void*>(1);
        EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, *c.lacks, &pMissing));
        EXPECT_EQ(nullptr, pMissing);
        EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, *c.has, nullptr));
    }
}

TEST_F(ClassFactoryTest, AggregationIsOnlyThroughTheInnerUnknown) {
    for (const ModuleClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        COuter outer;
        void* pInterface = reinterpret_cast<void*>(1);
        EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(&outer, *c.has, &pInterface));
        EXPECT_EQ(nullptr, pInterface);
        EXPECT_EQ(1, outer.References());
    }
}

TEST_F(ClassFactoryTest, AggregatedObjectDelegatesToItsOuterUnknown) {
    for (const ModuleClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        COuter outer;
        {
            ComPtr<IClassFactory> factory = Factory(*c.clsid);
            ASSERT_TRUE(factory);
            ASSERT_HR(S_OK, factory->CreateInstance(&outer, IID_IUnknown,
                                                    reinterpret_cast<void**>(outer.InnerOut())));
        }
        // The inner unknown is the object's own: it does not count on the outer.
        EXPECT_EQ(1, outer.References());

        IUnknown* pInterface = nullptr;
        ASSERT_HR(S_OK, outer.QueryInterface(*c.has, reinterpret_cast<void**>(&pInterface)));
        EXPECT_EQ(2, outer.References());
        pInterface->AddRef();
        EXPECT_EQ(3, outer.References());
        pInterface->Release();

        IUnknown* pIdentity = nullptr;
        ASSERT_HR(S_OK,
                  pInterface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)));
        EXPECT_EQ(static_cast<IUnknown*>(&outer), pIdentity);
        pIdentity->Release();

        void* pMissing = nullptr;
        EXPECT_HR(E_NOINTERFACE, pInterface->QueryInterface(*c.lacks, &pMissing));
        EXPECT_TRUE(outer.WasAskedFor(*c.lacks));

        pInterface->Release();
        EXPECT_EQ(1, outer.References());
        EXPECT_HR(S_FALSE, TestModule().CanUnloadNow());
        outer.ReleaseInner();
    }
}

TEST_F(ClassFactoryTest, ModuleStaysWhileAnythingOfItLivesOrIsLocked) {
    for (const ModuleClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        ASSERT_HR(S_OK, TestModule().CanUnloadNow());

        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        EXPECT_HR(S_FALSE, TestModule().CanUnloadNow());

        EXPECT_HR(S_OK, factory->LockServer(TRUE));
        factory.Reset();
        EXPECT_HR(S_FALSE, TestModule().CanUnloadNow());
        factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        EXPECT_HR(S_OK, factory->LockServer(FALSE));
        // An unlock without a lock is refused and changes nothing.
        EXPECT_HR(E_UNEXPECTED, factory->LockServer(FALSE));

        ComPtr<IUnknown> object;
        ASSERT_HR(S_OK, factory->CreateInstance(nullptr, *c.has, object.OutVoid()));
        factory.Reset();
        EXPECT_HR(S_FALSE, TestModule().CanUnloadNow());
        object.Reset();
        EXPECT_HR(S_OK, TestModule().CanUnloadNow());
    }
}

TEST_F(ClassFactoryTest, TwoLocksNeedTwoUnlocks) {
    ComPtr<IClassFactory> factory = Factory(CLSID_TestPage);
    ASSERT_TRUE(factory);
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_FALSE, TestModule().CanUnloadNow());
    factory = Factory(CLSID_TestPage);
    ASSERT_TRUE(factory);
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
}

} // namespace
