#include "bench/native/ring_drainer.h"

#include "net/protocol/frame_assembler.h"

namespace {

constexpr std::uint32_t kPayloadCapacity = CFrameAssembler::kFrameBufferSize;

} // namespace

CRingDrainer::CRingDrainer(CSharedRing& video, CSharedRing& audio, std::function<void()> onStart,
                           std::chrono::microseconds idlePause)
    : m_video(video), m_audio(audio), m_idlePause(idlePause),
      m_buffer(new std::uint8_t[kPayloadCapacity]) {
    m_thread = std::thread([this, onStart = std::move(onStart)] { Run(onStart); });
}

CRingDrainer::~CRingDrainer() {
    m_bStop.store(true);
    m_thread.join();
}

void CRingDrainer::Run(const std::function<void()>& onStart) {
    if (onStart)
        onStart();
    while (!m_bStop.load(std::memory_order_relaxed)) {
        bool bTook = false;
        if (TakeRecord(m_video, 4)) {
            m_videoRecords.fetch_add(1, std::memory_order_relaxed);
            bTook = true;
        }
        if (TakeRecord(m_audio, 3)) {
            m_audioRecords.fetch_add(1, std::memory_order_relaxed);
            bTook = true;
        }
        if (bTook)
            continue;
        if (m_idlePause.count() == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(m_idlePause);
    }
}

bool CRingDrainer::TakeRecord(CSharedRing& ring, int entries) {
    if (ring.Count() < entries)
        return false;
    for (int i = 0; i < entries; ++i) {
        // The fields and the payload alike go into the one buffer: only their
        // copying out is of interest here.
        if (ring.Get(m_buffer.get(), kPayloadCapacity) < 0)
            m_failures.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

bool CRingDrainer::WaitFor(std::uint64_t video, std::uint64_t audio,
                           std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (VideoRecords() < video || AudioRecords() < audio) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}
