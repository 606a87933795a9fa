// The framework's filter and pin bases in graphs of the platform's filter
// graph manager, with its Sample Grabber and Null Renderer downstream.

#include "tests/support/graph/graph_fixture.h"

#include <uuids.h>

#include "tests/framework/graph/bare_sink.h"
#include "tests/support/graph/test_ids.h"
#include "tests/support/com_checks.h"

namespace {

void ExpectTestType(const AM_MEDIA_TYPE& type) {
    EXPECT_GUID(MEDIATYPE_Video, type.majortype);
    EXPECT_GUID(MEDIASUBTYPE_TestStream, type.subtype);
    EXPECT_GUID(FORMAT_None, type.formattype);
    EXPECT_EQ(0u, type.cbFormat);
}

void ExpectAllocatorAsDecided(IPin* pInput) {
    auto memInput = ComPtr<IPin>(ComPtr<IPin>::Attach(pInput)).As<IMemInputPin>(IID_IMemInputPin);
    pInput->AddRef(); // the Attach above borrowed it
    ASSERT_TRUE(memInput);
    ComPtr<IMemAllocator> allocator;
    ASSERT_HR(S_OK, memInput->GetAllocator(allocator.Out()));
    ALLOCATOR_PROPERTIES props{};
    ASSERT_HR(S_OK, allocator->GetProperties(&props));
    EXPECT_EQ(kTestBufferCount, props.cBuffers);
    EXPECT_GE(props.cbBuffer, kTestBufferSize);
}

TEST_F(GraphTest, GraphBuilderConnectsToTheNullRendererWithTheAgreedTypeAndBuffers) {
    AddSource();
    auto renderer = AddPlatformFilter(CLSID_NullRendererFilter, L"Null renderer");
    auto input = FirstPin(renderer.Get(), PINDIR_INPUT);
    ASSERT_TRUE(input);
    ASSERT_HR(S_OK, m_graph->Connect(SourcePin().Get(), input.Get()));

    AM_MEDIA_TYPE type{};
    ASSERT_HR(S_OK, SourcePin()->ConnectionMediaType(&type));
    ExpectTestType(type);
    FreeMediaType(type);
    ComPtr<IPin> connected;
    ASSERT_HR(S_OK, SourcePin()->ConnectedTo(connected.Out()));
    EXPECT_EQ(input.Get(), connected.Get());
    ExpectAllocatorAsDecided(input.Get());
}

TEST_F(GraphTest, ConnectDirectTakesTheGivenTypeAndRefusesOthers) {
    AddSource();
    auto grabber = AddPlatformFilter(CLSID_SampleGrabberFilter, L"Grabber");
    auto input = FirstPin(grabber.Get(), PINDIR_INPUT);
    CMediaType wrong;
    wrong.SetType(&MEDIATYPE_Audio);
    wrong.SetSubtype(&MEDIASUBTYPE_PCM);
    wrong.SetFormatType(&FORMAT_None);
    EXPECT_HR(VFW_E_TYPE_NOT_ACCEPTED,
              m_graph->ConnectDirect(SourcePin().Get(), input.Get(), &wrong));
    EXPECT_HR(VFW_E_NOT_CONNECTED, SourcePin()->ConnectedTo(ComPtr<IPin>().Out()));

    CMediaType right;
    ASSERT_HR(S_OK, m_pSource->Stream()->GetMediaType(0, &right));
    ASSERT_HR(S_OK, m_graph->ConnectDirect(SourcePin().Get(), input.Get(), &right));
    EXPECT_HR(VFW_E_ALREADY_CONNECTED, SourcePin()->Connect(input.Get(), nullptr));
    AM_MEDIA_TYPE type{};
    ASSERT_HR(S_OK, input->ConnectionMediaType(&type));
    ExpectTestType(type);
    FreeMediaType(type);
}

// Whatever a pin's CheckMediaType says, a refused type is documented as
// VFW_E_TYPE_NOT_ACCEPTED: on Connect of the pin that refuses, and on
// ReceiveConnection of a pin that refuses.
TEST_F(GraphTest, ARefusedTypeIsTypeNotAcceptedWhateverTheReasonGiven) {
    AddSource();
    ComPtr<IBaseFilter> sinkFilter = ComPtr<IBaseFilter>::Attach(CBareSink::Create());
    ASSERT_TRUE(sinkFilter);
    auto* pSink = static_cast<CBareSink*>(sinkFilter.Get());
    ASSERT_HR(S_OK, m_graph->AddFilter(sinkFilter.Get(), L"Bare sink"));
    CMediaType audio;
    audio.SetType(&MEDIATYPE_Audio);
    audio.SetSubtype(&MEDIASUBTYPE_PCM);
    audio.SetFormatType(&FORMAT_None);
    // The source refuses audio with E_INVALIDARG.
    EXPECT_HR(VFW_E_TYPE_NOT_ACCEPTED, SourcePin()->Connect(&pSink->Pin(), &audio));

    CMediaType ours;
    ASSERT_HR(S_OK, m_pSource->Stream()->GetMediaType(0, &ours));
    pSink->Pin().RefuseTypesWith(E_FAIL);
    EXPECT_HR(VFW_E_TYPE_NOT_ACCEPTED, pSink->Pin().ReceiveConnection(SourcePin().Get(), &ours));
    EXPECT_HR(VFW_E_TYPE_NOT_ACCEPTED, SourcePin()->Connect(&pSink->Pin(), &ours));
    EXPECT_HR(VFW_E_NOT_CONNECTED, SourcePin()->ConnectedTo(ComPtr<IPin>().Out()));
    EXPECT_HR(VFW_E_NOT_CONNECTED, pSink->Pin().ConnectedTo(ComPtr<IPin>().Out()));
    EXPECT_HR(S_FALSE, pSink->Pin().QueryAccept(&ours));

    pSink->Pin().RefuseTypesWith(S_OK);
    EXPECT_HR(S_OK, SourcePin()->Connect(&pSink->Pin(), &ours));
}

TEST_F(GraphTest, DisconnectsAndReconnects) {
    AddSource();
    auto renderer = AddPlatformFilter(CLSID_NullRendererFilter, L"Null renderer");
    auto input = FirstPin(renderer.Get(), PINDIR_INPUT);
    ASSERT_HR(S_OK, m_graph->Connect(SourcePin().Get(), input.Get()));
    ASSERT_HR(S_OK, m_graph->Disconnect(SourcePin().Get()));
    ASSERT_HR(S_OK, m_graph->Disconnect(input.Get()));
    EXPECT_HR(S_FALSE, SourcePin()->Disconnect());
    AM_MEDIA_TYPE type{};
    EXPECT_HR(VFW_E_NOT_CONNECTED, SourcePin()->ConnectionMediaType(&type));
    ASSERT_HR(S_OK, m_graph->Connect(SourcePin().Get(), input.Get()));
    ExpectAllocatorAsDecided(input.Get());
}

TEST_F(GraphTest, PinEnumerationAndInformation) {
    AddSource();
    ComPtr<IEnumPins> pins;
    ASSERT_HR(S_OK, m_sourceFilter->EnumPins(pins.Out()));
    IPin* got[2] = {};
    ULONG fetched = 0;
    // More than one asked for and nowhere to say how many came.
    EXPECT_HR(E_INVALIDARG, pins->Next(2, got, nullptr));
    EXPECT_HR(S_FALSE, pins->Next(2, got, &fetched));
    ASSERT_EQ(1u, fetched);
    ComPtr<IPin> first = ComPtr<IPin>::Attach(got[0]);
    // A Skip past the end leaves the position where it was.
    EXPECT_HR(S_OK, pins->Reset());
    EXPECT_HR(S_FALSE, pins->Skip(2));
    ComPtr<IPin> again;
    EXPECT_HR(S_OK, pins->Next(1, again.Out(), nullptr));
    EXPECT_EQ(first.Get(), again.Get());
    EXPECT_HR(S_OK, pins->Reset());
    EXPECT_HR(S_OK, pins->Skip(1));
    EXPECT_HR(S_FALSE, pins->Skip(1));
    EXPECT_HR(S_OK, pins->Skip(0));

    PIN_INFO info{};
    ASSERT_HR(S_OK, first->QueryPinInfo(&info));
    EXPECT_STREQ(L"Out", info.achName);
    EXPECT_EQ(PINDIR_OUTPUT, info.dir);
    EXPECT_EQ(m_sourceFilter.Get(), info.pFilter);
    info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_HR(S_OK, first->QueryId(&id));
    EXPECT_STREQ(L"Out", id);
    CoTaskMemFree(id);
    EXPECT_HR(VFW_E_NOT_FOUND, m_sourceFilter->FindPin(L"out", ComPtr<IPin>().Out()));

    ComPtr<IEnumMediaTypes> types;
    ASSERT_HR(S_OK, first->EnumMediaTypes(types.Out()));
    AM_MEDIA_TYPE* pTypes[2] = {};
    EXPECT_HR(E_INVALIDARG, types->Next(2, pTypes, nullptr));
    // Unlike the pins', a Skip past the end of the media types moves to the end.
    AM_MEDIA_TYPE* pType = nullptr;
    for (ULONG skip : {2ul, ULONG(-1)}) {
        EXPECT_HR(S_OK, types->Reset());
        EXPECT_HR(S_FALSE, types->Skip(skip));
        EXPECT_HR(S_FALSE, types->Next(1, &pType, nullptr));
        EXPECT_HR(S_FALSE, types->Skip(1));
    }
    EXPECT_HR(S_OK, types->Reset());
    ASSERT_HR(S_OK, types->Next(1, &pType, nullptr));
    ExpectTestType(*pType);
    DeleteMediaType(pType);
    EXPECT_HR(S_FALSE, types->Next(1, &pType, nullptr));
    EXPECT_HR(S_OK, types->Reset());
    EXPECT_HR(S_OK, types->Skip(1));
    EXPECT_HR(S_FALSE, types->Skip(1));
    EXPECT_HR(S_OK, types->Skip(0));

    FILTER_INFO filterInfo{};
    ASSERT_HR(S_OK, m_sourceFilter->QueryFilterInfo(&filterInfo));
    EXPECT_STREQ(L"Test source", filterInfo.achName);
    ASSERT_TRUE(filterInfo.pGraph);
    filterInfo.pGraph->Release();
    CLSID clsid{};
    ASSERT_HR(S_OK, m_sourceFilter->GetClassID(&clsid));
    EXPECT_GUID(CLSID_TestSource, clsid);
    // A filter without setup data has nothing to register by itself.
    auto setup = m_sourceFilter.As<IAMovieSetup>(IID_IAMovieSetup);
    ASSERT_TRUE(setup);
    EXPECT_HR(S_FALSE, setup->Register());
    EXPECT_HR(S_FALSE, setup->Unregister());
}

TEST_F(GraphTest, ADownstreamPinWithoutAllocatorGetsOursAndItsSamples) {
    AddSource();
    TestStreamScript script;
    script.samples = 10;
    m_pSource->Stream()->SetScript(script);
    ComPtr<IBaseFilter> sinkFilter = ComPtr<IBaseFilter>::Attach(CBareSink::Create());
    ASSERT_TRUE(sinkFilter);
    auto* pSink = static_cast<CBareSink*>(sinkFilter.Get());
    ASSERT_HR(S_OK, m_graph->AddFilter(sinkFilter.Get(), L"Bare sink"));
    ASSERT_HR(S_OK, m_graph->ConnectDirect(SourcePin().Get(), &pSink->Pin(), nullptr));

    ASSERT_TRUE(pSink->Pin().Allocator());
    ALLOCATOR_PROPERTIES props{};
    ASSERT_HR(S_OK, pSink->Pin().Allocator()->GetProperties(&props));
    EXPECT_EQ(kTestBufferCount, props.cBuffers);
    EXPECT_EQ(kTestBufferSize, props.cbBuffer);

    RunWithoutClock();
    for (int i = 0; i < 500 && pSink->Pin().EndsOfStream() == 0; ++i)
        Sleep(10);
    EXPECT_EQ(10, pSink->Pin().Received());
    EXPECT_EQ(1, pSink->Pin().EndsOfStream());
    auto control = m_graph.As<IMediaControl>(IID_IMediaControl);
    EXPECT_HR(S_OK, control->Stop());
}

// Connects source → Sample Grabber → Null Renderer and records what passes.
class DeliveryTest : public GraphTest {
  protected:
    void Build(const TestStreamScript& script) {
        AddSource();
        m_pSource->Stream()->SetScript(script);
        auto grabberFilter = AddPlatformFilter(CLSID_SampleGrabberFilter, L"Grabber");
        auto renderer = AddPlatformFilter(CLSID_NullRendererFilter, L"Null renderer");
        ASSERT_HR(S_OK, m_graph->Connect(SourcePin().Get(),
                                         FirstPin(grabberFilter.Get(), PINDIR_INPUT).Get()));
        ASSERT_HR(S_OK, m_graph->Connect(FirstPin(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                         FirstPin(renderer.Get(), PINDIR_INPUT).Get()));
        auto grabber = grabberFilter.As<ISampleGrabber>(IID_SampleGrabber);
        ASSERT_TRUE(grabber);
        ASSERT_HR(S_OK, grabber->SetCallback(&m_recorder, 0));
    }

    CSampleRecorder m_recorder;
};

TEST_F(DeliveryTest, SamplesArriveWithTheirTimesAndSyncPointsThenTheStreamCompletes) {
    TestStreamScript script;
    script.samples = 40;
    Build(script);
    RunWithoutClock();
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, nullptr, 10000));

    const auto samples = m_recorder.Samples();
    ASSERT_EQ(40u, samples.size());
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_HR(S_OK, samples[i].timeResult);
        EXPECT_EQ(i * kTestSampleDuration, samples[i].start);
        EXPECT_EQ((i + 1) * kTestSampleDuration, samples[i].stop);
        EXPECT_EQ(i % 5 == 0, samples[i].syncPoint);
        ASSERT_EQ(std::size_t(i % 100 + 1), samples[i].data.size());
        for (std::size_t j = 0; j < samples[i].data.size(); ++j)
            ASSERT_EQ(TestByte(i, int(j)), samples[i].data[j]);
    }
}

TEST_F(DeliveryTest, AnErrorFromFillBufferReachesTheGraphAsErrorAbort) {
    TestStreamScript script;
    script.samples = 3;
    script.hrAtEnd = E_UNEXPECTED;
    Build(script);
    RunWithoutClock();
    LONG_PTR param = 0;
    ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, &param, 10000));
    EXPECT_HR(E_UNEXPECTED, HRESULT(param));
    EXPECT_EQ(3u, m_recorder.Samples().size());
}

TEST_F(DeliveryTest, HundredPauseRunStopCyclesStartAndEndOneThreadEach) {
    Build(TestStreamScript{}); // samples without end
    auto filter = m_graph.As<IMediaFilter>(IID_IMediaFilter);
    ASSERT_HR(S_OK, filter->SetSyncSource(nullptr));
    auto control = m_graph.As<IMediaControl>(IID_IMediaControl);
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_HR_EITHER(S_OK, S_FALSE, control->Pause());
        ASSERT_HR_EITHER(S_OK, S_FALSE, control->Run());
        ASSERT_HR(S_OK, control->Stop());
        FILTER_STATE state;
        ASSERT_HR(S_OK, m_sourceFilter->GetState(0, &state));
        ASSERT_EQ(State_Stopped, state);
    }
    EXPECT_EQ(100, m_pSource->Stream()->ThreadsCreated());
    EXPECT_EQ(100, m_pSource->Stream()->ThreadsDestroyed());
    EXPECT_FALSE(m_recorder.Samples().empty());
}

TEST_F(DeliveryTest, StopReturnsWhileFillBufferWaitsForData) {
    TestStreamScript script;
    script.samples = 2;
    script.waitAtEnd = true;
    Build(script);
    RunWithoutClock();
    for (int i = 0; i < 200 && m_recorder.Samples().size() < 2; ++i)
        Sleep(10);
    ASSERT_EQ(2u, m_recorder.Samples().size());
    auto control = m_graph.As<IMediaControl>(IID_IMediaControl);
    EXPECT_HR(S_OK, control->Stop());
    EXPECT_EQ(1, m_pSource->Stream()->ThreadsDestroyed());
}

TEST_F(DeliveryTest, FailingThreadCreationFailsThePause) {
    TestStreamScript script;
    script.hrThreadCreate = E_OUTOFMEMORY;
    Build(script);
    EXPECT_HR(E_OUTOFMEMORY, m_sourceFilter->Pause());
    FILTER_STATE state;
    ASSERT_HR(S_OK, m_sourceFilter->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(1, m_pSource->Stream()->ThreadsDestroyed());
}

TEST_F(GraphTest, SeekingThroughThePinAndThroughTheGraph) {
    AddSource();
    auto renderer = AddPlatformFilter(CLSID_NullRendererFilter, L"Null renderer");
    ASSERT_HR(S_OK,
              m_graph->Connect(SourcePin().Get(), FirstPin(renderer.Get(), PINDIR_INPUT).Get()));
    ComPtr<IMediaSeeking> seeking = SourcePin().As<IMediaSeeking>(IID_IMediaSeeking);
    ASSERT_TRUE(seeking);
    // One identity: the seeking interface leads back to the pin.
    EXPECT_EQ(SourcePin().Get(), seeking.As<IPin>(IID_IPin).Get());
    EXPECT_HR(S_OK, seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_HR(S_FALSE, seeking->IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_HR(E_INVALIDARG, seeking->SetTimeFormat(&TIME_FORMAT_FRAME));

    LONGLONG start = 5000000, stop = 9000000;
    EXPECT_HR(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                          AM_SEEKING_AbsolutePositioning));
    LONGLONG current = 0, end = 0;
    EXPECT_HR(S_OK, seeking->GetPositions(&current, &end));
    EXPECT_EQ(start, current);
    EXPECT_EQ(stop, end);
    EXPECT_EQ(1, m_pSource->Stream()->StartChanges());
    EXPECT_HR(S_OK, seeking->SetRate(2.0));
    double rate = 0;
    EXPECT_HR(S_OK, seeking->GetRate(&rate));
    EXPECT_EQ(2.0, rate);
    EXPECT_EQ(1, m_pSource->Stream()->RateChanges());
    // Zero is no rate: refused, and nothing changes.
    EXPECT_HR(E_INVALIDARG, seeking->SetRate(0.0));
    EXPECT_HR(S_OK, seeking->GetRate(&rate));
    EXPECT_EQ(2.0, rate);
    EXPECT_EQ(1, m_pSource->Stream()->RateChanges());
    // Any other rate is stored for the pin to judge.
    EXPECT_HR(S_OK, seeking->SetRate(-1.0));
    EXPECT_HR(S_OK, seeking->GetRate(&rate));
    EXPECT_EQ(-1.0, rate);

    // Positions: relative to the stored ones; an incremental stop counts from
    // the start; an incremental start is refused and changes nothing.
    struct Case {
        DWORD currentFlags, stopFlags;
        HRESULT expected;
        LONGLONG current, stop; // after the call
    };
    const Case cases[] = {
        {AM_SEEKING_RelativePositioning, AM_SEEKING_NoPositioning, S_OK, start + 100, stop},
        {AM_SEEKING_NoPositioning, AM_SEEKING_RelativePositioning, S_OK, start + 100, stop + 200},
        {AM_SEEKING_AbsolutePositioning, AM_SEEKING_IncrementalPositioning, S_OK, 100, 300},
        {AM_SEEKING_IncrementalPositioning, AM_SEEKING_AbsolutePositioning, E_INVALIDARG, 100, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.currentFlags << "/" << c.stopFlags);
        LONGLONG newCurrent = 100, newStop = 200;
        EXPECT_EQ(c.expected,
                  seeking->SetPositions(&newCurrent, c.currentFlags, &newStop, c.stopFlags));
        EXPECT_HR(S_OK, seeking->GetPositions(&current, &end));
        EXPECT_EQ(c.current, current);
        EXPECT_EQ(c.stop, end);
    }
    EXPECT_EQ(3, m_pSource->Stream()->StartChanges());
    start = 5000000;
    ASSERT_HR(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                          AM_SEEKING_AbsolutePositioning));

    // The graph's seeking reaches the pin through the renderer downstream of it.
    auto graphSeeking = m_graph.As<IMediaSeeking>(IID_IMediaSeeking);
    ASSERT_TRUE(graphSeeking);
    LONGLONG duration = 0;
    EXPECT_HR(S_OK, graphSeeking->GetDuration(&duration));
    EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, duration);
    LONGLONG graphStart = 1200000;
    EXPECT_HR(S_OK, graphSeeking->SetPositions(&graphStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning));
    EXPECT_EQ(5, m_pSource->Stream()->StartChanges());
    EXPECT_HR(S_OK, seeking->GetCurrentPosition(&current));
    EXPECT_EQ(graphStart, current);
}

// An outer object that aggregates the test source.
class COuter : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner->NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }

    LONG m_cRef = 1;
    INonDelegatingUnknown* m_pInner = nullptr;
};

TEST(Aggregation, TheTestSourceDelegatesItsIdentityToTheOuterUnknown) {
    ASSERT_EQ(0, CUnknown::ObjectsActive());
    COuter outer;
    HRESULT hr = S_OK;
    CUnknown* pInner = CTestSource::CreateInstance(&outer, &hr);
    ASSERT_HR(S_OK, hr);
    outer.m_pInner = pInner;
    pInner->NonDelegatingAddRef();

    IBaseFilter* pFilter = nullptr;
    ASSERT_HR(S_OK, outer.QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)));
    EXPECT_EQ(2, outer.m_cRef); // the reference went to the outer object
    IUnknown* pIdentity = nullptr;
    ASSERT_HR(S_OK, pFilter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), pIdentity);
    pIdentity->Release();
    IPin* pPin = nullptr;
    ASSERT_HR(S_OK, pFilter->FindPin(L"Out", &pPin));
    EXPECT_EQ(3, outer.m_cRef); // pins count on their filter's owner
    pPin->Release();
    pFilter->Release();
    EXPECT_EQ(1, outer.m_cRef);

    EXPECT_EQ(0u, pInner->NonDelegatingRelease());
    EXPECT_EQ(0, CUnknown::ObjectsActive());
}

} // namespace
