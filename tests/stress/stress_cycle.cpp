/*
 * Takes one filter through creation, graph building, loading, running and release, in the order
 * the step's kind asks for. RunCycle sets up the message box watch and reads the module's object
 * count at the end; CCycle::Run passes each stage to Do, which names it to the watchdog and skips
 * it once an earlier one has failed. A stage can therefore rely on what the stages before it set
 * up, while Release runs in any case. <initguid.h> comes first so that GUIDs declared with
 * DEFINE_GUID in later headers are also defined here.
 */
#include <initguid.h>

#include "tests/stress/stress_cycle.h"

#include "filter/net_source_ids.h"
#include "framework/com_ptr.h"
#include "tools/recorder/sample_grabber.h"
#include "tests/stress/watchdog.h"
#include "tests/support/module_client.h"
#include "tools/recorder/message_box_watch.h"

namespace {

// Serves a single cycle: the first failure stays in m_result and isn't cleared. The module,
// address and watchdog are held by reference and must outlive it.
class CCycle {
  public:
    CCycle(const CModuleClient& module, const std::wstring& address, CWatchdog& watchdog)
        : m_module(module), m_address(address), m_watchdog(watchdog) {}

    void Run(const CycleStep& step);
    CycleResult& Result() { return m_result; }

  private:
    // Runs one step unless an earlier one failed; false once any has.
    template <class Action> bool Do(const char* name, Action action);
    HRESULT CreateFilter();
    HRESULT BuildGraph();
    HRESULT ConnectToRenderer(LPCWSTR pinName);
    HRESULT Load();
    HRESULT Control(bool bRun);
    void Release(bool bFilterFirst);

    const CModuleClient& m_module;
    const std::wstring& m_address;
    CWatchdog& m_watchdog;
    CycleResult m_result;
    ComPtr<IBaseFilter> m_filter;
    ComPtr<IGraphBuilder> m_graph;
};

// The name is kept as a pointer in the result, so it must be a literal or live as long as the
// result. Success codes other than S_OK, such as S_FALSE, count as success.
template <class Action> bool CCycle::Do(const char* name, Action action) {
    if (m_result.failedStep)
        return false;
    m_watchdog.Step(name);
    const HRESULT hr = action();
    if (FAILED(hr)) {
        m_result.failedStep = name;
        m_result.hr = hr;
        return false;
    }
    return true;
}

void CCycle::Run(const CycleStep& step) {
    Do("create filter", [this] { return CreateFilter(); });
    switch (step.kind) {
    case CycleKind::LoadGraphRun:
        Do("load", [this] { return Load(); });
        Do("build graph", [this] { return BuildGraph(); });
        Do("run", [this] { return Control(true); });
        break;
    case CycleKind::RunThenLoad:
        Do("build graph", [this] { return BuildGraph(); });
        Do("run", [this] { return Control(true); });
        Do("load", [this] { return Load(); });
        break;
    // The remaining kinds share the plain order and differ only in how long they wait and whether
    // they stop.
    default:
        Do("build graph", [this] { return BuildGraph(); });
        Do("load", [this] { return Load(); });
        Do("run", [this] { return Control(true); });
        break;
    }
    Do("wait", [&step] {
        // For stop-at-once this is Sleep(0), which at most yields the rest of the time slice.
        Sleep(step.runMs);
        return S_OK;
    });
    if (step.kind != CycleKind::ReleaseWithoutStop)
        Do("stop", [this] { return Control(false); });
    // Let go while it runs: our reference first, so that the graph's is the last.
    Release(step.kind == CycleKind::ReleaseWithoutStop);
}

// Gets the class factory through the module client and not through CoCreateInstance.
HRESULT CCycle::CreateFilter() {
    ComPtr<IClassFactory> factory;
    HRESULT hr = m_module.GetClassObject(CLSID_NetSource, IID_IClassFactory, factory.OutVoid());
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_POINTER;
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, m_filter.OutVoid());
    // Success with a null pointer becomes a failure, because later stages use m_filter unchecked.
    return SUCCEEDED(hr) && !m_filter ? E_POINTER : hr;
}

// Needs m_filter; both pins must connect, or the stage fails.
HRESULT CCycle::BuildGraph() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, m_graph.OutVoid());
    if (SUCCEEDED(hr))
        hr = m_graph->AddFilter(m_filter.Get(), L"luX5NetSource");
    if (SUCCEEDED(hr))
        hr = ConnectToRenderer(L"Video");
    if (SUCCEEDED(hr))
        hr = ConnectToRenderer(L"Audio");
    if (FAILED(hr))
        return hr;
    // No clock: the renderers take each sample as it comes.
    auto mediaFilter = m_graph.As<IMediaFilter>(IID_IMediaFilter);
    return mediaFilter ? mediaFilter->SetSyncSource(nullptr) : E_NOINTERFACE;
}

// The name picks the source's pin and also names the renderer in the graph.
HRESULT CCycle::ConnectToRenderer(LPCWSTR pinName) {
    ComPtr<IPin> sourcePin;
    HRESULT hr = m_filter->FindPin(pinName, sourcePin.Out());
    if (FAILED(hr) || !sourcePin)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    ComPtr<IBaseFilter> renderer;
    hr = CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          renderer.OutVoid());
    if (SUCCEEDED(hr))
        hr = m_graph->AddFilter(renderer.Get(), pinName);
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> rendererInput;
    // Next returns S_FALSE when there is no pin to give, so only S_OK will do. The first pin of a
    // Null Renderer is its input.
    if (FAILED(renderer->EnumPins(pins.Out())) || !pins ||
        pins->Next(1, rendererInput.Out(), nullptr) != S_OK)
        return E_UNEXPECTED;
    // ConnectDirect puts no other filter in between, so the source's own media type must suit the
    // renderer.
    return m_graph->ConnectDirect(sourcePin.Get(), rendererInput.Get(), nullptr);
}

// Uses only the filter, which is why it can run before there is a graph.
HRESULT CCycle::Load() {
    auto fileSource = m_filter.As<IFileSourceFilter>(IID_IFileSourceFilter);
    return fileSource ? fileSource->Load(m_address.c_str(), nullptr) : E_NOINTERFACE;
}

HRESULT CCycle::Control(bool bRun) {
    auto control = m_graph.As<IMediaControl>(IID_IMediaControl);
    if (!control)
        return E_NOINTERFACE;
    // Run may return S_FALSE while the graph is still on its way to running; Do lets that pass.
    return bRun ? control->Run() : control->Stop();
}

// Normally the graph goes first and our reference to the filter last. With bFilterFirst the second
// Reset of m_filter finds it already empty. After a failed stage either pointer may be empty too.
void CCycle::Release(bool bFilterFirst) {
    m_watchdog.Step("release");
    if (bFilterFirst)
        m_filter.Reset();
    m_graph.Reset();
    m_filter.Reset();
}

} // namespace

CycleResult RunCycle(const CModuleClient& module, const std::wstring& address,
                     const CycleStep& step, CWatchdog& watchdog) {
    CCycle cycle(module, address, watchdog);
    {
        // Outlives the filter: its release waits for the receiver, which a
        // box would hold.
        CMessageBoxWatch boxes;
        cycle.Run(step);
        watchdog.Step("close box watch");
        // The text must be taken while the watch still exists, and after Run, so that a box shown
        // during release is included.
        cycle.Result().boxText = boxes.FirstText();
    }
    watchdog.Step("count objects");
    // Asked only after Run has dropped the filter and graph, as references still held here would
    // count as leftovers. S_OK from CanUnloadNow means that no objects are left.
    cycle.Result().objectsLeft = module.CanUnloadNow() != S_OK;
    return cycle.Result();
}
