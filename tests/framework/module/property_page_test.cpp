// The property page base, driven the way a property frame drives a page: the
// test page is made through the real module's class factory and its dialog is
// created in a real window. The frame's own part, its page site, is a small
// recording one here: the platform's frame runs a modal loop of its own.

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/framework/module/module_client.h"
#include "tests/framework/module/test_page_probe.h"
#include "tests/framework/module/test_page_resources.h"
#include "tests/support/graph/test_ids.h"
#include "framework/com_ptr.h"
#include "tests/support/com_checks.h"

namespace {

// The frame's side of the page. Lives on the test's stack; counts references
// and records the status changes the page reports.
class CRecordingPageSite : public IPropertyPageSite {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    // Does not delete at zero, because the object is on the stack. The count only tells the test
    // what the page holds.
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }

    STDMETHODIMP OnStatusChange(DWORD dwFlags) override {
        // Flags accumulate over the calls, so a status once reported stays visible to the test.
        m_statusFlags |= dwFlags;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
        *pLocaleID = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override {
        *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    LONG References() const { return m_cRef; }
    DWORD StatusFlags() const { return m_statusFlags; }

  private:
    // Starts at one for the test's own reference, so a page that holds the site brings it to two.
    LONG m_cRef = 1;
    DWORD m_statusFlags = 0;
};

// An object for the page to edit. Lives on the test's stack.
class CCountedObject : public IUnknown {
  public:
    // Only IUnknown is answered, so a page can connect to this object but finds no other interface
    // to edit.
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

// Where the frame window's child sits, in the frame's client coordinates.
RECT ChildRect(HWND hwndChild) {
    RECT rect;
    GetWindowRect(hwndChild, &rect);
    // GetWindowRect answers in screen coordinates. The RECT is passed as two points, so both
    // corners are moved into the parent's client area, where Activate and Move place the dialog.
    MapWindowPoints(HWND_DESKTOP, GetParent(hwndChild), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void ExpectRect(const RECT& expected, const RECT& actual) {
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

std::wstring ClassName(HWND hwnd) {
    WCHAR name[64] = L"";
    GetClassNameW(hwnd, name, 64);
    return name;
}

// Makes a fresh page and a hidden frame window for each test. The page and the probe are two
// interfaces of one object, and both references must go before that object is destroyed.
class PropertyPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TestModule().IsLoaded());
        ComPtr<IClassFactory> factory;
        ASSERT_HR(S_OK, TestModule().GetClassObject(CLSID_TestPage, IID_IClassFactory,
                                                    factory.OutVoid()));
        ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_IPropertyPage, m_page.OutVoid()));
        // Asked of the page itself, so the counts read later belong to this very instance.
        ASSERT_HR(S_OK, m_page->QueryInterface(IID_ITestPageProbe, m_probe.OutVoid()));
        // STATIC is a window class the system registers, so the frame needs no class or window
        // procedure here. It is not shown, which matters to the visibility test.
        m_hwndFrame = CreateWindowExW(0, L"STATIC", L"Frame", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_hwndFrame);
    }

    void TearDown() override {
        // Both references go before the unload check at the end, which would otherwise find the
        // page alive. A test may have reset them already; that does no harm.
        m_probe.Reset();
        m_page.Reset();
        // Null when SetUp stopped early or when the test destroyed the frame itself.
        if (m_hwndFrame)
            DestroyWindow(m_hwndFrame);
        // The page and everything it made are gone.
        EXPECT_HR(S_OK, TestModule().CanUnloadNow());
    }

    // Returns a copy of the counters as they stand, so a saved result does not follow later calls.
    TestPageCalls Calls() const {
        TestPageCalls calls = {};
        EXPECT_HR(S_OK, m_probe->GetCalls(&calls));
        return calls;
    }

    // The page's dialog: the frame's one child.
    HWND Dialog() const { return GetWindow(m_hwndFrame, GW_CHILD); }

    // The array lasts only for this call. The page has to take its own reference to the object,
    // not keep the array.
    HRESULT Connect(CCountedObject& object) {
        IUnknown* objects[] = {&object};
        return m_page->SetObjects(1, objects);
    }

    ComPtr<IPropertyPage> m_page;
    ComPtr<ITestPageProbe> m_probe;
    HWND m_hwndFrame = nullptr;
    // A dialog of 300 by 150 pixels, away from the corner so that an ignored position would show.
    const RECT m_rect = {12, 20, 312, 170};
};

TEST_F(PropertyPageTest, ActivateCreatesTheDialogInTheFrameAtTheRect) {
    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, TRUE));

    HWND hwndDialog = Dialog();
    ASSERT_NE(nullptr, hwndDialog);
    EXPECT_EQ(m_hwndFrame, GetParent(hwndDialog));
    HWND hwndEdit = GetDlgItem(hwndDialog, IDC_TEST_EDIT);
    HWND hwndButton = GetDlgItem(hwndDialog, IDC_TEST_BUTTON);
    ASSERT_NE(nullptr, hwndEdit);
    ASSERT_NE(nullptr, hwndButton);
    EXPECT_EQ(L"Edit", ClassName(hwndEdit));
    EXPECT_EQ(L"Button", ClassName(hwndButton));
    ExpectRect(m_rect, ChildRect(hwndDialog));
    // This style lets dialog keyboard navigation step from the frame into the page's controls.
    EXPECT_TRUE(GetWindowLongPtrW(hwndDialog, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);

    TestPageCalls calls = Calls();
    EXPECT_EQ(1, calls.lInitDialog);
    EXPECT_EQ(1, calls.lActivate);
    EXPECT_TRUE(calls.bDialogReadyAtActivate);

    // Active already: a second dialog is refused.
    EXPECT_HR(E_UNEXPECTED, m_page->Activate(m_hwndFrame, &m_rect, TRUE));
    EXPECT_HR(E_POINTER, m_page->Activate(m_hwndFrame, nullptr, TRUE));
    // Still one: neither refused call got as far as the page's OnActivate.
    EXPECT_EQ(1, Calls().lActivate);
    EXPECT_HR(S_OK, m_page->Deactivate());
}

TEST_F(PropertyPageTest, ShowAndMoveTheActiveDialog) {
    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, FALSE));
    HWND hwndDialog = Dialog();
    ASSERT_NE(nullptr, hwndDialog);
    // Reads the dialog's own style bit. IsWindowVisible would also ask about the parent, and the
    // frame is never shown, so it would answer false throughout.
    auto visible = [&] { return (GetWindowLongPtrW(hwndDialog, GWL_STYLE) & WS_VISIBLE) != 0; };
    // The frame decides when the page is seen.
    EXPECT_FALSE(visible());

    struct Case {
        UINT nCmdShow;
        HRESULT expected;
        bool visibleAfter;
    };
    // The cases run in order on one dialog. The two refused commands come after SW_SHOWNORMAL, so
    // visibleAfter stays true: a refusal must leave the state as it was.
    const Case cases[] = {{SW_SHOW, S_OK, true},
                          {SW_HIDE, S_OK, false},
                          {SW_SHOWNORMAL, S_OK, true},
                          {SW_MINIMIZE, E_INVALIDARG, true},
                          {SW_MAXIMIZE, E_INVALIDARG, true},
                          {SW_HIDE, S_OK, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCmdShow);
        EXPECT_HR(c.expected, m_page->Show(c.nCmdShow));
        EXPECT_EQ(c.visibleAfter, visible());
    }

    const RECT moved = {40, 50, 240, 150};
    EXPECT_HR(S_OK, m_page->Move(&moved));
    ExpectRect(moved, ChildRect(hwndDialog));
    EXPECT_HR(E_POINTER, m_page->Move(nullptr));
    EXPECT_HR(S_OK, m_page->Deactivate());
}

TEST_F(PropertyPageTest, DeactivateDestroysTheDialogAndActivateMakesANewOne) {
    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, TRUE));
    HWND hwndFirst = Dialog();
    ASSERT_NE(nullptr, hwndFirst);

    EXPECT_HR(S_OK, m_page->Deactivate());
    // The window handle itself must be dead, not just hidden or detached from the frame.
    EXPECT_FALSE(IsWindow(hwndFirst));
    EXPECT_EQ(nullptr, Dialog());
    EXPECT_EQ(1, Calls().lDeactivate);

    // Nothing to deactivate, show or move any more.
    EXPECT_HR(E_UNEXPECTED, m_page->Deactivate());
    EXPECT_HR(E_UNEXPECTED, m_page->Show(SW_SHOW));
    EXPECT_HR(E_UNEXPECTED, m_page->Move(&m_rect));
    // Unchanged, so the second Deactivate was refused before it reached OnDeactivate.
    EXPECT_EQ(1, Calls().lDeactivate);

    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, TRUE));
    EXPECT_NE(nullptr, GetDlgItem(Dialog(), IDC_TEST_EDIT));
    TestPageCalls calls = Calls();
    EXPECT_EQ(2, calls.lInitDialog);
    EXPECT_EQ(2, calls.lActivate);
    // The page only ever clears this flag, so TRUE here covers both activations.
    EXPECT_TRUE(calls.bDialogReadyAtActivate);
    EXPECT_HR(S_OK, m_page->Deactivate());
}

TEST_F(PropertyPageTest, PageInfoGivesTheTitleAndTheDialogSizeInPixels) {
    PROPPAGEINFO info;
    // Fills the structure with a pattern, so the null and zero fields below must have been written
    // by GetPageInfo.
    std::memset(&info, 0xcc, sizeof info);
    ASSERT_HR(S_OK, m_page->GetPageInfo(&info));
    EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
    ASSERT_NE(nullptr, info.pszTitle);
    EXPECT_EQ(std::wstring(L"luX5 Test Page"), info.pszTitle);
    // The title is task memory that passes to the caller, who frees it.
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(nullptr, info.pszDocString);
    EXPECT_EQ(nullptr, info.pszHelpFile);
    EXPECT_EQ(0u, info.dwHelpContext);
    // Measured without a frame: no dialog stays behind.
    EXPECT_EQ(0, Calls().lInitDialog);

    // The template's dialog units, converted by the dialog's own font.
    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, TRUE));
    RECT expected = {0, 0, TEST_PAGE_WIDTH, TEST_PAGE_HEIGHT};
    ASSERT_TRUE(MapDialogRect(Dialog(), &expected));
    // Shows that the conversion changes the width. Otherwise a page that returned raw dialog units
    // could pass the comparison below.
    EXPECT_NE(TEST_PAGE_WIDTH, expected.right);
    EXPECT_EQ(expected.right, info.size.cx);
    EXPECT_EQ(expected.bottom, info.size.cy);
    EXPECT_HR(S_OK, m_page->Deactivate());

    EXPECT_HR(E_POINTER, m_page->GetPageInfo(nullptr));
}

TEST_F(PropertyPageTest, ApplyReachesOnApplyChangesOnlyWhileDirty) {
    CRecordingPageSite site;
    CCountedObject object;
    ASSERT_HR(S_OK, m_page->SetPageSite(&site));
    ASSERT_HR(S_OK, Connect(object));
    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, TRUE));

    EXPECT_HR(S_FALSE, m_page->IsPageDirty());
    // With nothing changed, Apply succeeds without calling the page, so the counter below stays at
    // zero.
    EXPECT_HR(S_OK, m_page->Apply());
    EXPECT_EQ(0, Calls().lApplyChanges);

    // Typing sends the dialog an EN_CHANGE WM_COMMAND: the page marks itself dirty.
    SetWindowTextW(GetDlgItem(Dialog(), IDC_TEST_EDIT), L"changed");
    EXPECT_HR(S_OK, m_page->IsPageDirty());
    EXPECT_TRUE(site.StatusFlags() & PROPPAGESTATUS_DIRTY);

    // A failed apply leaves the changes to apply.
    ASSERT_HR(S_OK, m_probe->SetApplyResult(E_FAIL));
    EXPECT_HR(E_FAIL, m_page->Apply());
    EXPECT_EQ(1, Calls().lApplyChanges);
    EXPECT_HR(S_OK, m_page->IsPageDirty());

    ASSERT_HR(S_OK, m_probe->SetApplyResult(S_OK));
    EXPECT_HR(S_OK, m_page->Apply());
    EXPECT_EQ(2, Calls().lApplyChanges);
    EXPECT_HR(S_FALSE, m_page->IsPageDirty());
    EXPECT_HR(S_OK, m_page->Apply());
    // The successful apply cleared the dirty state, so the next Apply had nothing to pass on.
    EXPECT_EQ(2, Calls().lApplyChanges);

    // A click is a WM_COMMAND as well.
    SendMessageW(GetDlgItem(Dialog(), IDC_TEST_BUTTON), BM_CLICK, 0, 0);
    EXPECT_HR(S_OK, m_page->IsPageDirty());
    EXPECT_HR(S_OK, m_page->Apply());
    EXPECT_EQ(3, Calls().lApplyChanges);

    EXPECT_HR(S_OK, m_page->Deactivate());
    // The page lives until TearDown, but the site and the object are on this test's stack. Both
    // have to be taken from the page before the test returns.
    EXPECT_HR(S_OK, m_page->SetObjects(0, nullptr));
    EXPECT_HR(S_OK, m_page->SetPageSite(nullptr));
}

TEST_F(PropertyPageTest, ApplyWithoutAnObjectIsUnexpected) {
    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, TRUE));
    SetWindowTextW(GetDlgItem(Dialog(), IDC_TEST_EDIT), L"changed");
    ASSERT_HR(S_OK, m_page->IsPageDirty());
    // The page is dirty but has no object to change. The refusal must come before OnApplyChanges,
    // whose default result would be S_OK.
    EXPECT_HR(E_UNEXPECTED, m_page->Apply());
    EXPECT_EQ(0, Calls().lApplyChanges);
    EXPECT_HR(S_OK, m_page->Deactivate());
}

TEST_F(PropertyPageTest, SetObjectsConnectsAndDisconnects) {
    CCountedObject first, second;
    EXPECT_HR(S_OK, Connect(first));
    EXPECT_EQ(1, Calls().lConnect);
    // One reference is the test's own and one is the page's.
    EXPECT_EQ(2, first.References());

    // A second object without a disconnect in between: the first is let go.
    EXPECT_HR(S_OK, Connect(second));
    // The disconnect has to come before the new connect: CTestPage::OnConnect answers E_UNEXPECTED
    // while it still holds an object, so the S_OK above depends on that order.
    EXPECT_EQ(1, Calls().lDisconnect);
    EXPECT_EQ(1, first.References());
    EXPECT_EQ(2, second.References());

    EXPECT_HR(S_OK, m_page->SetObjects(0, nullptr));
    TestPageCalls calls = Calls();
    EXPECT_EQ(2, calls.lConnect);
    EXPECT_EQ(2, calls.lDisconnect);
    EXPECT_EQ(1, second.References());

    // The page's own answer comes through: it had nothing to let go.
    EXPECT_HR(E_UNEXPECTED, m_page->SetObjects(0, nullptr));
    // The failed call counts too, because CTestPage::OnDisconnect counts before it checks for an
    // object.
    EXPECT_EQ(3, Calls().lDisconnect);
}

TEST_F(PropertyPageTest, SetObjectsTakesExactlyOneObject) {
    CCountedObject a, b;
    IUnknown* two[] = {&a, &b};
    IUnknown* none[] = {nullptr};
    struct Case {
        const char* name;
        ULONG cObjects;
        IUnknown** ppUnk;
        HRESULT expected;
    };
    // Either the count is wrong or the one object is missing, as an absent array or a null entry.
    // The codes differ: E_UNEXPECTED for the count, E_POINTER for the pointers.
    const Case cases[] = {
        {"two objects", 2, two, E_UNEXPECTED},
        {"no array", 1, nullptr, E_POINTER},
        {"null object", 1, none, E_POINTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_HR(c.expected, m_page->SetObjects(c.cObjects, c.ppUnk));
    }
    // All three were refused before the page's OnConnect, and the reference counts below show that
    // no object was kept.
    EXPECT_EQ(0, Calls().lConnect);
    EXPECT_EQ(1, a.References());
    EXPECT_EQ(1, b.References());
}

TEST_F(PropertyPageTest, PageSiteIsHeldUntilItIsTakenAway) {
    CRecordingPageSite site, other;
    EXPECT_HR(S_OK, m_page->SetPageSite(&site));
    EXPECT_EQ(2, site.References());
    // Unlike SetObjects, a second site does not replace the first. The frame must clear the old
    // one with null before it sets another.
    EXPECT_HR(E_UNEXPECTED, m_page->SetPageSite(&other));
    EXPECT_EQ(1, other.References());
    EXPECT_HR(S_OK, m_page->SetPageSite(nullptr));
    EXPECT_EQ(1, site.References());
    EXPECT_HR(E_UNEXPECTED, m_page->SetPageSite(nullptr));

    // A page let go with its site still set releases it.
    EXPECT_HR(S_OK, m_page->SetPageSite(&other));
    // The probe is a reference to the same object, so resetting the page alone would leave it
    // alive and still holding the site.
    m_probe.Reset();
    m_page.Reset();
    EXPECT_EQ(1, other.References());
}

TEST_F(PropertyPageTest, AnswersItsInterfacesAndNoHelp) {
    ComPtr<IUnknown> unknown = m_page.As<IUnknown>(IID_IUnknown);
    EXPECT_TRUE(unknown);
    EXPECT_TRUE(m_page.As<IPropertyPage>(IID_IPropertyPage));
    EXPECT_FALSE(m_page.As<IPropertyPage2>(IID_IPropertyPage2));
    EXPECT_HR(E_NOTIMPL, m_page->Help(L"C:\\"));
    MSG msg = {};
    EXPECT_HR(E_NOTIMPL, m_page->TranslateAccelerator(&msg));
}

TEST_F(PropertyPageTest, ReleasingAnActivePageDestroysItsDialog) {
    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, TRUE));
    HWND hwndDialog = Dialog();
    ASSERT_NE(nullptr, hwndDialog);
    // With both references gone the page is destroyed while active, without a Deactivate. Its
    // destruction has to take the dialog along.
    m_probe.Reset();
    m_page.Reset();
    EXPECT_FALSE(IsWindow(hwndDialog));
}

TEST_F(PropertyPageTest, FrameDestroyedBeforeDeactivateLeavesNoStaleDialog) {
    ASSERT_HR(S_OK, m_page->Activate(m_hwndFrame, &m_rect, TRUE));
    // Destroying a window destroys its children, so the dialog goes without the page having been
    // asked.
    ASSERT_TRUE(DestroyWindow(m_hwndFrame));
    // Keeps TearDown from destroying the same window again.
    m_hwndFrame = nullptr;
    // The page must have noticed that its dialog is gone: it answers as an inactive page does, not
    // by acting on a dead handle.
    EXPECT_HR(E_UNEXPECTED, m_page->Deactivate());
    EXPECT_HR(E_UNEXPECTED, m_page->Show(SW_SHOW));
}

} // namespace
