// What a player and our own tools read of the filter's network side, in real
// graphs against streaming servers of the test's own on 127.0.0.1: the counts
// against a server that loses, repeats and stalls on purpose; the connect's
// progress in each stage and an abort in each wait; the failures the graph
// hears of, with the message boxes on or turned off by the user's setting.

#include <winsock2.h>

#include "tests/support/graph/net_graph_fixture.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "net/lookup/name_lookup.h"
#include "net/net_thread.h"
#include "tests/filter/held_resolver.h"
#include "tests/support/datagrams.h"
#include "tests/support/test_server.h"
#include "tests/support/com_checks.h"
#include "tests/support/test_support.h"
#include "tests/support/user_setting.h"
#include "tests/support/wait_until.h"

namespace {

using namespace test_datagrams;

// Polls instead of joining, because the tests hold no handle to the receiver's thread. The tests
// use it in two ways: to wait for a run to finish, and in SetUp to be sure that the process's one
// receiver is free again.
bool ReceiverEnded(DWORD timeoutMs) {
    return WaitUntil([] { return !NetThreadRunning(); }, timeoutMs);
}

// The name the tests make up that the held resolver waits on; every other
// name does not resolve.
constexpr char kBlockedHost[] = "blocked.invalid";

// The outcome of one QueryProgress call: the result code together with both numbers, because the
// tests expect the numbers to be filled in even when the code is a failure.
struct Progress {
    HRESULT hr;
    LONGLONG total, current;
};

// One event taken from the graph. Events has already freed the parameters by the time a test sees
// them, so they are fit for comparing as numbers but not for following as pointers.
struct GraphEvent {
    long code;
    LONG_PTR param1, param2;
};

// A filter in a graph, with the process's receiver, the test resolver
// installed and the user output recorded.
class StatusTest : public ServedNetSourceGraphTest {
  protected:
    void SetUp() override {
        ServedNetSourceGraphTest::SetUp();
        HeldResolver::started = 0;
        HeldResolver::onlyHost = kBlockedHost;
        HeldResolver::hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetHostResolver(&HeldResolver::Resolve);
        AddNetSource();
        ASSERT_TRUE(m_pNetSource->HasReceiver());
    }
    void TearDown() override {
        ServedNetSourceGraphTest::TearDown();
        SetEvent(HeldResolver::hRelease);
        EXPECT_TRUE(WaitUntil([] { return LookupsUnderWay() == 0; }, 5000));
        SetHostResolver(nullptr);
        CloseHandle(HeldResolver::hRelease);
    }

    HRESULT Load(const std::string& host, std::uint16_t port) {
        const std::wstring name =
            L"LUX5://" + std::wstring(host.begin(), host.end()) + L":" + std::to_wstring(port);
        return m_pNetSource->Load(name.c_str(), nullptr);
    }
    template <typename T> ComPtr<T> FilterAs(REFIID iid) { return m_sourceFilter.As<T>(iid); }
    // Takes a fresh snapshot with each call, so two values that must agree should come from one
    // result. The structure starts as zeros, which is what the caller gets if the interface is
    // missing.
    NetSourceStatistics Statistics() {
        NetSourceStatistics statistics{};
        auto source = FilterAs<INetSourceStatistics>(IID_INetSourceStatistics);
        EXPECT_TRUE(source);
        if (source) {
            EXPECT_HR(S_OK, source->GetStatistics(&statistics));
        }
        return statistics;
    }
    LONG State() { return Statistics().lState; }
    bool WaitForState(LONG state, DWORD timeoutMs) {
        return WaitUntil([&] { return State() == state; }, timeoutMs);
    }
    Progress QueryProgress() {
        // E_FAIL and -1 are values no test expects, so an output the filter leaves untouched shows
        // up as a mismatch.
        Progress progress{E_FAIL, -1, -1};
        progress.hr = FilterAs<IAMOpenProgress>(IID_IAMOpenProgress)
                          ->QueryProgress(&progress.total, &progress.current);
        return progress;
    }
    // The graph's events until done says so or the time is up.
    std::vector<GraphEvent>
    Events(DWORD timeoutMs, const std::function<bool(const std::vector<GraphEvent>&)>& done) {
        auto events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
        std::vector<GraphEvent> got;
        const DWORD begin = GetTickCount();
        // done is asked before each wait, so the loop stops as soon as the events suffice and
        // leaves later ones in the queue. GetEvent waits 10 ms at most, which lets the time limit
        // be looked at even when the graph is silent.
        while (!done(got) && GetTickCount() - begin <= timeoutMs) {
            GraphEvent event{};
            if (events->GetEvent(&event.code, &event.param1, &event.param2, 10) != S_OK)
                continue;
            // The caller of GetEvent has to free the parameters, whatever the event is. Only the
            // plain numbers are kept afterwards.
            events->FreeEventParams(event.code, event.param1, event.param2);
            got.push_back(event);
        }
        return got;
    }
    // The HRESULT of the first EC_ERRORABORT within timeoutMs, S_OK if none came.
    HRESULT ErrorAbort(DWORD timeoutMs) {
        LONG_PTR param1 = 0;
        // The first parameter of EC_ERRORABORT carries the HRESULT of the failure. As S_OK stands
        // for no event, a test can also use this to show that the graph has heard nothing yet.
        return WaitForEvent(EC_ERRORABORT, &param1, timeoutMs) ? HRESULT(param1) : S_OK;
    }

    testing_support::CRecordingSink m_sink;
};

// The datagrams answering each data request in turn; none is silence.
using Answers = std::vector<std::vector<Datagram>>;

// Registers, answers from the list, then ends the run with a datagram the
// receive buffer cannot take.
CTestServer::Script Serve(const Answers& answers) {
    // The answers are captured by copy because the script lives on in the server after the
    // caller's list may be gone. Request 0 is the registration and request n gets answers[n - 1];
    // with 11 answers, request 12 gets the oversized datagram and later ones get nothing.
    return [answers](const Bytes&, int n) -> std::vector<Bytes> {
        if (n == 0)
            return {RegisterReplyBytes(0, 320, 240, 25)};
        std::vector<Bytes> datagrams;
        if (std::size_t(n) <= answers.size())
            for (const Datagram& d : answers[std::size_t(n - 1)])
                datagrams.push_back(Encode(d));
        else if (std::size_t(n) == answers.size() + 1)
            datagrams.push_back(Bytes(5000, 0x11));
        return datagrams;
    };
}

// Answers the registration with reply, and nothing else.
CTestServer::Script Reply(Bytes reply) {
    // An empty reply still makes a list of one datagram, of zero bytes. That differs from the
    // empty list, which sends nothing, and the failure cases below depend on the difference.
    return [reply](const Bytes&, int n) {
        return n == 0 ? std::vector<Bytes>{reply} : std::vector<Bytes>{};
    };
}

// Takes the getter as a pointer to member so that one helper serves the LONG properties. The start
// value of -1 shows up in the comparison if a getter succeeds without writing.
LONG Property(IAMNetworkStatus* pStatus,
              HRESULT (STDMETHODCALLTYPE IAMNetworkStatus::*get)(LONG*)) {
    LONG value = -1;
    EXPECT_HR(S_OK, (pStatus->*get)(&value));
    return value;
}

// Request by request: what each answer does to the counts, and to the
// reception window of the last 100 places.
TEST_F(StatusTest, CountsAServerThatLosesRepeatsAndStallsExactly) {
    const Answers answers = {
        {A(1, 1, 1, 1, 65)},     // an audio frame before the first key frame
        {V(2, 1, 1, 1, 1, 100)}, // the key frame
        {A(3, 2, 1, 1, 65)},     //
        {V(5, 2, 1, 1, 0, 100)}, // seq 4 lost
        {},                      // silence: the request goes again...
        {V(6, 3, 1, 3, 0, 100)}, // ...and this answers it
        {},                      // a longer silence, two requests again...
        {},                      //
        {V(8, 3, 3, 3, 0, 100)}, // ...then the last fragment; the middle one, seq 7, lost
        {V(9, 4, 1, 1, 0, 100), V(9, 4, 1, 1, 0, 100)}, // sent twice
        {A(10, 3, 1, 1, 65)},                           //
    };
    std::int64_t datagrams = 0, bytes = 0;
    for (const auto& answer : answers)
        for (const Datagram& d : answer) {
            ++datagrams;
            bytes += std::int64_t(Encode(d).size());
        }
    CTestServer server(Serve(answers));
    ASSERT_TRUE(server.Listening());
    ASSERT_HR(S_OK, Load("127.0.0.1", server.Port()));
    ASSERT_TRUE(ReceiverEnded(20000));

    const NetSourceStatistics s = Statistics();
    EXPECT_EQ(NET_RECEIVER_ENDED, s.lState);
    EXPECT_EQ(9, datagrams);
    EXPECT_EQ(datagrams, s.llDatagrams);
    EXPECT_EQ(bytes, s.llBytes);
    EXPECT_EQ(2, s.llLost);
    EXPECT_EQ(1, s.llOldOrRepeated);
    EXPECT_EQ(3, s.llResent);
    EXPECT_EQ(2, s.llRecovered);
    EXPECT_EQ(3, s.llVideoFrames);
    EXPECT_EQ(2, s.llAudioFrames);
    EXPECT_EQ(1, s.llBeforeKey);
    EXPECT_EQ(1, s.llIncomplete);
    EXPECT_EQ(0, s.llTooLarge);
    // Round trips of this machine's loopback; the silence the request sent
    // last had: at least the shortest the timer allows, far from a second.
    EXPECT_GE(s.llRoundTripUs, 0);
    EXPECT_LT(s.llRoundTripUs, 10000);
    EXPECT_GE(s.llResendAfterUs, 20000);
    EXPECT_LT(s.llResendAfterUs, 500000);
    EXPECT_STREQ("127.0.0.1", s.szHost);
    EXPECT_EQ(LONG(server.Port()), s.lPort);
    EXPECT_EQ(25, s.lFrameRate);
    EXPECT_EQ(320, s.lWidth);
    EXPECT_EQ(240, s.lHeight);

    // Ten places: seqs 1 to 10 but the repeat; 4 and 7 lost, 6 and 8 came
    // after their requests went again.
    auto status = FilterAs<IAMNetworkStatus>(IID_IAMNetworkStatus);
    ASSERT_TRUE(status);
    EXPECT_EQ(9, Property(status.Get(), &IAMNetworkStatus::get_ReceivedPackets));
    EXPECT_EQ(2, Property(status.Get(), &IAMNetworkStatus::get_RecoveredPackets));
    EXPECT_EQ(2, Property(status.Get(), &IAMNetworkStatus::get_LostPackets));
    EXPECT_EQ(60, Property(status.Get(), &IAMNetworkStatus::get_ReceptionQuality));
    EXPECT_EQ(0, Property(status.Get(), &IAMNetworkStatus::get_BufferingCount));
    EXPECT_EQ(100, Property(status.Get(), &IAMNetworkStatus::get_BufferingProgress));
    VARIANT_BOOL broadcast = VARIANT_FALSE;
    EXPECT_HR(S_OK, status->get_IsBroadcast(&broadcast));
    EXPECT_EQ(VARIANT_TRUE, broadcast);

    const Progress progress = QueryProgress();
    EXPECT_HR(S_OK, progress.hr);
    EXPECT_EQ(3, progress.total);
    EXPECT_EQ(3, progress.current);
    EXPECT_TRUE(m_sink.Messages().empty());
}

// The same values by name, through the IDispatch part, as a script reads them.
TEST_F(StatusTest, ThePropertiesByNameAreTheInterfacesOwn) {
    // Seqs 1, 3 and 4 make four places with seq 2 lost: three received, one lost and a quality of
    // 3 of 4, or 75. The table below expects these numbers.
    CTestServer server(Serve({{V(1, 1, 1, 1, 1)}, {V(3, 2, 1, 1)}, {V(4, 3, 1, 1)}}));
    ASSERT_HR(S_OK, Load("127.0.0.1", server.Port()));
    ASSERT_TRUE(ReceiverEnded(10000));
    auto dispatch = FilterAs<IDispatch>(IID_IDispatch);
    auto status = FilterAs<IAMNetworkStatus>(IID_IAMNetworkStatus);
    ASSERT_TRUE(dispatch && status);
    // IAMNetworkStatus derives from IDispatch, and asking for either must lead to the same object
    // part, so that a script and a C++ caller read the same values.
    EXPECT_EQ(static_cast<IDispatch*>(status.Get()), dispatch.Get());
    struct Case {
        const wchar_t* name;
        DISPID id;
        VARTYPE type;
        LONG value;
    };
    const Case cases[] = {
        {L"ReceivedPackets", 1, VT_I4, 3},     {L"RecoveredPackets", 2, VT_I4, 0},
        {L"lostpackets", 3, VT_I4, 1},         {L"ReceptionQuality", 4, VT_I4, 75},
        {L"BufferingCount", 5, VT_I4, 0},      {L"IsBroadcast", 6, VT_BOOL, VARIANT_TRUE},
        {L"BUFFERINGPROGRESS", 7, VT_I4, 100},
    };
    // Two of the names are written in other cases on purpose: the lookup has to ignore case and
    // still give the same DISPID.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
        EXPECT_EQ(c.id, id);
        // Script engines often ask for a property with the method and get flags together, since
        // their syntax cannot tell the two apart. Both forms must read the value.
        for (WORD flags :
             {WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
            DISPPARAMS none{};
            VARIANT result;
            VariantInit(&result);
            ASSERT_HR(S_OK,
                      dispatch->Invoke(id, IID_NULL, 0, flags, &none, &result, nullptr, nullptr));
            EXPECT_EQ(c.type, result.vt);
            // A VT_BOOL result fills only the 16-bit boolVal, so it is read from there; lVal would
            // take in bytes that the call need not have set. VARIANT_TRUE is -1 and keeps its sign
            // when widened.
            EXPECT_EQ(c.value, c.type == VT_BOOL ? LONG(result.boolVal) : result.lVal);
        }
    }
    UINT count = 7;
    EXPECT_HR(S_OK, dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    // A non-null start value proves that the failing call clears the output.
    ITypeInfo* pInfo = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_HR(E_NOTIMPL, dispatch->GetTypeInfo(0, 0, &pInfo));
    EXPECT_EQ(nullptr, pInfo);

    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Bandwidth")};
    DISPID id = 0;
    EXPECT_HR(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id));
    EXPECT_EQ(DISPID_UNKNOWN, id);
    // The first name is the member and the second a parameter of it. The properties have no
    // parameters, so the call fails as a whole, yet each name gets its own answer: 3 for the known
    // one and DISPID_UNKNOWN for the other.
    LPOLESTR withParameter[] = {const_cast<LPOLESTR>(L"LostPackets"),
                                const_cast<LPOLESTR>(L"Index")};
    DISPID ids[2] = {0, 0};
    EXPECT_HR(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, withParameter, 2, 0, ids));
    EXPECT_EQ(3, ids[0]);
    EXPECT_EQ(DISPID_UNKNOWN, ids[1]);
    EXPECT_HR(DISP_E_UNKNOWNINTERFACE,
              dispatch->GetIDsOfNames(IID_IAMNetworkStatus, withParameter, 1, 0, &id));

    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{};
    // The table's DISPIDs run from 1 to 7, so 8 is the first one past the end.
    EXPECT_HR(DISP_E_MEMBERNOTFOUND, dispatch->Invoke(8, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                                      &result, nullptr, nullptr));
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_I4;
    // A property put must name its one argument DISPID_PROPERTYPUT. The call is well formed, then,
    // and is refused because the property can only be read.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&argument, &named, 1, 1};
    EXPECT_HR(DISP_E_MEMBERNOTFOUND, dispatch->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put,
                                                      nullptr, nullptr, nullptr));
    DISPPARAMS oneArgument{&argument, nullptr, 1, 0};
    EXPECT_HR(DISP_E_BADPARAMCOUNT, dispatch->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYGET,
                                                     &oneArgument, &result, nullptr, nullptr));
    EXPECT_HR(DISP_E_UNKNOWNINTERFACE,
              dispatch->Invoke(3, IID_IAMNetworkStatus, 0, DISPATCH_PROPERTYGET, &none, &result,
                               nullptr, nullptr));
}

// Each stage of the connect, as a running graph sees it, and an abort there.
enum class Stage { WaitingForAddress, Resolving, Registering, Streaming };

// One stage to stop in and what is expected afterwards. The text in what also becomes part of the
// test's name, where GoogleTest allows only letters, digits and underscores.
struct AbortCase {
    const char* what;
    Stage stage;
    HRESULT afterAbort; // what QueryProgress returns then
};

void PrintTo(const AbortCase& c, std::ostream* os) {
    *os << c.what << ", then " << testing_support::HResultText(c.afterAbort);
}

class AbortTest : public StatusTest, public ::testing::WithParamInterface<AbortCase> {};

// Answers the registration and every data request with the next key frame.
CTestServer::Script Endless() {
    // Request n is answered with seq n and frame n, each a whole key frame, so nothing is ever
    // lost or incomplete and the stream ends only when the test stops it.
    return [](const Bytes&, int n) -> std::vector<Bytes> {
        if (n == 0)
            return {RegisterReplyBytes(0, 320, 240, 25)};
        return {Encode(V(std::uint32_t(n), std::uint32_t(n), 1, 1, 1, 100))};
    };
}

TEST_P(AbortTest, ProgressIsTheStageAndAnAbortEndsItAtOnceWithoutAMessage) {
    const AbortCase& c = GetParam();
    ConnectBothPins();
    // By default the graph gathers its renderers' EC_COMPLETE events into one. The count at the
    // end of the test needs one from each renderer.
    ReportEachEndOfStream();
    RunWithoutClock();
    ASSERT_TRUE(WaitUntilSourceRuns());
    // Declared outside the switch so that the server outlives it and is still there during the
    // abort. The first two stages need none.
    std::optional<CTestServer> server;
    switch (c.stage) {
    // Nothing is loaded: the running filter without an address is the stage itself.
    case Stage::WaitingForAddress:
        break;
    case Stage::Resolving:
        ASSERT_HR(S_OK, Load(kBlockedHost, 9));
        // The abort must meet a lookup that has really begun; without this wait it could arrive a
        // stage too early. The port does not matter, because the name is never resolved.
        ASSERT_TRUE(WaitUntil([] { return HeldResolver::started == 1; }, 3000));
        break;
    case Stage::Registering:
        server.emplace([](const Bytes&, int) { return std::vector<Bytes>{}; });
        ASSERT_HR(S_OK, Load("127.0.0.1", server->Port()));
        // One request seen by the server means the registration is out, and its silence keeps the
        // receiver waiting for the reply.
        ASSERT_TRUE(server->WaitForRequests(1, 3000));
        break;
    case Stage::Streaming:
        server.emplace(Endless());
        ASSERT_HR(S_OK, Load("127.0.0.1", server->Port()));
        ASSERT_TRUE(WaitUntil([&] { return Statistics().llVideoFrames > 5; }, 5000));
        break;
    }
    // The enum's order is part of the test: its values 0 to 3 are compared both with the reported
    // state and with the progress out of 3.
    const LONG stage = LONG(c.stage);
    EXPECT_EQ(stage, State());
    Progress progress = QueryProgress();
    EXPECT_HR(S_OK, progress.hr);
    EXPECT_EQ(3, progress.total);
    EXPECT_EQ(stage, progress.current);

    HRESULT hr = E_FAIL;
    const DWORD ms = MillisecondsFor(
        [&] { hr = FilterAs<IAMOpenProgress>(IID_IAMOpenProgress)->AbortOperation(); });
    EXPECT_HR(S_OK, hr);
    EXPECT_LT(ms, 100u) << "the abort waits for nothing";
    RecordProperty("abort_ms", int(ms));
    DWORD endedMs = 0;
    // Measured from the return of the abort. In the resolving stage the lookup is still held at
    // this point, as the event is set only in TearDown, so the receiver has to end without waiting
    // for it.
    endedMs = MillisecondsFor([&] { EXPECT_TRUE(ReceiverEnded(3000)); });
    EXPECT_LT(endedMs, 500u) << "the receiver's wait ended at once";
    RecordProperty("receiver_ended_ms", int(endedMs));
    EXPECT_EQ(NET_RECEIVER_ENDED, State());
    progress = QueryProgress();
    EXPECT_HR(c.afterAbort, progress.hr);
    // The state has moved on to ended, but the progress keeps the stage that was reached. Only the
    // result code tells a broken-off open from a finished one.
    EXPECT_EQ(stage, progress.current);

    // Both streams end downstream; nobody hears of an error.
    const LONG_PTR video = LONG_PTR(m_videoRenderer.Get()), audio = LONG_PTR(m_audioRenderer.Get());
    // Reading stops once both renderers have reported the end of their streams, so a good run does
    // not use up the three seconds.
    const auto events = Events(3000, [&](const std::vector<GraphEvent>& got) {
        int ended = 0;
        for (const GraphEvent& e : got)
            ended += e.code == EC_COMPLETE && (e.param2 == video || e.param2 == audio);
        return ended == 2;
    });
    // Counts again over everything that was read, this time with no regard to the sender: an extra
    // EC_COMPLETE from elsewhere, or an error queued before the second end, makes the test fail.
    int ended = 0, errors = 0;
    for (const GraphEvent& e : events) {
        ended += e.code == EC_COMPLETE;
        errors += e.code == EC_ERRORABORT;
    }
    EXPECT_EQ(2, ended);
    EXPECT_EQ(0, errors);
    EXPECT_TRUE(m_pNetSource->VideoStream()->StreamEnded());
    EXPECT_TRUE(m_pNetSource->AudioStream()->StreamEnded());
    EXPECT_TRUE(m_sink.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, AbortTest,
    ::testing::Values(AbortCase{"WaitingForTheAddress", Stage::WaitingForAddress, E_ABORT},
                      AbortCase{"ResolvingTheName", Stage::Resolving, E_ABORT},
                      AbortCase{"WaitingForTheRegisterReply", Stage::Registering, E_ABORT},
                      // The open was done: an abort ends the stream, the open stays done.
                      AbortCase{"Streaming", Stage::Streaming, S_OK}),
    [](const auto& test) { return std::string(test.param.what); });

// An abort is final: the connect goes no further than where the abort found
// it, and a receiver that had not begun to register by then sends nothing.
// Each case lets the receiver's next step come as close after the abort as
// it can; where it nonetheless came first, the abort found it one stage on.
enum class Order {
    AbortThenLoad,
    LoadThenAbort,       // at once, while the receiver most likely sleeps
    LookupEndsThenAbort, // a name's lookup finds the server, the abort at once
    AbortThenReply,      // the server's acceptance right after the abort
};

struct FinalAbortCase {
    const char* what;
    Order order;
};

void PrintTo(const FinalAbortCase& c, std::ostream* os) {
    *os << c.what;
}

class FinalAbortTest : public StatusTest, public ::testing::WithParamInterface<FinalAbortCase> {};

TEST_P(FinalAbortTest, TheConnectGoesNoFurtherAndNothingMoreIsSent) {
    const FinalAbortCase& c = GetParam();
    // Accepts, and streams, only when the test says.
    CTestServer server(
        [](const Bytes&, int n) { return n == 0 ? std::vector<Bytes>{} : Endless()(Bytes{}, n); });
    ASSERT_TRUE(server.Listening());
    auto progress = FilterAs<IAMOpenProgress>(IID_IAMOpenProgress);
    ASSERT_TRUE(progress);
    switch (c.order) {
    case Order::AbortThenLoad:
        break;
    case Order::LoadThenAbort:
        ASSERT_HR(S_OK, Load("127.0.0.1", server.Port()));
        break;
    case Order::LookupEndsThenAbort:
        ASSERT_HR(S_OK, Load(kBlockedHost, server.Port()));
        ASSERT_TRUE(WaitUntil([] { return HeldResolver::started == 1; }, 3000));
        SetEvent(HeldResolver::hRelease); // found: 127.0.0.1
        break;
    case Order::AbortThenReply:
        ASSERT_HR(S_OK, Load("127.0.0.1", server.Port()));
        ASSERT_TRUE(server.WaitForRequests(1, 3000));
        break;
    }
    ASSERT_HR(S_OK, progress->AbortOperation());
    const LONGLONG reachedAtAbort = QueryProgress().current;
    if (c.order == Order::AbortThenLoad) {
        ASSERT_HR(S_OK, Load("127.0.0.1", server.Port()));
    }
    if (c.order == Order::AbortThenReply)
        server.SendToClient(RegisterReplyBytes(0, 320, 240, 25));
    ASSERT_TRUE(ReceiverEnded(3000));

    const Progress after = QueryProgress();
    EXPECT_HR(E_ABORT, after.hr);
    EXPECT_EQ(reachedAtAbort, after.current) << "the connect went on after the abort";
    // Before it registered nothing went out; after, the registration at most.
    EXPECT_LE(server.Requests().size(), reachedAtAbort < NET_RECEIVER_REGISTERING ? 0u : 1u);
    EXPECT_TRUE(m_sink.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalAbortTest,
    ::testing::Values(FinalAbortCase{"BeforeLoad", Order::AbortThenLoad},
                      FinalAbortCase{"RightAfterLoad", Order::LoadThenAbort},
                      FinalAbortCase{"AsTheLookupEnds", Order::LookupEndsThenAbort},
                      FinalAbortCase{"AsTheServerAccepts", Order::AbortThenReply}),
    [](const auto& test) { return std::string(test.param.what); });

// A run that fails before streaming: what the graph hears, what QueryProgress
// and the state say, and the message, unless the user's setting turns it off.
struct FailureCase {
    const char* what;
    CTestServer::Script script; // null: the name does not resolve
    LONG state;
    HRESULT hr;
    // The progress, out of 3, at which the run failed: 1 while resolving the name, 2 while waiting
    // for the reply to the registration.
    LONGLONG reached;
    std::wstring message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.what << ", " << testing_support::HResultText(c.hr);
}

// None and On must behave alike, which shows that messages are on by default; only a stored 0
// turns them off.
enum class Setting { None, Off, On };

void PrintTo(Setting setting, std::ostream* os) {
    *os << (setting == Setting::None ? "no setting" : setting == Setting::Off ? "0" : "1");
}

using FailureParam = std::tuple<FailureCase, Setting>;

class FailureTest : public StatusTest, public ::testing::WithParamInterface<FailureParam> {};

TEST_P(FailureTest, TheGraphHearsWhyAndTheMessageShowsUnlessTurnedOff) {
    const auto& [c, setting] = GetParam();
    // The words in both languages are net_thread_test's: here the Chinese ones.
    CUserText language("Language", "zh");
    CUserSetting show("ShowMessages", setting == Setting::None  ? std::nullopt
                                      : setting == Setting::Off ? std::optional<DWORD>(0)
                                                                : std::optional<DWORD>(1));
    std::optional<CTestServer> server;
    if (c.script) {
        server.emplace(c.script);
        ASSERT_HR(S_OK, Load("127.0.0.1", server->Port()));
    } else {
        ASSERT_HR(S_OK, Load("nowhere.invalid", 9001));
    }
    EXPECT_HR(c.hr, ErrorAbort(6000));
    ASSERT_TRUE(ReceiverEnded(3000));
    EXPECT_EQ(c.state, State());
    const Progress progress = QueryProgress();
    EXPECT_HR(c.hr, progress.hr);
    EXPECT_EQ(3, progress.total);
    EXPECT_EQ(c.reached, progress.current);
    const std::vector<std::wstring> shown = setting == Setting::Off
                                                ? std::vector<std::wstring>{}
                                                : std::vector<std::wstring>{c.message};
    EXPECT_EQ(shown, m_sink.Messages());
    // Before streaming the pins keep waiting, as they always did.
    EXPECT_FALSE(m_pNetSource->VideoStream()->StreamEnded());
}

// Joins case and setting, for example "RefusedMessagesOff", so that each combination has a name of
// its own, as GoogleTest requires.
std::string FailureName(const testing::TestParamInfo<FailureParam>& info) {
    const Setting setting = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).what) + (setting == Setting::None  ? "NoSetting"
                                                        : setting == Setting::Off ? "MessagesOff"
                                                                                  : "MessagesOn");
}

// Four failures times three settings give twelve tests. The first two end in the same state and
// HRESULT, and only the message tells a server that refuses from an empty reply.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Combine(
        ::testing::Values(
            FailureCase{"Refused", Reply(RegisterReplyBytes(2, 320, 240, 25)), NET_RECEIVER_REFUSED,
                        E_SERVER_REFUSED, 2, L"连接数太多，拒绝连接"},
            FailureCase{"NoServerOfOurs", Reply(Bytes{}), NET_RECEIVER_REFUSED, E_SERVER_REFUSED, 2,
                        L"服务器不存在"},
            FailureCase{"Silent", [](const Bytes&, int) { return std::vector<Bytes>{}; },
                        NET_RECEIVER_NO_ANSWER, E_SERVER_SILENT, 2, L"连接超时"},
            FailureCase{"HostNotFound", nullptr, NET_RECEIVER_HOST_NOT_FOUND, E_HOST_NOT_FOUND, 1,
                        L"无法解析主机名：nowhere.invalid"}),
        ::testing::Values(Setting::None, Setting::Off, Setting::On)),
    FailureName);

// With the platform's own box: the user sees it first, and the graph hears
// once it is closed.
TEST_F(StatusTest, WithTheBoxOnTheGraphHearsOnceTheUserHasClosedIt) {
    // Takes away the recording sink that the other tests rely on, so the message goes to a real
    // box.
    diag::SetUserOutputSink(nullptr);
    CTestServer server(Reply(RegisterReplyBytes(2, 320, 240, 25)));
    ASSERT_HR(S_OK, Load("127.0.0.1", server.Port()));
    HWND hBox = nullptr;
    // The condition also stores the handle it finds. #32770 is the system's window class for
    // dialogs, message boxes among them.
    ASSERT_TRUE(WaitUntil(
        [&] { return (hBox = FindWindowW(L"#32770", L"luX5NetSource")) != nullptr; }, 5000));
    EXPECT_EQ(NET_RECEIVER_REFUSED, State());
    // S_OK here means that 300 ms went by without the event, while the box is still open.
    EXPECT_HR(S_OK, ErrorAbort(300)) << "the graph heard before the box was closed";
    // Posted, not sent, so the test does not wait inside the box's thread. It has the effect of
    // pressing OK.
    PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    EXPECT_HR(E_SERVER_REFUSED, ErrorAbort(3000));
    EXPECT_TRUE(ReceiverEnded(3000));
}

// What a filter without a receiver of its own says, and null pointers.
TEST_F(StatusTest, AFilterWithoutAReceiverReportsItEndedAndNullPointersAreRefused) {
    HRESULT hr = S_OK;
    // The fixture's filter already holds the process's receiver, so this second one is made whole
    // but gets none.
    CUnknown* pUnknown = CNetSource::CreateInstance(nullptr, &hr);
    ASSERT_HR(S_OK, hr);
    ComPtr<INetSourceStatistics> statistics;
    // The new object starts with no references; this query takes the first one. The ComPtr
    // therefore keeps the filter alive, and pUnknown may be used only as long as it does.
    ASSERT_HR(S_OK, pUnknown->NonDelegatingQueryInterface(IID_INetSourceStatistics,
                                                          statistics.OutVoid()));
    ASSERT_FALSE(static_cast<CNetSource*>(pUnknown)->HasReceiver());
    NetSourceStatistics s;
    // Fills the structure with a pattern so that the zeros and the empty host checked below must
    // have been written by the call.
    std::memset(&s, 0xA5, sizeof s);
    EXPECT_HR(S_FALSE, statistics->GetStatistics(&s));
    EXPECT_EQ(NET_RECEIVER_ENDED, s.lState);
    EXPECT_EQ(0, s.llDatagrams);
    EXPECT_STREQ("", s.szHost);
    auto progress = statistics.As<IAMOpenProgress>(IID_IAMOpenProgress);
    LONGLONG total = -1, current = -1;
    // Even though the call fails, both numbers are written: the total is the same as ever, and
    // nothing has been reached.
    EXPECT_HR(E_UNEXPECTED, progress->QueryProgress(&total, &current));
    EXPECT_EQ(3, total);
    EXPECT_EQ(0, current);

    EXPECT_HR(E_POINTER, statistics->GetStatistics(nullptr));
    EXPECT_HR(E_POINTER, progress->QueryProgress(nullptr, &current));
    EXPECT_HR(E_POINTER, progress->QueryProgress(&total, nullptr));
    auto status = statistics.As<IAMNetworkStatus>(IID_IAMNetworkStatus);
    // These six share the LONG* signature and fit in one list; get_IsBroadcast takes a
    // VARIANT_BOOL* and is checked on its own.
    for (auto get :
         {&IAMNetworkStatus::get_ReceivedPackets, &IAMNetworkStatus::get_RecoveredPackets,
          &IAMNetworkStatus::get_LostPackets, &IAMNetworkStatus::get_ReceptionQuality,
          &IAMNetworkStatus::get_BufferingCount, &IAMNetworkStatus::get_BufferingProgress})
        EXPECT_HR(E_POINTER, (status.Get()->*get)(nullptr));
    EXPECT_HR(E_POINTER, status->get_IsBroadcast(nullptr));
    EXPECT_HR(E_POINTER, status->GetTypeInfoCount(nullptr));
    // Before anything arrived: nothing received, no quality, nothing yet to play.
    EXPECT_EQ(0, Property(status.Get(), &IAMNetworkStatus::get_ReceivedPackets));
    // With no places in the window there is nothing to take a share of, and the answer is 0, not
    // an error.
    EXPECT_EQ(0, Property(status.Get(), &IAMNetworkStatus::get_ReceptionQuality));
    EXPECT_EQ(0, Property(status.Get(), &IAMNetworkStatus::get_BufferingProgress));
}

} // namespace
