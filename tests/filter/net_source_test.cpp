// The source filter's control side: Load with every kind of address, the
// busy state, pins by name and number, interface identity, the current file,
// the property pages, and Stop and Run of a filter that never ran.

#include <dshow.h>
#include <uuids.h>

#include "tests/support/graph/net_graph_fixture.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "net/address/server_address.h"
#include "tests/filter/fresh_filter.h"
#include "tests/support/graph/other_process.h"
#include "tests/support/byte_checks.h"
#include "tests/support/com_checks.h"
#include "tests/support/test_support.h"

namespace {

using filter_testing::FreshFilter;
using net_testing::Audio;
using net_testing::kFixedRingNames;
using net_testing::kOwnRingNames;
using net_testing::PutRecord;
using net_testing::RingNamesInOtherProcess;
using net_testing::Video;

ULONG References(IUnknown* pUnknown) {
    pUnknown->AddRef();
    return pUnknown->Release();
}

class FilterTest : public NetSourceGraphTest {
  protected:
    void SetUp() override {
        NetSourceGraphTest::SetUp();
        AddNetSource();
        // Loads go to fresh filters only; this one keeps the receiver from them.
        ASSERT_TRUE(m_pNetSource->HasReceiver());
    }
    template <typename T> ComPtr<T> FilterAs(REFIID iid) { return m_sourceFilter.As<T>(iid); }
};

std::wstring Repeat(wchar_t c, std::size_t n) {
    return std::wstring(n, c);
}

using Lines = std::vector<std::string>;

// The graph runs its filters once the renderers have finished pausing, which
// may be after IMediaControl::Run has returned.
Lines WaitForLines(testing_support::CRecordingSink& sink, const Lines& expected) {
    for (int i = 0; i < 500 && sink.Lines() != expected; ++i)
        Sleep(10);
    return sink.Lines();
}

TEST_F(FilterTest, LoadTakesHostAndPortOfEveryAddressWithTheSchemeAndNothingElse) {
    const std::wstring host31 = L"LUX5://" + Repeat(L'h', 31) + L":5";
    const std::wstring host32 = L"LUX5://" + Repeat(L'h', 32) + L":5";
    const std::string host31Ansi(31, 'h');
    const std::string host32Ansi(32, 'h');
    // The longest name DNS carries, and one character more.
    const std::wstring host253 = L"LUX5://" + Repeat(L'h', 253) + L":6";
    const std::wstring host254 = L"LUX5://" + Repeat(L'h', 254) + L":6";
    const std::string host253Ansi(253, 'h');
    // "LUX5://h:1" and padding after the port: 511 characters and the
    // terminator fill the 512-byte buffer exactly.
    const std::wstring longest = L"LUX5://h:1" + Repeat(L'x', 511 - 10);
    const std::wstring tooLong = longest + L"x";
    struct Case {
        const wchar_t* name;
        HRESULT expected;
        const char* host;
        std::int32_t port;
    };
    // Each case starts from a fresh filter and the address primed:4321.
    const Case cases[] = {
        {L"lux5://10.0.0.5:7000", S_OK, "10.0.0.5", 7000},
        {L"LuX5://Server:9", S_OK, "Server", 9},
        {L"LUX5://server", S_OK, "server", 4321},
        {L"LUX5://server:", S_OK, "server", 0},
        {L"LUX5://server:80abc", S_OK, "server", 80},
        {L"LUX5://server: 42", S_OK, "server", 42},
        {L"LUX5://server:-5", S_OK, "server", -5},
        {L"LUX5://:7000", S_OK, "", 7000},
        {L"LUX5://", S_OK, "", 4321},
        {L"LUX5://a:1:2", S_OK, "a", 1},
        {L"LUX5://server/path:99", S_OK, "server/path", 99},
        {host31.c_str(), S_OK, host31Ansi.c_str(), 5},
        {host32.c_str(), S_OK, host32Ansi.c_str(), 5},
        {host253.c_str(), S_OK, host253Ansi.c_str(), 6},
        {L"LUX5://[::1]:9001", S_OK, "::1", 9001},
        {L"LUX5://[2001:db8::1]", S_OK, "2001:db8::1", 4321},
        {longest.c_str(), S_OK, "h", 1},
        {host254.c_str(), E_INVALIDARG, "primed", 4321},
        {L"LUX5://[::1", E_INVALIDARG, "primed", 4321},
        {L"LUX5://[name]:1", E_INVALIDARG, "primed", 4321},
        {tooLong.c_str(), E_INVALIDARG, "primed", 4321},
        {L"LUX5:/x", E_FAIL, "primed", 4321},
        {L"LUX5:x", E_FAIL, "primed", 4321},
        {L"abc://x:1", E_FAIL, "primed", 4321},
        {L" LUX5://x:1", E_FAIL, "primed", 4321},
        {L"LUX", E_FAIL, "primed", 4321},
        {L"", E_FAIL, "primed", 4321},
        {nullptr, E_POINTER, "primed", 4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << (c.name ? c.name : L"(null)") << "]");
        ASSERT_EQ(AddressLoad::Taken, LoadServerAddress("LUX5://primed:4321"));
        FreshFilter fresh;
        ASSERT_TRUE(fresh.file);
        EXPECT_HR(c.expected, fresh.file->Load(c.name, nullptr));
        EXPECT_EQ(c.expected == S_OK, fresh.pNetSource->AddressLoaded());
        const ServerAddress address = CurrentServerAddress();
        EXPECT_STREQ(c.host, address.szHost);
        EXPECT_EQ(c.port, address.lPort);
    }
}

TEST_F(FilterTest, ASecondLoadReplacesTheAddressAndAFailedOneLeavesTheFlagSet) {
    FreshFilter fresh;
    ASSERT_TRUE(fresh.file);
    IFileSourceFilter* file = fresh.file.Get();
    EXPECT_FALSE(fresh.pNetSource->AddressLoaded());
    CMediaType ignored;
    ignored.SetType(&MEDIATYPE_Stream);
    ASSERT_HR(S_OK, file->Load(L"LUX5://first:1111", &ignored));
    EXPECT_TRUE(fresh.pNetSource->AddressLoaded());
    ASSERT_HR(S_OK, file->Load(L"LUX5://second", nullptr));
    EXPECT_STREQ("second", CurrentServerAddress().szHost);
    EXPECT_EQ(1111, CurrentServerAddress().lPort);
    EXPECT_HR(E_FAIL, file->Load(L"http://third:3", nullptr));
    EXPECT_TRUE(fresh.pNetSource->AddressLoaded());
    EXPECT_STREQ("second", CurrentServerAddress().szHost);
}

TEST_F(FilterTest, AFilterMadeWhileAnotherHasTheReceiverGetsItsPinsButNoReceiver) {
    FreshFilter fresh;
    ASSERT_TRUE(fresh.pNetSource);
    EXPECT_FALSE(fresh.pNetSource->HasReceiver());
    EXPECT_TRUE(m_pNetSource->HasReceiver());
    EXPECT_TRUE(fresh.pNetSource->VideoStream() &&
                fresh.pNetSource->VideoStream()->Kind() == StreamKind::Video);
    EXPECT_TRUE(fresh.pNetSource->AudioStream() &&
                fresh.pNetSource->AudioStream()->Kind() == StreamKind::Audio);
}

TEST_F(FilterTest, GetCurFileGivesTheFixedNameInTaskMemoryAndAnEmptyType) {
    FreshFilter fresh;
    ASSERT_TRUE(fresh.file);
    IFileSourceFilter* file = fresh.file.Get();
    ASSERT_HR(S_OK, file->Load(L"LUX5://somewhere:1234", nullptr));
    // What the caller's structure held before is not the caller's to free.
    AM_MEDIA_TYPE type;
    std::memset(&type, 0xA5, sizeof type);
    const AM_MEDIA_TYPE empty{};
    LPOLESTR name = nullptr;
    ASSERT_HR(S_OK, file->GetCurFile(&name, &type));
    ASSERT_TRUE(name);
    EXPECT_STREQ(L"QUARNELT.LUX5", name);
    ComPtr<IMalloc> taskMemory;
    ASSERT_HR(S_OK, CoGetMalloc(1, taskMemory.Out()));
    EXPECT_EQ(28, int(taskMemory->GetSize(name)));
    CoTaskMemFree(name);
    EXPECT_BYTES(&empty, &type, sizeof type);
    FreeMediaType(type); // frees nothing, and must not crash

    name = nullptr;
    EXPECT_HR(S_OK, file->GetCurFile(&name, nullptr));
    EXPECT_STREQ(L"QUARNELT.LUX5", name);
    CoTaskMemFree(name);
    EXPECT_HR(E_POINTER, file->GetCurFile(nullptr, &type));
}

// This process's filters have the fixed ring names; a filter of another
// process takes names of its own meanwhile, never this stream's rings.
TEST_F(FilterTest, TheFirstFilterProcessHasTheFixedRingNamesAndAnotherTakesItsOwn) {
    EXPECT_TRUE(m_pNetSource->RingNames().Fixed());
    EXPECT_STREQ(kVideoRingName, m_pNetSource->RingNames().Video());
    EXPECT_STREQ(kAudioRingName, m_pNetSource->RingNames().Audio());
    FreshFilter fresh;
    ASSERT_TRUE(fresh.pNetSource);
    EXPECT_TRUE(fresh.pNetSource->RingNames().Fixed());
    EXPECT_EQ(kOwnRingNames, RingNamesInOtherProcess(false));
    EXPECT_EQ(kOwnRingNames, RingNamesInOtherProcess(true));
}

// Without a live filter here, the claim is free; a process that claimed it
// and crashed leaves it free again.
TEST(RingNames, TheClaimEndsWithTheLastFilterAndWithAProcessThatCrashed) {
    ASSERT_EQ(0, CUnknown::ObjectsActive());
    EXPECT_EQ(kFixedRingNames, RingNamesInOtherProcess(true));
    EXPECT_EQ(kFixedRingNames, RingNamesInOtherProcess(false));
    {
        CRingNames names;
        EXPECT_TRUE(names.Fixed());
        CRingNames second;
        EXPECT_TRUE(second.Fixed());
        EXPECT_EQ(kOwnRingNames, RingNamesInOtherProcess(false));
    }
    EXPECT_EQ(kFixedRingNames, RingNamesInOtherProcess(false));
    {
        CRingNames names;
        const std::string own =
            std::string(kVideoRingName) + "." + std::to_string(GetCurrentProcessId());
        EXPECT_TRUE(names.Fixed());
        EXPECT_STRNE(own.c_str(), names.Video());
    }
}

TEST_F(FilterTest, GetPagesNamesTheAddressPageAndThenTheStatusPage) {
    auto pages = FilterAs<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    ASSERT_TRUE(pages);
    CAUUID list{};
    ASSERT_HR(S_OK, pages->GetPages(&list));
    ASSERT_EQ(2u, list.cElems);
    ASSERT_TRUE(list.pElems);
    EXPECT_GUID(CLSID_NetSourceProp, list.pElems[0]);
    EXPECT_GUID(CLSID_NetSourceStatusPage, list.pElems[1]);
    // Task memory of the caller's to free, as large as the list.
    ComPtr<IMalloc> malloc;
    ASSERT_HR(S_OK, CoGetMalloc(1, malloc.Out()));
    EXPECT_EQ(2 * sizeof(GUID), malloc->GetSize(list.pElems));
    CoTaskMemFree(list.pElems);
    EXPECT_HR(E_POINTER, pages->GetPages(nullptr));
}

TEST_F(FilterTest, TheOwnInterfacesAndTheFilterInterfacesAreOneObjectWithOneCount) {
    const auto identity = FilterAs<IUnknown>(IID_IUnknown);
    struct Case {
        const char* name;
        const IID* iid;
    };
    const Case cases[] = {
        {"IFileSourceFilter", &IID_IFileSourceFilter},
        {"INetSourceStatus", &IID_INetSourceStatus},
        {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages},
        {"IAMFilterMiscFlags", &IID_IAMFilterMiscFlags},
        {"IAMNetworkStatus", &IID_IAMNetworkStatus},
        {"IDispatch", &IID_IDispatch},
        {"IAMOpenProgress", &IID_IAMOpenProgress},
        {"INetSourceStatistics", &IID_INetSourceStatistics},
        {"IBaseFilter", &IID_IBaseFilter},
        {"IMediaFilter", &IID_IMediaFilter},
        {"IPersist", &IID_IPersist},
        {"IAMovieSetup", &IID_IAMovieSetup},
        {"IUnknown", &IID_IUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ULONG before = References(identity.Get());
        ComPtr<IUnknown> got;
        ASSERT_HR(S_OK, m_sourceFilter->QueryInterface(*c.iid, got.OutVoid()));
        EXPECT_EQ(before + 1, References(identity.Get()));
        EXPECT_EQ(identity.Get(), got.As<IUnknown>(IID_IUnknown).Get());
        got.Reset();
        EXPECT_EQ(before, References(identity.Get()));
        EXPECT_HR(E_POINTER, m_sourceFilter->QueryInterface(*c.iid, nullptr));
    }
    CLSID clsid{};
    EXPECT_HR(S_OK, m_sourceFilter->GetClassID(&clsid));
    EXPECT_GUID(CLSID_NetSource, clsid);
}

TEST_F(FilterTest, ALiveSourceSaysSoAndCannotCueWhilePaused) {
    auto flags = FilterAs<IAMFilterMiscFlags>(IID_IAMFilterMiscFlags);
    ASSERT_TRUE(flags);
    EXPECT_EQ(ULONG(AM_FILTER_MISC_FLAGS_IS_SOURCE), flags->GetMiscFlags());

    ConnectBothPins();
    FILTER_STATE state = State_Running;
    EXPECT_HR(S_OK, m_sourceFilter->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    // Paused with no server, the renderers get nothing: the graph passes the
    // source's answer on instead of waiting for them.
    ASSERT_HR_EITHER(S_OK, S_FALSE, Control()->Pause());
    EXPECT_HR(VFW_S_CANT_CUE, m_sourceFilter->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    OAFilterState graphState = State_Stopped;
    EXPECT_HR(VFW_S_CANT_CUE, Control()->GetState(200, &graphState));
    EXPECT_EQ(State_Paused, graphState);
    RunWithoutClock();
    ASSERT_TRUE(WaitUntilSourceRuns());
    EXPECT_HR(E_POINTER, m_sourceFilter->GetState(0, nullptr));
}

TEST_F(FilterTest, InterfacesOfPinsAndOthersAreRefused) {
    for (const IID* iid : {&IID_IPin, &IID_IMediaSeeking, &IID_IMemInputPin, &IID_IClassFactory}) {
        void* pInterface = reinterpret_cast<void*>(1);
        EXPECT_HR(E_NOINTERFACE, m_sourceFilter->QueryInterface(*iid, &pInterface));
        EXPECT_EQ(nullptr, pInterface);
    }
}

TEST_F(FilterTest, PinsByNumberAreVideoThenAudioWithoutAReference) {
    const ULONG before = References(m_sourceFilter.Get());
    EXPECT_EQ(2, m_pNetSource->GetPinCount());
    EXPECT_EQ(static_cast<CBasePin*>(m_pNetSource->VideoStream()), m_pNetSource->GetPin(0));
    EXPECT_EQ(static_cast<CBasePin*>(m_pNetSource->AudioStream()), m_pNetSource->GetPin(1));
    for (int n : {-1, 2, INT_MIN, INT_MAX})
        EXPECT_EQ(nullptr, m_pNetSource->GetPin(n)) << n;
    EXPECT_EQ(before, References(m_sourceFilter.Get()));

    ComPtr<IEnumPins> pins;
    ASSERT_HR(S_OK, m_sourceFilter->EnumPins(pins.Out()));
    for (const wchar_t* name : {L"Video", L"Audio"}) {
        ComPtr<IPin> pin;
        ASSERT_HR(S_OK, pins->Next(1, pin.Out(), nullptr));
        LPWSTR id = nullptr;
        ASSERT_HR(S_OK, pin->QueryId(&id));
        EXPECT_STREQ(name, id);
        CoTaskMemFree(id);
    }
    ComPtr<IPin> beyond;
    EXPECT_HR(S_FALSE, pins->Next(1, beyond.Out(), nullptr));
}

TEST_F(FilterTest, FindPinFindsAPinByItsExactName) {
    struct Case {
        const wchar_t* id;
        HRESULT expected;
        CBasePin* pPin;
    };
    const Case cases[] = {
        {L"Video", S_OK, m_pNetSource->VideoStream()},
        {L"Audio", S_OK, m_pNetSource->AudioStream()},
        {L"1", VFW_E_NOT_FOUND, nullptr},
        {L"0", VFW_E_NOT_FOUND, nullptr},
        {L"video", VFW_E_NOT_FOUND, nullptr},
        {L"Video ", VFW_E_NOT_FOUND, nullptr},
        {L"", VFW_E_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.id << "]");
        const ULONG before = References(m_sourceFilter.Get());
        IPin* pFound = reinterpret_cast<IPin*>(1);
        EXPECT_HR(c.expected, m_sourceFilter->FindPin(c.id, &pFound));
        if (c.expected != S_OK) {
            EXPECT_EQ(nullptr, pFound);
            continue;
        }
        ComPtr<IPin> found = ComPtr<IPin>::Attach(pFound);
        EXPECT_EQ(static_cast<IPin*>(c.pPin), found.Get());
        EXPECT_EQ(before + 1, References(m_sourceFilter.Get()));
    }
    EXPECT_HR(E_POINTER, m_sourceFilter->FindPin(L"Video", nullptr));
}

TEST_F(FilterTest, IsBusyWhileNotStoppedOrWhileTheAudioPinIsConnected) {
    auto status = FilterAs<INetSourceStatus>(IID_INetSourceStatus);
    ASSERT_TRUE(status);
    EXPECT_EQ(FALSE, status->IsBusy());
    ConnectVideo();
    EXPECT_EQ(FALSE, status->IsBusy());
    ConnectAudio();
    EXPECT_EQ(TRUE, status->IsBusy());

    ComPtr<IPin> audio = NetPin(L"Audio"), downstream;
    ASSERT_HR(S_OK, audio->ConnectedTo(downstream.Out()));
    ASSERT_HR(S_OK, m_graph->Disconnect(audio.Get()));
    ASSERT_HR(S_OK, m_graph->Disconnect(downstream.Get()));
    EXPECT_EQ(FALSE, status->IsBusy());

    testing_support::CRecordingSink sink;
    ASSERT_HR_EITHER(S_OK, S_FALSE, Control()->Pause());
    EXPECT_EQ(TRUE, status->IsBusy());
    RunWithoutClock();
    EXPECT_EQ(Lines{"Start...\n"}, WaitForLines(sink, {"Start...\n"}));
    EXPECT_EQ(TRUE, status->IsBusy());
    ASSERT_HR(S_OK, Control()->Stop());
    EXPECT_EQ(FALSE, status->IsBusy());
    EXPECT_EQ((Lines{"Start...\n", "Stop...\n"}), sink.Lines());
}

TEST_F(FilterTest, StopOnANeverRunFilterEndsBothStreamsForGoodAfterASecond) {
    ConnectBothPins();
    WatchRings();
    ReportEachEndOfStream();
    ASSERT_FALSE(m_pNetSource->VideoStream()->StreamEnded());
    ASSERT_FALSE(m_pNetSource->AudioStream()->StreamEnded());
    testing_support::CRecordingSink sink;
    HRESULT hr = E_FAIL;
    const DWORD ms = MillisecondsFor([&] { hr = m_sourceFilter->Stop(); });
    EXPECT_HR(S_OK, hr);
    EXPECT_GE(ms, 900u);
    EXPECT_LT(ms, 3000u);
    EXPECT_EQ(Lines{"Stop...\n"}, sink.Lines());
    EXPECT_TRUE(m_pNetSource->VideoStream()->StreamEnded());
    EXPECT_TRUE(m_pNetSource->AudioStream()->StreamEnded());

    // Records waiting for the run are not delivered: both streams end at once.
    ASSERT_EQ(0, PutRecord(*m_videoRing, Video(0, 1, 1, 100)));
    ASSERT_EQ(0, PutRecord(*m_audioRing, Audio(0, 0, 2, 65)));
    RunWithoutClock();
    EXPECT_TRUE(BothEndsOfStreamReached(2000));
    EXPECT_EQ((Lines{"Stop...\n", "Start...\n"}), WaitForLines(sink, {"Stop...\n", "Start...\n"}));
    EXPECT_TRUE(m_videoSamples.Samples().empty());
    EXPECT_TRUE(m_audioSamples.Samples().empty());
}

} // namespace
