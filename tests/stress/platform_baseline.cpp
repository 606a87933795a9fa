/*
 * Measures how many handles bare filter graphs leave in this process. Handles are counted in total
 * and by type, then CycleBareGraph builds, runs and drops the graphs one after another, and a
 * second count gives the difference. A renderer or interface that can't be had is passed over
 * without a report.
 */
#include "tests/stress/platform_baseline.h"

#include <windows.h>
#include <dshow.h>

#include "framework/com_ptr.h"
#include "tools/recorder/sample_grabber.h"
#include "tests/stress/handle_types.h"
#include "tools/recorder/process_figures.h"

namespace {

void CycleBareGraph() {
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.OutVoid())))
        return;
    for (LPCWSTR name : {L"Video", L"Audio"}) {
        ComPtr<IBaseFilter> renderer;
        if (SUCCEEDED(CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IBaseFilter, renderer.OutVoid())))
            graph->AddFilter(renderer.Get(), name);
    }
    if (auto mediaFilter = graph.As<IMediaFilter>(IID_IMediaFilter))
        mediaFilter->SetSyncSource(nullptr);
    if (auto control = graph.As<IMediaControl>(IID_IMediaControl)) {
        control->Run();
        control->Stop();
    }
}

} // namespace

PlatformBaseline MeasurePlatformBaseline(int graphs) {
    PlatformBaseline baseline;
    baseline.graphs = graphs;
    const long handlesBefore = long(SampleThisProcess().handles);
    std::map<std::wstring, long> types = HandlesByType();
    for (int i = 0; i < graphs; ++i)
        CycleBareGraph();
    baseline.handlesLeft = long(SampleThisProcess().handles) - handlesBefore;
    // Counts from before are negated and those from after added: 12 events before and 32 after
    // give 20. A type that is gone stays negative, and a new one starts from 0.
    for (auto& [type, count] : types)
        count = -count;
    for (const auto& [type, count] : HandlesByType())
        types[type] += count;
    for (const auto& [type, count] : types) {
        if (count != 0)
            baseline.typesLeft[type] = count;
    }
    return baseline;
}
