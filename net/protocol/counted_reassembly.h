#pragma once

// Frame reassembly as the receiver runs it: each received datagram is
// counted, handed to the frame assembler, and then the run's counts are
// published for other threads, so that a snapshot never shows half of a
// datagram. Nothing here allocates after creation.

#include <cstdint>
#include <memory>

#include "net/protocol/frame_assembler.h"
#include "net/protocol/receiver_statistics.h"

class CCountedReassembly {
  public:
    // Null when the assembler cannot be made. Rings and statistics stay the caller's.
    static std::unique_ptr<CCountedReassembly>
    Create(CSharedRing& videoRing, CSharedRing& audioRing, CReceiverStatistics& statistics);

    // One datagram as the receive returned it; bAskedAgain when its request
    // had to be sent again before it came.
    void OnDatagram(const std::uint8_t* datagram, int length, bool bAskedAgain);
    // The frames gathered go into their rings: now, or once they are due
    // (CFrameAssembler::kGatherMs); the counts follow them.
    void Flush();
    void FlushWhenDue(std::uint32_t nowMs);
    // How long a receive may wait before a flush is due, at most `most`.
    std::uint32_t MsUntilFlush(std::uint32_t most, bool bArriving) const {
        return m_assembler->MsUntilFlush(most, bArriving);
    }
    // A request sent again after silence.
    void OnResent();
    // The re-send timer's figures, published with the next datagram or re-send.
    void OnTimer(std::uint32_t roundTripUs, std::uint32_t resendAfterUs);
    // The pipelined exchange: a datagram dropped as a duplicate before
    // reassembly...
    void OnDuplicate(int length);
    // ...and where it stands, published with the next datagram: the window,
    // the reorder buffer's depth, the seqs named missing so far, the latency.
    void OnPipeline(std::uint32_t window, std::uint32_t depth, std::uint64_t askedAgain,
                    std::uint32_t latencyUs);

  private:
    explicit CCountedReassembly(CReceiverStatistics& statistics) : m_statistics(statistics) {}

    CReceiverStatistics& m_statistics;
    ReceiverCounts m_counts;
    CReceptionWindow m_window;
    std::unique_ptr<CFrameAssembler> m_assembler; // adds to m_counts
};
