#pragma once

// A thread that takes snapshots of the receiver's statistics, as a status
// page does twice a second, only far more often: every interval, or back to
// back for the most a reader can disturb the receiver that publishes them.
// It checks each snapshot for a torn one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "net/protocol/receiver_statistics.h"

class CSnapshotReader {
  public:
    // onStart runs first on the reader thread; an interval of 0 reads back to back.
    explicit CSnapshotReader(const CReceiverStatistics& statistics,
                             std::chrono::microseconds interval = {},
                             std::function<void()> onStart = {});
    ~CSnapshotReader(); // stops and joins
    CSnapshotReader(const CSnapshotReader&) = delete;
    CSnapshotReader& operator=(const CSnapshotReader&) = delete;

    std::uint64_t Snapshots() const { return m_snapshots.load(); }
    // Snapshots whose counts went backwards from the one before.
    std::uint64_t Torn() const { return m_torn.load(); }

  private:
    void Run(const std::function<void()>& onStart);

    const CReceiverStatistics& m_statistics;
    const std::chrono::microseconds m_interval;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_snapshots{0};
    std::atomic<std::uint64_t> m_torn{0};
    std::thread m_thread;
};
