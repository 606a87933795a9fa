#include "net/protocol/receiver_statistics.h"

#include <algorithm>
#include <thread>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// Each field is stored with release and loaded with acquire: a reader that
// loads a value of a publication then sees the odd sequence the writer
// stored before it, so it copies again. On x86 both are plain moves; no
// fence is needed, which the thread sanitizer could not follow either.
constexpr auto kStore = std::memory_order_release;
constexpr auto kLoad = std::memory_order_acquire;
// A reader that keeps meeting the writer mid-way lets it run: on one core the
// writer may be waiting for just that.
constexpr unsigned kSpinsBeforeYield = 64;

bool IsStage(ReceiverState state) {
    return state <= ReceiverState::Streaming;
}

} // namespace

void CReceptionWindow::Missed(std::uint64_t places) {
    const int shift = int(std::min<std::uint64_t>(places, kPositions));
    m_good <<= std::size_t(shift);
    m_positions = std::min(kPositions, m_positions + shift);
}

void CReceptionWindow::Took(bool bFirstRequest) {
    m_good <<= 1;
    m_good[0] = bFirstRequest;
    m_positions = std::min(kPositions, m_positions + 1);
}

int ReceptionQuality(const ReceiverSnapshot& snapshot) {
    if (snapshot.windowPositions <= 0)
        return 0;
    return snapshot.windowGood * 100 / snapshot.windowPositions;
}

void CReceiverStatistics::BeginWrite() {
    m_sequence.store(m_sequence.load(kRelaxed) + 1, kRelaxed);
}

void CReceiverStatistics::EndWrite() {
    m_sequence.store(m_sequence.load(kRelaxed) + 1, std::memory_order_release);
}

void CReceiverStatistics::Reset() {
    BeginWrite();
    m_state.store(std::int32_t(ReceiverState::WaitingForAddress), kStore);
    m_reached.store(std::int32_t(ReceiverState::WaitingForAddress), kStore);
    StoreCounts(ReceiverCounts{}, 0, 0);
    StoreServer("", 0);
    StoreFormat(0, 0, 0);
    EndWrite();
}

void CReceiverStatistics::PublishState(ReceiverState state) {
    BeginWrite();
    StoreState(state);
    EndWrite();
}

void CReceiverStatistics::PublishCounts(const ReceiverCounts& counts,
                                        const CReceptionWindow& window) {
    BeginWrite();
    StoreCounts(counts, window.Positions(), window.Good());
    EndWrite();
}

void CReceiverStatistics::PublishServer(const char* host, std::int32_t port) {
    BeginWrite();
    StoreServer(host, port);
    EndWrite();
}

void CReceiverStatistics::PublishFormat(std::int32_t frameRate, std::int32_t width,
                                        std::int32_t height) {
    BeginWrite();
    StoreFormat(frameRate, width, height);
    EndWrite();
}

void CReceiverStatistics::StoreState(ReceiverState state) {
    m_state.store(std::int32_t(state), kStore);
    if (IsStage(state) && std::int32_t(state) > m_reached.load(kRelaxed))
        m_reached.store(std::int32_t(state), kStore);
}

void CReceiverStatistics::StoreCounts(const ReceiverCounts& c, int positions, int good) {
    m_datagrams.store(c.datagrams, kStore);
    m_bytes.store(c.bytes, kStore);
    m_sequenced.store(c.sequenced, kStore);
    m_lost.store(c.lost, kStore);
    m_oldOrRepeated.store(c.oldOrRepeated, kStore);
    m_resent.store(c.resent, kStore);
    m_recovered.store(c.recovered, kStore);
    m_videoFrames.store(c.videoFrames, kStore);
    m_audioFrames.store(c.audioFrames, kStore);
    m_beforeKey.store(c.beforeKey, kStore);
    m_incomplete.store(c.incomplete, kStore);
    m_tooLarge.store(c.tooLarge, kStore);
    m_roundTripUs.store(c.roundTripUs, kStore);
    m_resendAfterUs.store(c.resendAfterUs, kStore);
    m_window.store(c.window, kStore);
    m_reorderDepth.store(c.reorderDepth, kStore);
    m_latencyUs.store(c.latencyUs, kStore);
    m_windowPositions.store(positions, kStore);
    m_windowGood.store(good, kStore);
}

void CReceiverStatistics::StoreServer(const char* host, std::int32_t port) {
    // Always terminated: the last byte stays zero.
    std::size_t i = 0;
    for (; host && host[i] && i + 1 < ReceiverServer::kHostSize; ++i)
        m_host[i].store(host[i], kStore);
    for (; i < ReceiverServer::kHostSize; ++i)
        m_host[i].store(0, kStore);
    m_port.store(port, kStore);
}

void CReceiverStatistics::StoreFormat(std::int32_t frameRate, std::int32_t width,
                                      std::int32_t height) {
    m_frameRate.store(frameRate, kStore);
    m_width.store(width, kStore);
    m_height.store(height, kStore);
}

void CReceiverStatistics::Load(ReceiverSnapshot& s) const {
    s.state = ReceiverState(m_state.load(kLoad));
    s.reached = ReceiverState(m_reached.load(kLoad));
    ReceiverCounts& c = s.counts;
    c.datagrams = m_datagrams.load(kLoad);
    c.bytes = m_bytes.load(kLoad);
    c.sequenced = m_sequenced.load(kLoad);
    c.lost = m_lost.load(kLoad);
    c.oldOrRepeated = m_oldOrRepeated.load(kLoad);
    c.resent = m_resent.load(kLoad);
    c.recovered = m_recovered.load(kLoad);
    c.videoFrames = m_videoFrames.load(kLoad);
    c.audioFrames = m_audioFrames.load(kLoad);
    c.beforeKey = m_beforeKey.load(kLoad);
    c.incomplete = m_incomplete.load(kLoad);
    c.tooLarge = m_tooLarge.load(kLoad);
    c.roundTripUs = m_roundTripUs.load(kLoad);
    c.resendAfterUs = m_resendAfterUs.load(kLoad);
    c.window = m_window.load(kLoad);
    c.reorderDepth = m_reorderDepth.load(kLoad);
    c.latencyUs = m_latencyUs.load(kLoad);
    s.windowPositions = m_windowPositions.load(kLoad);
    s.windowGood = m_windowGood.load(kLoad);
    for (std::size_t i = 0; i < ReceiverServer::kHostSize; ++i)
        s.server.szHost[i] = m_host[i].load(kLoad);
    s.server.lPort = m_port.load(kLoad);
    s.server.lFrameRate = m_frameRate.load(kLoad);
    s.server.lWidth = m_width.load(kLoad);
    s.server.lHeight = m_height.load(kLoad);
}

ReceiverSnapshot CReceiverStatistics::Snapshot() const {
    ReceiverSnapshot snapshot;
    for (unsigned tries = 1;; ++tries) {
        const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            Load(snapshot);
            if (m_sequence.load(kRelaxed) == before)
                return snapshot;
        }
        if (tries % kSpinsBeforeYield == 0)
            std::this_thread::yield();
    }
}
