#pragma once

// The filter straight from its module, each pin through a Sample Grabber to a
// Null Renderer, running without a clock: the recorder's graph, with the
// callbacks a benchmark brings.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <optional>
#include <string>

#include "filter/net_source_ids.h"
#include "framework/com_ptr.h"
#include "tools/recorder/filter_loader.h"
#include "tools/recorder/recording_graph.h"

class CBenchGraph {
  public:
    CBenchGraph() = default;
    ~CBenchGraph();
    CBenchGraph(const CBenchGraph&) = delete;
    CBenchGraph& operator=(const CBenchGraph&) = delete;

    // Creates the filter from the module at modulePath and builds the graph.
    // On failure *pFailure says which step failed.
    HRESULT Build(const std::wstring& modulePath, ISampleGrabberCB* pVideo,
                  ISampleGrabberCB* pAudio, std::wstring* pFailure);
    HRESULT Run() { return m_graph.Run(); }
    // Hands the filter its address; the graph runs already.
    HRESULT Load(const std::wstring& address);
    // The filter's own counts so far; none when it cannot tell.
    std::optional<NetSourceStatistics> Statistics() const;
    // The filter's Stop lets its threads end first: about a second.
    void Stop() { m_graph.Stop(); }

  private:
    // Declared first: the module goes only after every object from it.
    CFilterModule m_module;
    ComPtr<IBaseFilter> m_filter;
    CRecordingGraph m_graph;
};
