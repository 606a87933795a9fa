#pragma once

// A reader thread that empties the video and the audio ring record by record,
// as the pins do, but without their 10 ms poll: it looks again at once (or
// after idlePause, where a thread that never sleeps would take a core from
// whoever fills the rings), so that what is measured is the rings and whoever
// fills them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "queue/shared_ring.h"

class CRingDrainer {
  public:
    // onStart runs first on the reader thread. With an idlePause of 0 the
    // reader only yields when both rings are empty.
    CRingDrainer(CSharedRing& video, CSharedRing& audio, std::function<void()> onStart = {},
                 std::chrono::microseconds idlePause = {});
    ~CRingDrainer(); // stops and joins
    CRingDrainer(const CRingDrainer&) = delete;
    CRingDrainer& operator=(const CRingDrainer&) = delete;

    std::uint64_t VideoRecords() const { return m_videoRecords.load(); }
    std::uint64_t AudioRecords() const { return m_audioRecords.load(); }
    std::uint64_t Failures() const { return m_failures.load(); }

    // true once at least this many records of each were taken, within the timeout.
    bool WaitFor(std::uint64_t video, std::uint64_t audio, std::chrono::milliseconds timeout) const;

  private:
    void Run(const std::function<void()>& onStart);
    // Takes one record of entries entries if it is all queued; false if not.
    bool TakeRecord(CSharedRing& ring, int entries);

    CSharedRing& m_video;
    CSharedRing& m_audio;
    const std::chrono::microseconds m_idlePause;
    std::unique_ptr<std::uint8_t[]> m_buffer; // one payload, as large as a frame may be
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_videoRecords{0};
    std::atomic<std::uint64_t> m_audioRecords{0};
    std::atomic<std::uint64_t> m_failures{0}; // gets that returned no entry
    std::thread m_thread;
};
