/*
 * Wraps the frame assembler so that its counters reach other threads. The assembler adds to
 * m_counts through a reference, and the calls for datagrams, flushes and re-sends end by
 * publishing those counts together with the reception window. OnTimer and OnPipeline only store
 * figures, which go out with the next call that publishes.
 */
#include "net/protocol/counted_reassembly.h"

#include <new>

std::unique_ptr<CCountedReassembly> CCountedReassembly::Create(CSharedRing& videoRing,
                                                               CSharedRing& audioRing,
                                                               CReceiverStatistics& statistics) {
    std::unique_ptr<CCountedReassembly> reassembly(new (std::nothrow)
                                                       CCountedReassembly(statistics));
    if (!reassembly)
        return nullptr;
    // Made after the object itself, because the assembler keeps a reference to m_counts, which
    // must stay at one address for as long as the assembler lives.
    reassembly->m_assembler = CFrameAssembler::Create(videoRing, audioRing, reassembly->m_counts);
    if (!reassembly->m_assembler)
        return nullptr;
    return reassembly;
}

void CCountedReassembly::OnDatagram(const std::uint8_t* datagram, int length, bool bAskedAgain) {
    ++m_counts.datagrams;
    m_counts.bytes += std::uint64_t(length);
    if (bAskedAgain)
        ++m_counts.recovered;
    // The assembler returns nothing, so the change in its counters tells what it did: after seq
    // 10, seq 14 raises lost by 3 and sequenced by 1, while an old seq changes neither.
    const std::uint64_t lost = m_counts.lost, sequenced = m_counts.sequenced;
    m_assembler->OnDatagram(datagram, length);
    // The seqs missing before this datagram come before it in the window.
    m_window.Missed(m_counts.lost - lost);
    if (m_counts.sequenced != sequenced)
        m_window.Took(!bAskedAgain);
    m_statistics.PublishCounts(m_counts, m_window);
}

void CCountedReassembly::Flush() {
    // Flushing adds the frames written to m_counts, so publishing has to follow it.
    m_assembler->Flush();
    m_statistics.PublishCounts(m_counts, m_window);
}

void CCountedReassembly::FlushWhenDue(std::uint32_t nowMs) {
    m_assembler->FlushWhenDue(nowMs);
    m_statistics.PublishCounts(m_counts, m_window);
}

void CCountedReassembly::OnResent() {
    ++m_counts.resent;
    m_statistics.PublishCounts(m_counts, m_window);
}

void CCountedReassembly::OnTimer(std::uint32_t roundTripUs, std::uint32_t resendAfterUs) {
    m_counts.roundTripUs = roundTripUs;
    m_counts.resendAfterUs = resendAfterUs;
}

void CCountedReassembly::OnDuplicate(int length) {
    ++m_counts.datagrams;
    m_counts.bytes += std::uint64_t(length);
    ++m_counts.oldOrRepeated;
    m_statistics.PublishCounts(m_counts, m_window);
}

void CCountedReassembly::OnPipeline(std::uint32_t window, std::uint32_t depth,
                                    std::uint64_t askedAgain, std::uint32_t latencyUs) {
    m_counts.latencyUs = latencyUs;
    m_counts.window = window;
    m_counts.reorderDepth = depth;
    // A running total from the caller, so it replaces the count, where OnResent adds one to it.
    m_counts.resent = askedAgain;
}
