// The class factory and unload accounting of a COM server module, reached
// the way COM reaches them: through the module's exports. Every module under
// test runs these (INSTANTIATE_TEST_SUITE_P with its ModuleUnderTest).

#include <windows.h>
#include <ocidl.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/com_ptr.h"
#include "tests/support/class_factory_checks.h"
#include "tests/support/com_checks.h"

namespace testing_support {

namespace {

// {3C1B5F7E-2E55-4A8B-9D61-0F4E8A7C2B90} and
// {0D5A3C8E-6B21-4F7A-9E3D-5C1B2A4F6E70}: in no module's table.
constexpr CLSID kStrangers[] = {
    {0x3c1b5f7e, 0x2e55, 0x4a8b, {0x9d, 0x61, 0x0f, 0x4e, 0x8a, 0x7c, 0x2b, 0x90}},
    {0x0d5a3c8e, 0x6b21, 0x4f7a, {0x9e, 0x3d, 0x5c, 0x1b, 0x2a, 0x4f, 0x6e, 0x70}},
};

// An outer object that aggregates one inner object the way COM prescribes: it
// keeps the inner object's own IUnknown and hands out the inner's interfaces.
// Lives on the test's stack; counts its references and the interfaces that
// the inner object's interfaces asked it for.
class COuter : public IUnknown {
  public:
    // Also lets go of the inner object when a failed assertion leaves the test early.
    ~COuter() { ReleaseInner(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // The outer object answers for IUnknown itself, which gives the aggregate a single
        // identity. Such requests are not recorded in m_asked.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        m_asked.push_back(riid);
        // Until CreateInstance has filled m_pInner there is nothing to forward to.
        if (!m_pInner) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // The reference for the interface handed out is added by the inner object, which is
        // expected to count it on this outer object.
        return m_pInner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    // Does not delete at zero, since the object is on the stack; the count is there only for the
    // tests to read.
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }

    IUnknown* Inner() const { return m_pInner; }
    // CreateInstance writes the inner unknown straight into the member, which then owns that
    // reference.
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
    // Starts at 1 for the test itself, so a count of 1 means that nobody else holds the outer
    // object.
    LONG m_cRef = 1;
    IUnknown* m_pInner = nullptr;
    std::vector<IID> m_asked;
};

} // namespace

void ClassFactoryChecks::SetUp() {
    ASSERT_HR(S_OK, CoInitialize(nullptr));
    // TearDown runs even when SetUp stops at an assertion, so it goes by this flag, set only once
    // CoInitialize has given S_OK.
    m_bComStarted = true;
    ASSERT_TRUE(Module().IsLoaded()) << "no module at its path, or one without all five exports";
}

void ClassFactoryChecks::TearDown() {
    // Every test lets go of all it made: nothing of the module may stay alive.
    EXPECT_HR(S_OK, Module().CanUnloadNow());
    if (m_bComStarted)
        CoUninitialize();
}

const CModuleClient& ClassFactoryChecks::Module() const {
    return GetParam().module();
}

// A failure is recorded but does not end the test, because a fatal assertion needs a function that
// returns void. Callers therefore check the pointer before they use it.
ComPtr<IClassFactory> ClassFactoryChecks::Factory(REFCLSID clsid) const {
    ComPtr<IClassFactory> factory;
    EXPECT_HR(S_OK, Module().GetClassObject(clsid, IID_IClassFactory, factory.OutVoid()));
    return factory;
}

// Builds a table of requests and the codes expected, then runs them all through one loop. Each
// class gives four cases, each stranger two and each id in notClasses one: two classes and one
// such id make 8 + 4 + 1 = 13.
TEST_P(ClassFactoryChecks, ClassObjectsForEachClassAndTheErrorsOfOthers) {
    struct Case {
        std::string name;
        const GUID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    std::vector<Case> cases;
    for (const ModuleClass& c : GetParam().classes) {
        cases.push_back(
            {std::string(c.name) + " as IClassFactory", c.clsid, &IID_IClassFactory, S_OK});
        cases.push_back({std::string(c.name) + " as IUnknown", c.clsid, &IID_IUnknown, S_OK});
        // A class object is a factory and nothing else.
        cases.push_back(
            {std::string(c.name) + " as its objects' interface", c.clsid, c.has, E_NOINTERFACE});
        cases.push_back(
            {std::string(c.name) + " as another interface", c.clsid, c.lacks, E_NOINTERFACE});
    }
    for (const CLSID& stranger : kStrangers) {
        cases.push_back(
            {"a class of no module", &stranger, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE});
        // The interface is looked at before the class.
        cases.push_back({"a class of no module, other interface", &stranger, &IID_IPropertyPage,
                         E_NOINTERFACE});
    }
    for (const GUID* pId : GetParam().notClasses)
        cases.push_back({"an id of the module that is no class", pId, &IID_IClassFactory,
                         CLASS_E_CLASSNOTAVAILABLE});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null value, its own address, so that the null check after a refusal
        // proves that the module cleared the output.
        IUnknown* pObject = reinterpret_cast<IUnknown*>(&pObject);
        const HRESULT hr =
            Module().GetClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&pObject));
        EXPECT_HR(c.expected, hr);
        if (SUCCEEDED(hr)) {
            ASSERT_NE(nullptr, pObject);
            // Asked while the class object is still held: one live class object is enough to keep
            // the module loaded.
            EXPECT_HR(S_FALSE, Module().CanUnloadNow());
            pObject->Release();
        } else {
            EXPECT_EQ(nullptr, pObject);
        }
    }
    for (const ModuleClass& c : GetParam().classes) {
        SCOPED_TRACE(c.name);
        // A null output pointer is refused even for a class and an interface that the module does
        // have.
        EXPECT_HR(E_POINTER, Module().GetClassObject(*c.clsid, IID_IClassFactory, nullptr));
    }
}

TEST_P(ClassFactoryChecks, FactoryHandsOutTheInterfacesOfItsClassOnly) {
    for (const ModuleClass& c : GetParam().classes) {
        SCOPED_TRACE(c.name);
        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        // Asking the factory for the interface it already has must work as well, and adds a second
        // reference to let go of below.
        ComPtr<IClassFactory> again = factory.As<IClassFactory>(IID_IClassFactory);
        EXPECT_TRUE(again);

        ComPtr<IUnknown> object;
        EXPECT_HR(S_OK, factory->CreateInstance(nullptr, *c.has, object.OutVoid()));
        EXPECT_TRUE(object);
        // A non-null start value, so that the check for null shows that the refused call wrote to
        // it.
        void* pMissing = reinterpret_cast<void*>(1);
        EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, *c.lacks, &pMissing));
        EXPECT_EQ(nullptr, pMissing);
        EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, *c.has, nullptr));
        EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));

        // Let go by hand, because the smart pointers would otherwise hold their objects until the
        // end of the loop body and CanUnloadNow would give S_FALSE.
        object.Reset();
        again.Reset();
        factory.Reset();
        // Nothing was left alive by the refusals.
        EXPECT_HR(S_OK, Module().CanUnloadNow());
    }
}

// COM lets an object be created inside an outer one only when IUnknown is asked for, as only the
// inner unknown lets the outer control the object's life. Asking for another interface must fail,
// clear the output and leave nothing alive.
TEST_P(ClassFactoryChecks, AggregationIsOnlyThroughTheInnerUnknown) {
    for (const ModuleClass& c : GetParam().classes) {
        SCOPED_TRACE(c.name);
        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        COuter outer;
        void* pInterface = reinterpret_cast<void*>(1);
        EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(&outer, *c.has, &pInterface));
        EXPECT_EQ(nullptr, pInterface);
        // The refused creation has kept no reference to the outer object.
        EXPECT_EQ(1, outer.References());
        factory.Reset();
        EXPECT_HR(S_OK, Module().CanUnloadNow());
    }
}

// Follows the outer object's count to show where the inner object's references go. Interfaces
// other than the inner unknown must count on the outer object and pass their queries to it.
TEST_P(ClassFactoryChecks, AggregatedObjectDelegatesToItsOuterUnknown) {
    for (const ModuleClass& c : GetParam().classes) {
        SCOPED_TRACE(c.name);
        COuter outer;
        {
            // The factory goes at the end of this block, so the S_FALSE expected from CanUnloadNow
            // at the end is owed to the aggregated object alone.
            ComPtr<IClassFactory> factory = Factory(*c.clsid);
            ASSERT_TRUE(factory);
            ASSERT_HR(S_OK, factory->CreateInstance(&outer, IID_IUnknown,
                                                    reinterpret_cast<void**>(outer.InnerOut())));
        }
        // The inner unknown is the object's own: it does not count on the outer.
        EXPECT_EQ(1, outer.References());

        // Asked of the inner unknown directly, as the outer object does.
        {
            ComPtr<IUnknown> direct;
            ASSERT_HR(S_OK, outer.Inner()->QueryInterface(*c.has, direct.OutVoid()));
            // One for the test and one for the interface just obtained, although the inner object
            // was the one asked.
            EXPECT_EQ(2, outer.References());
            ComPtr<IUnknown> identity = direct.As<IUnknown>(IID_IUnknown);
            // IUnknown asked of an aggregated interface has to lead to the outer object, or the
            // aggregate would have two identities.
            EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());
        }
        // Both pointers of the block are gone: the count went from 3 back to 1.
        EXPECT_EQ(1, outer.References());

        // Asked of the outer object, which hands the inner's interfaces out.
        IUnknown* pInterface = nullptr;
        ASSERT_HR(S_OK, outer.QueryInterface(*c.has, reinterpret_cast<void**>(&pInterface)));
        EXPECT_EQ(2, outer.References());
        // Called through the inner object's interface, yet it must raise the outer count from 2 to
        // 3, and the Release after it brings that back to 2.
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
        // The test never asks the outer object for this interface itself, so the record can only
        // come from the inner object passing the query on.
        EXPECT_TRUE(outer.WasAskedFor(*c.lacks));

        pInterface->Release();
        EXPECT_EQ(1, outer.References());
        // Nothing but the inner unknown is held now, and that still keeps the module loaded.
        EXPECT_HR(S_FALSE, Module().CanUnloadNow());
        // Lets go of the object while the outer one still exists. The destructor then finds a null
        // pointer and does nothing.
        outer.ReleaseInner();
    }
}

// Takes away one reason to stay at a time: first a factory, then only a lock, then only an object.
// The module may be unloaded again once the last is gone.
TEST_P(ClassFactoryChecks, ModuleStaysWhileAnythingOfItLivesOrIsLocked) {
    for (const ModuleClass& c : GetParam().classes) {
        SCOPED_TRACE(c.name);
        // Makes sure that the previous class left neither an object nor a lock behind.
        ASSERT_HR(S_OK, Module().CanUnloadNow());

        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        EXPECT_HR(S_FALSE, Module().CanUnloadNow());

        EXPECT_HR(S_OK, factory->LockServer(TRUE));
        factory.Reset();
        // No factory is alive here, so S_FALSE can only come from the lock.
        EXPECT_HR(S_FALSE, Module().CanUnloadNow());
        // LockServer is a factory method, so undoing the lock takes a new factory.
        factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        EXPECT_HR(S_OK, factory->LockServer(FALSE));
        // An unlock without a lock is refused and changes nothing.
        EXPECT_HR(E_UNEXPECTED, factory->LockServer(FALSE));

        ComPtr<IUnknown> object;
        ASSERT_HR(S_OK, factory->CreateInstance(nullptr, *c.has, object.OutVoid()));
        // With the lock undone and the factory gone, only the object holds the module.
        factory.Reset();
        EXPECT_HR(S_FALSE, Module().CanUnloadNow());
        object.Reset();
        EXPECT_HR(S_OK, Module().CanUnloadNow());
    }
}

// The lock is the module's, not one factory's: taken through one class and
// let go through another.
TEST_P(ClassFactoryChecks, ServerLockHoldsTheModuleWithoutAnyObject) {
    // Indexes 0 and 1 are both used, so the parameter must list at least two classes.
    ComPtr<IClassFactory> factory = Factory(*GetParam().classes[1].clsid);
    ASSERT_TRUE(factory);
    ASSERT_HR(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_HR(S_FALSE, Module().CanUnloadNow());

    factory = Factory(*GetParam().classes[0].clsid);
    ASSERT_TRUE(factory);
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_OK, Module().CanUnloadNow());
}

// Locks are counted, not just on or off. Two locks and one unlock leave 1, which still holds the
// module without a factory; the second unlock leaves 0, and TearDown then expects S_OK.
TEST_P(ClassFactoryChecks, TwoLocksNeedTwoUnlocks) {
    const CLSID& clsid = *GetParam().classes[1].clsid;
    ComPtr<IClassFactory> factory = Factory(clsid);
    ASSERT_TRUE(factory);
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_FALSE, Module().CanUnloadNow());
    factory = Factory(clsid);
    ASSERT_TRUE(factory);
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
}

} // namespace testing_support
