#include "tools/recorder/filter_statistics.h"

void CFilterStatistics::Attach(IBaseFilter* pFilter) {
    pFilter->QueryInterface(IID_INetSourceStatistics, m_statistics.OutVoid());
}

void CFilterStatistics::Read() {
    if (!m_statistics)
        return;
    NetSourceStatistics statistics = {};
    if (FAILED(m_statistics->GetStatistics(&statistics)))
        return;
    m_counts.last = statistics;
    m_counts.known = true;
}
