// The address page made by the shipped module's class factory and activated
// in a real window, connected to a stand-in for the filter that shows every
// Load the page makes and answers IsBusy as the test says.

#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/shipped_module.h"
#include "tests/proppage/page_test_support.h"
#include "tests/support/com_checks.h"

namespace {

using namespace page_testing;
using Has = CFakeNetSource::Has;

constexpr char kAddress[] = "LUX5://127.0.0.1:9001";

// Widens byte by byte without a code page, which is right only for ASCII text such as these tests
// use.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The address page, connected to the filter's stand-in by its file source.
class CAddressPage : public CPageUnderTest {
  public:
    explicit CAddressPage(CFakeNetSource& object, HRESULT hrConnect = S_OK)
        : CPageUnderTest(CLSID_NetSourceProp, static_cast<IFileSourceFilter*>(&object), hrConnect) {
    }
};

TEST(NetSourcePropTest, ConnectHoldsTheObjectsInterfacesUntilDisconnect) {
    struct Case {
        const char* name;
        Has has;
        HRESULT connect;
        // One reference is the test's own. The page adds one for each interface it keeps, so both
        // make 3, the file source alone 2, and a refused object stays at 1.
        LONG referencesWhileConnected;
        HRESULT disconnect;
    };
    const Case cases[] = {
        {"filter", Has::Both, S_OK, 3, S_OK},
        // Connected without the status interface; its file source still goes
        // at disconnect, which reports the missing status.
        {"no status interface", Has::FileSourceOnly, S_OK, 2, E_UNEXPECTED},
        // Refused: the page keeps nothing of it.
        {"no file source", Has::StatusOnly, E_NOINTERFACE, 1, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeNetSource object(c.has);
        CAddressPage page(object, c.connect);
        EXPECT_EQ(c.referencesWhileConnected, object.References());
        // Zero objects is how a property frame tells a page to let go of what it was given.
        EXPECT_HR(c.disconnect, page->SetObjects(0, nullptr));
        EXPECT_EQ(1, object.References());
    }
}

TEST(NetSourcePropTest, ControlsAreEnabledOnlyWhileTheFilterIsNotBusy) {
    struct Case {
        const char* name;
        Has has;
        HRESULT connect;
        bool bBusy;
        bool bEnabled;
    };
    // The rows without a usable filter are not busy either, so their disabled controls come from
    // the missing connection and not from the busy state.
    const Case cases[] = {
        {"not busy", Has::Both, S_OK, false, true},
        {"busy", Has::Both, S_OK, true, false},
        {"no status interface", Has::FileSourceOnly, S_OK, false, false},
        {"refused object", Has::StatusOnly, E_NOINTERFACE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeNetSource object(c.has);
        // Must come before Activate, which is when the page asks.
        object.SetBusy(c.bBusy);
        CAddressPage page(object, c.connect);
        ASSERT_TRUE(page.Activate());
        EXPECT_EQ(c.bEnabled, ControlsEnabled(page.Host()));
        // The page never shows the address in use.
        EXPECT_EQ("", page.Host().Text());
        // Decided at activation only.
        object.SetBusy(!c.bBusy);
        EXPECT_EQ(c.bEnabled, ControlsEnabled(page.Host()));
    }
}

TEST(NetSourcePropTest, SaveLoadsTheTextOfTheBoxAsItIs) {
    // The address with its slash is 22 characters long, and 278 more make 300.
    const std::string longText = std::string("LUX5://127.0.0.1:9001/") + std::string(278, 'x');
    ASSERT_EQ(300u, longText.size());
    struct Case {
        const char* name;
        std::string typed;
        std::vector<std::wstring> loads;
    };
    const Case cases[] = {
        {"an address", kAddress, {Wide(kAddress)}},
        {"an empty box", "", {}},
        // Rejected by the filter, but that is the filter's business.
        {"text without the scheme", "abc://x", {L"abc://x"}},
        {"300 bytes", longText, {Wide(longText.substr(0, 259))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeNetSource object;
        CAddressPage page(object);
        ASSERT_TRUE(page.Activate());
        page.Host().Type(c.typed);
        // Makes sure that the box itself took all 300 characters, so the cut to 259 seen in the
        // last case is made by the page.
        ASSERT_EQ(c.typed, page.Host().Text());
        page.Host().ClickSave();
        // For the empty box the expected list is empty: Save makes no Load at all.
        EXPECT_EQ(c.loads, object.Loads());
        // A click is a command too: the page has changes to apply.
        EXPECT_HR(S_OK, page->IsPageDirty());
    }
}

TEST(NetSourcePropTest, SaveDoesNotAskAgainWhetherTheFilterIsBusy) {
    CFakeNetSource object;
    CAddressPage page(object);
    ASSERT_TRUE(page.Activate());
    page.Host().Type(kAddress);
    // Set after activation, when the page has already enabled its controls; the Load below shows
    // that Save goes by that earlier answer.
    object.SetBusy(true);
    page.Host().SendSaveCommand();
    EXPECT_EQ(std::vector<std::wstring>{Wide(kAddress)}, object.Loads());
}

TEST(NetSourcePropTest, EveryCommandMarksThePageDirtyAndTellsTheSite) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*act)(const CPageHost& host);
    };
    const Case cases[] = {
        {"typing", [](const CPageHost& host) { host.Type("L"); }},
        {"Save with an empty box", [](const CPageHost& host) { host.ClickSave(); }},
        {"a command of no control",
         [](const CPageHost& host) {
             // The low word 42 is the control id and the high word 7 the notification code; the
             // zero says that no control window sent it.
             SendMessageW(host.Dialog(), WM_COMMAND, MAKEWPARAM(42, 7), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeNetSource object;
        CAddressPage page(object);
        ASSERT_TRUE(page.Activate());
        // Activation alone must leave the page clean, or the check after the action would prove
        // nothing.
        ASSERT_HR(S_FALSE, page->IsPageDirty());
        // Only the growth counts, since one action may send several commands and so several
        // reports.
        const int before = page.Site().DirtyReports();
        c.act(page.Host());
        EXPECT_HR(S_OK, page->IsPageDirty());
        EXPECT_GT(page.Site().DirtyReports(), before);
        // None of these actions may reach the filter: typing only changes the box, and Save with
        // an empty box loads nothing.
        EXPECT_TRUE(object.Loads().empty());
    }
}

TEST(NetSourcePropTest, ApplyLoadsOnlyWhenTheFilterIsNotBusyThen) {
    struct Case {
        const char* name;
        Has has;
        bool bBusyAtActivation, bBusyAtApply;
        size_t loads;
    };
    const Case cases[] = {
        {"not busy", Has::Both, false, false, 1},
        {"busy since activation", Has::Both, false, true, 0},
        // What activation decided is not kept: Apply asks again and loads the box.
        {"busy when activated, not when applied", Has::Both, true, false, 1},
        {"no status interface", Has::FileSourceOnly, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeNetSource object(c.has);
        object.SetBusy(c.bBusyAtActivation);
        CAddressPage page(object, S_OK);
        ASSERT_TRUE(page.Activate());
        // Confirms what activation decided, so that the third row really applies from a page with
        // disabled controls.
        ASSERT_EQ(!c.bBusyAtActivation && c.has == Has::Both, ControlsEnabled(page.Host()));
        page.Host().Type(kAddress);
        // A clean page would skip the Load anyway, so the page must be dirty for a count of zero
        // to say something about the filter.
        ASSERT_HR(S_OK, page->IsPageDirty());
        object.SetBusy(c.bBusyAtApply);
        EXPECT_HR(S_OK, page->Apply());
        // Ends the test on a wrong count, because the next check takes the first element.
        ASSERT_EQ(c.loads, object.Loads().size());
        if (c.loads) {
            EXPECT_EQ(Wide(kAddress), object.Loads()[0]);
        }
        // Applied, whether or not anything was loaded.
        EXPECT_HR(S_FALSE, page->IsPageDirty());
    }
}

// Save loads at once but leaves the page dirty, so the first Apply loads the same text again and
// clears the mark. The second Apply finds a clean page and succeeds without a Load.
TEST(NetSourcePropTest, SaveThenApplyLoadsTwiceAndACleanPageNotAgain) {
    CFakeNetSource object;
    CAddressPage page(object);
    ASSERT_TRUE(page.Activate());
    page.Host().Type(kAddress);
    page.Host().ClickSave();
    EXPECT_HR(S_OK, page->Apply());
    EXPECT_HR(S_OK, page->Apply());
    const std::vector<std::wstring> twice = {Wide(kAddress), Wide(kAddress)};
    EXPECT_EQ(twice, object.Loads());
}

// The page is neither deactivated nor disconnected by the test, so its own teardown at the end of
// the inner scope has to release the filter, bringing the count from 3 back to the test's 1.
TEST(NetSourcePropTest, PageGoesWithEverythingItHeld) {
    CFakeNetSource object;
    {
        CAddressPage page(object);
        ASSERT_TRUE(page.Activate());
        page.Host().Type(kAddress);
    }
    EXPECT_EQ(1, object.References());
    // S_OK means that the module counts no live objects or locks any more, so the page itself is
    // gone too.
    EXPECT_HR(S_OK, ShippedModule().CanUnloadNow());
}

} // namespace
