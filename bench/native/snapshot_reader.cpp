#include "bench/native/snapshot_reader.h"

CSnapshotReader::CSnapshotReader(const CReceiverStatistics& statistics,
                                 std::chrono::microseconds interval, std::function<void()> onStart)
    : m_statistics(statistics), m_interval(interval), m_thread([this, onStart] { Run(onStart); }) {}

CSnapshotReader::~CSnapshotReader() {
    m_bStop = true;
    m_thread.join();
}

void CSnapshotReader::Run(const std::function<void()>& onStart) {
    if (onStart)
        onStart();
    ReceiverCounts last;
    while (!m_bStop.load(std::memory_order_relaxed)) {
        const ReceiverCounts counts = m_statistics.Snapshot().counts;
        // Within one snapshot, every datagram taken is a datagram received.
        if (counts.datagrams < last.datagrams || counts.sequenced > counts.datagrams)
            m_torn.fetch_add(1, std::memory_order_relaxed);
        last = counts;
        m_snapshots.fetch_add(1, std::memory_order_relaxed);
        if (m_interval.count() != 0)
            std::this_thread::sleep_for(m_interval);
    }
}
