/*
 * Builds and runs two parallel chains, one for the source's Video pin and one for its Audio pin,
 * each ending in a Null Renderer. Build creates the filter graph manager that the other methods
 * work through, so it comes first, then Run. While the graph runs, the caller waits on EventHandle
 * and empties the queue with NextEvent. Stop comes before Release, after a failed Build or Run
 * too, because both can leave filters behind in the graph.
 */
#include <initguid.h>

#include "tools/recorder/recording_graph.h"

#include "tools/recorder/sample_grabber.h"

namespace {

// The first pin of this direction; with bUnconnected one not yet connected.
ComPtr<IPin> FindPin(IBaseFilter* pFilter, PIN_DIRECTION direction, bool bUnconnected) {
    // An empty result means that no pin matched or that the pins could not be enumerated.
    ComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(pins.Out())) || !pins)
        return {};
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        if (FAILED(pin->QueryDirection(&pinDirection)) || pinDirection != direction)
            continue;
        if (bUnconnected) {
            ComPtr<IPin> peer;
            // A free pin answers with a failure code (VFW_E_NOT_CONNECTED), so S_OK alone marks a
            // pin as taken.
            if (pin->ConnectedTo(peer.Out()) == S_OK)
                continue;
        }
        return pin;
    }
    return {};
}

} // namespace

// Both pins are required. When Video fails, Audio is not tried, so *pFailure keeps the first
// reason. What was built up to then stays in m_graph for Stop and Release.
HRESULT CRecordingGraph::Build(IBaseFilter* pSource, ISampleGrabberCB* pVideo,
                               ISampleGrabberCB* pAudio, std::wstring* pFailure) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, m_graph.OutVoid());
    if (FAILED(hr)) {
        *pFailure = L"no filter graph manager";
        return hr;
    }
    hr = m_graph->AddFilter(pSource, L"luX5NetSource");
    if (FAILED(hr)) {
        *pFailure = L"the graph did not take the filter";
        return hr;
    }
    hr = ConnectPin(pSource, L"Video", pVideo, pFailure);
    if (SUCCEEDED(hr))
        hr = ConnectPin(pSource, L"Audio", pAudio, pFailure);
    return hr;
}

// A filter has to be in the graph before ConnectDirect can connect its pins. Judge by the result,
// not by *pFilter, which is already filled when AddFilter is what failed.
HRESULT CRecordingGraph::AddPlatformFilter(REFCLSID clsid, LPCWSTR name,
                                           ComPtr<IBaseFilter>* pFilter) {
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, pFilter->OutVoid());
    if (SUCCEEDED(hr))
        hr = m_graph->AddFilter(pFilter->Get(), name);
    return hr;
}

HRESULT CRecordingGraph::ConnectPin(IBaseFilter* pSource, LPCWSTR pinName,
                                    ISampleGrabberCB* pCallback, std::wstring* pFailure) {
    const std::wstring name = pinName;
    ComPtr<IPin> sourcePin;
    HRESULT hr = pSource->FindPin(pinName, sourcePin.Out());
    if (FAILED(hr) || !sourcePin) {
        *pFailure = L"the filter has no " + name + L" pin";
        // A success code that came without a pin is turned into a failure, or Build would go on as
        // if this stream were connected.
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    ComPtr<IBaseFilter> grabberFilter;
    hr = AddPlatformFilter(CLSID_SampleGrabberFilter, (name + L" grabber").c_str(), &grabberFilter);
    auto grabber = grabberFilter.As<ISampleGrabber>(IID_SampleGrabber);
    // An earlier error keeps its own code; this one is for a filter that was created and added but
    // lacks the interface.
    if (SUCCEEDED(hr) && !grabber)
        hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        *pFailure = L"no Sample Grabber for the " + name + L" pin";
        return hr;
    }
    // Pass-through: no copies kept, each sample handed to the callback as it goes by.
    grabber->SetOneShot(FALSE);
    grabber->SetBufferSamples(FALSE);
    // The 0 selects SampleCB, which gets the IMediaSample itself with its times and sync flag; 1
    // would select BufferCB, which gets just a time and the bytes.
    hr = grabber->SetCallback(pCallback, 0);
    if (FAILED(hr)) {
        *pFailure = L"the " + name + L" grabber did not take its callback";
        return hr;
    }
    // The grabber's input goes first, because its output passes on the media type agreed here.
    hr = m_graph->ConnectDirect(sourcePin.Get(),
                                FindPin(grabberFilter.Get(), PINDIR_INPUT, true).Get(), nullptr);
    if (FAILED(hr)) {
        *pFailure = L"the " + name + L" pin did not connect to its Sample Grabber";
        return hr;
    }
    const ComPtr<IPin> rendererInput = RendererInput(pinName, pFailure, &hr);
    if (!rendererInput)
        return hr;
    hr = m_graph->ConnectDirect(FindPin(grabberFilter.Get(), PINDIR_OUTPUT, false).Get(),
                                rendererInput.Get(), nullptr);
    if (FAILED(hr))
        *pFailure = L"the " + name + L" grabber did not connect to its Null Renderer";
    return hr;
}

// The Null Renderer discards what it receives; it gives the grabber's output somewhere to deliver
// to.
ComPtr<IPin> CRecordingGraph::RendererInput(LPCWSTR pinName, std::wstring* pFailure, HRESULT* pHr) {
    const std::wstring name = pinName;
    ComPtr<IBaseFilter> renderer;
    *pHr = AddPlatformFilter(CLSID_NullRendererFilter, (name + L" renderer").c_str(), &renderer);
    if (FAILED(*pHr)) {
        *pFailure = L"no Null Renderer for the " + name + L" stream";
        return {};
    }
    return FindPin(renderer.Get(), PINDIR_INPUT, false);
}

HRESULT CRecordingGraph::Run() {
    auto mediaFilter = m_graph.As<IMediaFilter>(IID_IMediaFilter);
    // Has to come before the graph runs: a graph that was never told to do without a clock picks
    // one itself.
    HRESULT hr = mediaFilter ? mediaFilter->SetSyncSource(nullptr) : E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    auto control = m_graph.As<IMediaControl>(IID_IMediaControl);
    // Run may return S_FALSE while a filter is still changing state, so test the result with
    // FAILED, not against S_OK.
    return control ? control->Run() : E_NOINTERFACE;
}

void CRecordingGraph::Stop() {
    if (!m_graph)
        return;
    if (auto control = m_graph.As<IMediaControl>(IID_IMediaControl))
        control->Stop();
    // A Run that failed half way leaves the filters it paused as they are,
    // while the graph counts itself stopped; the graph's release would then
    // wait for ever on a filter that is not stopped.
    ComPtr<IEnumFilters> filters;
    if (FAILED(m_graph->EnumFilters(filters.Out())) || !filters)
        return;
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.Out(), nullptr) == S_OK) {
        FILTER_STATE state = State_Stopped;
        // The timeout of 0 does not wait. A filter still in transition returns a code other than
        // S_OK and is stopped as well.
        if (filter->GetState(0, &state) != S_OK || state != State_Stopped)
            filter->Stop();
    }
}

// The handle belongs to the graph manager: the caller must not close it or use it after Release.
// On null the recorder's wait simply runs out its time slice, and the events are still polled.
HANDLE CRecordingGraph::EventHandle() {
    OAEVENT handle = 0;
    auto events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    if (!events || FAILED(events->GetEventHandle(&handle)))
        return nullptr;
    return reinterpret_cast<HANDLE>(handle);
}

bool CRecordingGraph::NextEvent(long* pCode, LONG_PTR* pParam1) {
    auto events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    LONG_PTR param2 = 0;
    // The timeout of 0 makes an empty queue return at once, so a caller can loop until false.
    if (!events || events->GetEvent(pCode, pParam1, &param2, 0) != S_OK)
        return false;
    // The parameters are freed before the caller sees them. *pParam1 is therefore good only as a
    // plain number, such as the HRESULT of EC_ERRORABORT, never as a string or pointer.
    events->FreeEventParams(*pCode, *pParam1, param2);
    return true;
}

void CRecordingGraph::Release() {
    m_graph.Reset();
}
