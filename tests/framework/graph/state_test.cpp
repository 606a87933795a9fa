// The filter base's state changes with two pins and two callers, and the
// apartment of the streaming threads: the test source with two pins, each
// connected to a bare sink of the tests' own, outside any graph.

#include <gtest/gtest.h>

#include <thread>

#include "framework/com_ptr.h"
#include "tests/framework/graph/bare_sink.h"
#include "tests/support/graph/test_source.h"
#include "tests/support/com_checks.h"
#include "tests/support/start_line.h"

namespace {

// Pins that wait for data until the filter stops.
TestStreamScript WaitingScript() {
    TestStreamScript script;
    script.samples = 0;
    script.waitAtEnd = true;
    return script;
}

class TwoPinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, CUnknown::ObjectsActive());
        // A player's thread: a single-threaded apartment, so that the only
        // multithreaded apartment a pin's thread can be in is its own.
        ASSERT_HR(S_OK, CoInitialize(nullptr));
        HRESULT hr = S_OK;
        m_pSource = CTestSource::CreateWithTwoPins(&hr);
        ASSERT_HR(S_OK, hr);
        ASSERT_TRUE(m_pSource);
        ASSERT_HR(S_OK,
                  m_pSource->NonDelegatingQueryInterface(IID_IBaseFilter, m_source.OutVoid()));
        for (int n = 0; n < 2; ++n) {
            m_sinks[n] = ComPtr<IBaseFilter>::Attach(CBareSink::Create());
            ASSERT_TRUE(m_sinks[n]);
            ASSERT_HR(S_OK, m_pSource->Stream(n)->Connect(&Sink(n).Pin(), nullptr));
        }
    }
    void TearDown() override {
        if (m_source) {
            EXPECT_HR(S_OK, m_source->Stop());
            // Connected pins hold each other's filters, as a graph's do until
            // it takes them apart.
            for (int n = 0; n < 2; ++n) {
                if (m_sinks[n]) {
                    m_pSource->Stream(n)->Disconnect();
                    Sink(n).Pin().Disconnect();
                }
            }
        }
        m_source.Reset();
        for (auto& sink : m_sinks)
            sink.Reset();
        // Every object is gone, the pins' threads with them.
        EXPECT_EQ(0, CUnknown::ObjectsActive());
        CoUninitialize();
    }

    CBareSink& Sink(int n) { return *static_cast<CBareSink*>(m_sinks[n].Get()); }
    FILTER_STATE State() {
        FILTER_STATE state = State_Running;
        EXPECT_HR(S_OK, m_source->GetState(0, &state));
        return state;
    }
    // Threads of the pin that have started and not yet ended.
    int Running(int n) {
        return m_pSource->Stream(n)->ThreadsCreated() - m_pSource->Stream(n)->ThreadsDestroyed();
    }

    CTestSource* m_pSource = nullptr;
    ComPtr<IBaseFilter> m_source;
    ComPtr<IBaseFilter> m_sinks[2];
};

TEST_F(TwoPinTest, APauseThatFailsAtTheSecondPinEndsTheFirstPinsThreadAndStaysStopped) {
    m_pSource->Stream(0)->SetScript(WaitingScript());
    TestStreamScript failing = WaitingScript();
    failing.hrActive = E_OUTOFMEMORY;
    m_pSource->Stream(1)->SetScript(failing);

    EXPECT_HR(E_OUTOFMEMORY, m_source->Pause());
    EXPECT_EQ(State_Stopped, State());
    EXPECT_EQ(1, m_pSource->Stream(0)->ThreadsCreated());
    EXPECT_EQ(1, m_pSource->Stream(0)->ThreadsDestroyed());
    EXPECT_EQ(0, m_pSource->Stream(1)->ThreadsCreated());

    // Once the pin can, the next Pause starts both.
    m_pSource->Stream(1)->SetScript(WaitingScript());
    ASSERT_HR(S_OK, m_source->Pause());
    EXPECT_EQ(State_Paused, State());
    EXPECT_EQ(1, Running(0));
    EXPECT_EQ(1, Running(1));
    ASSERT_HR(S_OK, m_source->Stop());
    EXPECT_EQ(0, Running(0));
    EXPECT_EQ(0, Running(1));
}

TEST_F(TwoPinTest, AStopAndAPauseFromTwoThreadsEndInOneConsistentState) {
    for (int n = 0; n < 2; ++n)
        m_pSource->Stream(n)->SetScript(WaitingScript());
    int endedPaused = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_HR(S_OK, m_source->Pause());
        CStartLine start(2);
        HRESULT hrStop = E_PENDING;
        std::thread stopper([&] {
            if (start.ArriveAndWait())
                hrStop = m_source->Stop();
        });
        const bool started = start.ArriveAndWait();
        const HRESULT hrPause = started ? m_source->Pause() : E_PENDING;
        stopper.join();
        ASSERT_TRUE(started);
        ASSERT_HR(S_OK, hrStop);
        ASSERT_HR(S_OK, hrPause);
        // Whichever came last holds, with the pins' threads to match.
        const int expected = State() == State_Paused ? 1 : 0;
        endedPaused += expected;
        ASSERT_EQ(expected, Running(0));
        ASSERT_EQ(expected, Running(1));
        ASSERT_HR(S_OK, m_source->Stop());
        ASSERT_EQ(0, Running(0));
        ASSERT_EQ(0, Running(1));
    }
    // The order differs from cycle to cycle; both orders are counted.
    RecordProperty("EndedPaused", endedPaused);
}

TEST_F(TwoPinTest, StreamingThreadsDeliverFromTheMultithreadedApartment) {
    TestStreamScript script;
    script.samples = 1;
    for (int n = 0; n < 2; ++n)
        m_pSource->Stream(n)->SetScript(script);
    ASSERT_HR(S_OK, m_source->Run(0));
    for (int i = 0;
         i < 500 && (Sink(0).Pin().EndsOfStream() == 0 || Sink(1).Pin().EndsOfStream() == 0); ++i)
        Sleep(10);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(1, Sink(n).Pin().Received());
        ASSERT_EQ(1, Sink(n).Pin().EndsOfStream());
        EXPECT_HR(RPC_E_CHANGED_MODE, Sink(n).Pin().ApartmentInReceive());
        EXPECT_HR(RPC_E_CHANGED_MODE, Sink(n).Pin().ApartmentAtEndOfStream());
    }
}

} // namespace
