// The status page made by the shipped module's class factory and activated
// in a real window, connected to a stand-in for the filter's statistics that
// answers with what the test sets and counts every read: what the page shows
// of a snapshot, and when it reads.

#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/shipped_module.h"
#include "tests/proppage/page_test_support.h"
#include "tests/support/com_checks.h"

namespace {

using namespace page_testing;

// The value controls, in the page's order.
enum Value {
    // These are the ids of the dialog's controls and count up from 1100, so kServer is 1101 and
    // kLatency 1118. A value added in the middle shifts the ids after it, which then no longer
    // match the dialog.
    kState = 1100,
    kServer,
    kFormat,
    kDatagrams,
    kBytes,
    kLost,
    kOld,
    kResent,
    kRecovered,
    kVideoFrames,
    kAudioFrames,
    kBeforeKey,
    kIncomplete,
    kTooLarge,
    kRoundTrip,
    kResendAfter,
    kWindow,
    kReorderDepth,
    kLatency,
};

// A run that streams, every count a different number.
NetSourceStatistics Streaming() {
    // Fields not set below stay zero, and so do the bytes of szHost after the name.
    NetSourceStatistics s = {};
    s.lState = NET_RECEIVER_STREAMING;
    s.llDatagrams = 16290;
    s.llBytes = 5000000123LL; // beyond 32 bits
    s.llLost = 12;
    s.llOldOrRepeated = 3;
    s.llResent = 7;
    s.llRecovered = 5;
    s.llVideoFrames = 250;
    s.llAudioFrames = 1379;
    s.llBeforeKey = 4;
    s.llIncomplete = 2;
    s.llTooLarge = 1;
    std::strcpy(s.szHost, "127.0.0.1");
    s.lPort = 9001;
    s.lFrameRate = 25;
    s.lWidth = 320;
    s.lHeight = 240;
    // Times are in microseconds and the page shows milliseconds with one decimal: 2345 becomes
    // "2.3 ms", 730500 becomes "730.5 ms".
    s.llRoundTripUs = 2345;
    s.llResendAfterUs = 1000000;
    s.llWindow = 196;
    s.llReorderDepth = 9;
    s.llLatencyUs = 730500;
    return s;
}

// The status page, connected to the object, and its values as it shows them.
class CStatusPage : public CPageUnderTest {
  public:
    // hrConnect is the result that connecting to the object has to give. A test whose object must
    // be refused passes the failure here.
    explicit CStatusPage(IUnknown* pObject, HRESULT hrConnect = S_OK)
        : CPageUnderTest(CLSID_NetSourceStatusPage, pObject, hrConnect) {}
    std::string Text(Value value) const { return ControlText(Host().Dialog(), value); }
};

TEST(NetSourceStatusPageTest, ConnectsOnlyToAnObjectWithStatistics) {
    {
        // Declared before the page, so it is destroyed after it: the page may still release its
        // reference while it goes.
        CFakeStatisticsSource object;
        CStatusPage page(&object);
        EXPECT_EQ(2, object.References());
        EXPECT_HR(S_OK, page->SetObjects(0, nullptr));
        EXPECT_EQ(1, object.References());
    }
    {
        // The address page's stand-in has no statistics: refused, nothing held.
        CFakeNetSource object;
        CStatusPage page(static_cast<IFileSourceFilter*>(&object), E_NOINTERFACE);
        EXPECT_EQ(1, object.References());
        // With no object held there is nothing to disconnect, and the page reports that as an
        // error instead of S_OK.
        EXPECT_HR(E_UNEXPECTED, page->SetObjects(0, nullptr));
    }
}

TEST(NetSourceStatusPageTest, ActivationShowsEveryValueOfOneSnapshot) {
    CFakeStatisticsSource object;
    // Set before the page is activated, because activation already reads the statistics.
    object.Set(Streaming());
    CStatusPage page(&object);
    ASSERT_TRUE(page.Activate());
    // Filled in before the frame shows the page, from one read.
    EXPECT_EQ(1, object.Reads());
    const struct {
        Value value;
        const char* text;
    } expected[] = {
        {kState, "Streaming"},
        {kServer, "127.0.0.1:9001"},
        {kFormat, "320 x 240 at 25 fps"},
        {kDatagrams, "16290"},
        {kBytes, "5000000123"},
        {kLost, "12"},
        {kOld, "3"},
        {kResent, "7"},
        {kRecovered, "5"},
        {kVideoFrames, "250"},
        {kAudioFrames, "1379"},
        {kBeforeKey, "4"},
        {kIncomplete, "2"},
        {kTooLarge, "1"},
        {kRoundTrip, "2.3 ms"},
        {kResendAfter, "1000.0 ms"},
        {kWindow, "196"},
        {kReorderDepth, "9"},
        {kLatency, "730.5 ms"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(e.text, page.Text(e.value)) << "control " << int(e.value);
    // The page has nothing to apply.
    EXPECT_HR(S_FALSE, page->IsPageDirty());
    // Apply on an unchanged page still succeeds.
    EXPECT_HR(S_OK, page->Apply());
}

TEST(NetSourceStatusPageTest, EachStateInWords) {
    const struct {
        // A plain LONG, so that the table can also hold states without a name, such as 9 and -1.
        // The page shows their number.
        LONG lState;
        const char* text;
    } cases[] = {
        {NET_RECEIVER_WAITING_FOR_ADDRESS, "Waiting for an address"},
        {NET_RECEIVER_RESOLVING, "Resolving the host name"},
        {NET_RECEIVER_REGISTERING, "Registering with the server"},
        {NET_RECEIVER_STREAMING, "Streaming"},
        {NET_RECEIVER_REFUSED, "Refused by the server"},
        {NET_RECEIVER_NO_ANSWER, "No answer from the server"},
        {NET_RECEIVER_HOST_NOT_FOUND, "Host not found"},
        {NET_RECEIVER_ENDED, "Ended"},
        {NET_RECEIVER_SERVER_WENT_SILENT, "Ended: the server went silent"},
        {9, "Unknown (9)"},
        {-1, "Unknown (-1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new source and page for each state, so that the text comes from this activation and
        // cannot be left over from the case before.
        CFakeStatisticsSource object;
        NetSourceStatistics statistics = Streaming();
        statistics.lState = c.lState;
        object.Set(statistics);
        CStatusPage page(&object);
        ASSERT_TRUE(page.Activate());
        EXPECT_EQ(c.text, page.Text(kState));
    }
}

TEST(NetSourceStatusPageTest, ServerOnceKnownAndFormatOnceAnnounced) {
    // As long as the whole szHost array, which leaves no room for a terminating zero. A page that
    // looked for one would read on into the fields behind it.
    const std::string longest(sizeof NetSourceStatistics{}.szHost, 'h');
    const struct {
        const char* name;
        std::string host;
        LONG lPort;
        bool bAccepted;
        // Null for the name that fills its buffer: its expected text depends on the size of szHost
        // and is put together at the check below.
        const char* server;
        const char* format;
    } cases[] = {
        {"accepted", "127.0.0.1", 9001, true, "127.0.0.1:9001", "320 x 240 at 25 fps"},
        {"a host name", "media.example", 65535, true, "media.example:65535", "320 x 240 at 25 fps"},
        // An IPv6 address in brackets, as an address is typed.
        {"IPv6", "::1", 9001, true, "[::1]:9001", "320 x 240 at 25 fps"},
        // Every byte of the buffer a name's, without a terminator.
        {"a host filling its buffer", longest, 1, true, nullptr, "320 x 240 at 25 fps"},
        {"registering", "127.0.0.1", 9001, false, "127.0.0.1:9001", "-"},
        {"no server yet", "", 0, false, "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetSourceStatistics statistics = Streaming();
        std::memset(statistics.szHost, 0, sizeof statistics.szHost);
        // Copies the name's bytes without a terminator. strcpy would write one byte past the
        // buffer for the longest name.
        std::memcpy(statistics.szHost, c.host.data(), c.host.size());
        statistics.lPort = c.lPort;
        // A frame rate and size of zero mean that no format has been announced yet, and the page
        // then shows "-".
        if (!c.bAccepted)
            statistics.lFrameRate = statistics.lWidth = statistics.lHeight = 0;
        CFakeStatisticsSource object;
        object.Set(statistics);
        CStatusPage page(&object);
        ASSERT_TRUE(page.Activate());
        EXPECT_EQ(c.server ? std::string(c.server) : longest + ":1", page.Text(kServer));
        EXPECT_EQ(c.format, page.Text(kFormat));
    }
}

TEST(NetSourceStatusPageTest, TheReSendTimerOnceTheReceiverStreams) {
    const struct {
        const char* name;
        // The round trip is 0 in the first two cases and the state is streaming in all three, so
        // it is the re-send time that decides between "-" and a number. In the last case 43951 us
        // must become "44.0 ms"; cutting off the digits would give 43.9.
        LONGLONG llRoundTripUs, llResendAfterUs;
        const char *roundTrip, *resendAfter;
    } cases[] = {
        {"before streaming", 0, 0, "-", "-"},
        // Under a millisecond on this machine's loopback.
        {"not a millisecond yet", 0, 20000, "0.0 ms", "20.0 ms"},
        {"rounded to a tenth", 20049, 43951, "20.0 ms", "44.0 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetSourceStatistics statistics = Streaming();
        statistics.llRoundTripUs = c.llRoundTripUs;
        statistics.llResendAfterUs = c.llResendAfterUs;
        CFakeStatisticsSource object;
        object.Set(statistics);
        CStatusPage page(&object);
        ASSERT_TRUE(page.Activate());
        EXPECT_EQ(c.roundTrip, page.Text(kRoundTrip));
        EXPECT_EQ(c.resendAfter, page.Text(kResendAfter));
    }
}

TEST(NetSourceStatusPageTest, WithoutAnAnswerTheReasonAndNoValues) {
    CFakeStatisticsSource object;
    object.Set(Streaming());
    object.FailWith(E_FAIL);
    CStatusPage page(&object);
    ASSERT_TRUE(page.Activate());
    EXPECT_EQ("Not available (0x80004005)", page.Text(kState));
    for (Value value : {kServer, kFormat, kDatagrams, kLost, kTooLarge, kRoundTrip, kResendAfter,
                        kWindow, kLatency})
        EXPECT_EQ("-", page.Text(value)) << "control " << int(value);
    // The filter answers again: so does the page.
    object.FailWith(S_OK);
    // The test pumps no messages before the checks below, so Show itself has to read again,
    // without waiting for a timer tick.
    ASSERT_HR(S_OK, page->Show(SW_SHOW));
    EXPECT_EQ("Streaming", page.Text(kState));
    EXPECT_EQ("16290", page.Text(kDatagrams));
}

TEST(NetSourceStatusPageTest, WithoutAFilterSaysSo) {
    ComPtr<IClassFactory> factory;
    // Made by hand, because CPageUnderTest connects its page to an object and this page must have
    // none.
    ASSERT_HR(S_OK, ShippedModule().GetClassObject(CLSID_NetSourceStatusPage, IID_IClassFactory,
                                                   factory.OutVoid()));
    ComPtr<IPropertyPage> page;
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_IPropertyPage, page.OutVoid()));
    CPageHost host;
    ASSERT_HR(S_OK, host.Activate(page.Get()));
    EXPECT_EQ("No filter", ControlText(host.Dialog(), kState));
    EXPECT_EQ("-", ControlText(host.Dialog(), kDatagrams));
    // The host is declared after the page, so its window is destroyed first. Deactivating here
    // ends the dialog while its parent still exists.
    EXPECT_HR(S_OK, page->Deactivate());
}

TEST(NetSourceStatusPageTest, ReadsAboutTwiceASecondWhileShown) {
    CFakeStatisticsSource object;
    object.Set(Streaming());
    CStatusPage page(&object);
    ASSERT_TRUE(page.ActivateAndShow());
    // Leaves the reads of activation and showing out of the count below.
    const int shown = object.Reads();
    NetSourceStatistics later = Streaming();
    later.llDatagrams = 16291;
    later.lState = NET_RECEIVER_ENDED;
    object.Set(later);
    // Timer messages arrive only while this thread handles its messages; a plain Sleep would let
    // no tick through.
    PumpMessagesFor(2200);
    // Four ticks of 500 ms; a late timer may lose one, a busy loop would show
    // many more.
    EXPECT_GE(object.Reads() - shown, 3);
    EXPECT_LE(object.Reads() - shown, 5);
    EXPECT_EQ("16291", page.Text(kDatagrams));
    EXPECT_EQ("Ended", page.Text(kState));
}

TEST(NetSourceStatusPageTest, NothingIsReadWhileThePageIsNotOnScreen) {
    struct Case {
        const char* name;
        // Plain function pointers, so the lambdas in the table may capture nothing and get the
        // page as their argument.
        void (*hide)(CStatusPage& page);
        // null: the page cannot come back (deactivated).
        void (*show)(CStatusPage& page);
    };
    const Case cases[] = {
        {"the frame hides the page",
         [](CStatusPage& page) {
             page->Show(SW_HIDE);
             // Visible again without being shown, so that only a stopped
             // timer keeps the page from reading.
             const HWND hwnd = page.Host().Dialog();
             // Sets the style bit directly instead of calling ShowWindow, so the page is not told
             // that it is visible.
             SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_VISIBLE);
         },
         [](CStatusPage& page) {
             const HWND hwnd = page.Host().Dialog();
             // Takes back the bit set while hiding, so that Show starts from a hidden window, as
             // it would in a frame.
             SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~WS_VISIBLE);
             page->Show(SW_SHOW);
         }},
        // A frame's other tab: the page's parent goes, the page stays as it was.
        {"the frame hides the page's parent",
         [](CStatusPage& page) { ShowWindow(page.Host().Window(), SW_HIDE); },
         [](CStatusPage& page) { ShowWindow(page.Host().Window(), SW_SHOW); }},
        {"deactivated", [](CStatusPage& page) { page->Deactivate(); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeStatisticsSource object;
        object.Set(Streaming());
        CStatusPage page(&object);
        ASSERT_TRUE(page.ActivateAndShow());
        // Long enough for one tick of 500 ms, which proves that the timer ran before the page is
        // hidden.
        PumpMessagesFor(600);
        ASSERT_GE(object.Reads(), 3) << "activation, showing and a tick";
        c.hide(page);
        // Taken after hiding, so a read made by the hiding itself does not count against the page.
        const int hidden = object.Reads();
        NetSourceStatistics later = Streaming();
        later.llLost = 13;
        object.Set(later);
        // A timer still running would tick twice in this time, at about 500 and 1000 ms.
        PumpMessagesFor(1300);
        EXPECT_EQ(hidden, object.Reads());
        // A deactivated page has no dialog left whose text could be checked.
        if (!c.show)
            continue;
        // The source already says 13; the old 12 shows that the page did not pick it up while
        // hidden.
        EXPECT_EQ("12", page.Text(kLost));
        c.show(page);
        // When only the parent is shown again the page gets no Show call, so the new value has to
        // come with the next tick.
        PumpMessagesFor(600);
        EXPECT_GT(object.Reads(), hidden);
        EXPECT_EQ("13", page.Text(kLost));
    }
}

TEST(NetSourceStatusPageTest, PageGoesWithEverythingItHeld) {
    // Lives outside the block, so that its reference count can still be read when the page is
    // gone.
    CFakeStatisticsSource object;
    {
        CStatusPage page(&object);
        ASSERT_TRUE(page.ActivateAndShow());
        // Lets the timer tick at least once, so that the page is released with its timer in use
        // and without a Deactivate from the test.
        PumpMessagesFor(600);
    }
    EXPECT_EQ(1, object.References());
    // S_OK means that the module counts no live object or lock. The count belongs to the whole
    // module, so a page leaked by an earlier test in this process would fail here too.
    EXPECT_HR(S_OK, ShippedModule().CanUnloadNow());
}

} // namespace
