#include "bench/wine/bench_graph.h"

CBenchGraph::~CBenchGraph() {
    m_graph.Stop();
    m_graph.Release();
    m_filter.Reset();
}

HRESULT CBenchGraph::Build(const std::wstring& modulePath, ISampleGrabberCB* pVideo,
                           ISampleGrabberCB* pAudio, std::wstring* pFailure) {
    HRESULT hr = CreateNetSource(modulePath, m_module, &m_filter, pFailure);
    if (FAILED(hr))
        return hr;
    return m_graph.Build(m_filter.Get(), pVideo, pAudio, pFailure);
}

HRESULT CBenchGraph::Load(const std::wstring& address) {
    ComPtr<IFileSourceFilter> fileSource = m_filter.As<IFileSourceFilter>(IID_IFileSourceFilter);
    if (!fileSource)
        return E_NOINTERFACE;
    return fileSource->Load(address.c_str(), nullptr);
}

std::optional<NetSourceStatistics> CBenchGraph::Statistics() const {
    ComPtr<INetSourceStatistics> statistics =
        m_filter.As<INetSourceStatistics>(IID_INetSourceStatistics);
    NetSourceStatistics counts = {};
    if (!statistics || FAILED(statistics->GetStatistics(&counts)))
        return std::nullopt;
    return counts;
}
