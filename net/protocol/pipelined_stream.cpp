#include "net/protocol/pipelined_stream.h"

#include <algorithm>
#include <mutex>

#include "diag/trace.h"
#include "net/protocol/counted_reassembly.h"
#include "net/protocol/pipelined_reception.h"
#include "net/protocol/receiver_host.h"
#include "net/protocol/silence_bound.h"
#include "net/protocol/wire_format.h"
#include "net/transport/datagram_link.h"
#include "queue/shared_ring.h"

namespace {

// The largest window the rings allow: as many of the largest datagrams as
// the smaller ring holds, so that a window's data goes in while the pins
// are behind. A ring not attached takes nothing whatever the window.
std::uint32_t RingsTake(IReceiverHost& host, std::uint32_t largestWindow) {
    std::uint32_t bytes = 0;
    for (CSharedRing* ring : {&host.VideoRing(), &host.AudioRing()}) {
        if (ring->DataCapacity() != 0)
            bytes = bytes == 0 ? ring->DataCapacity() : std::min(bytes, ring->DataCapacity());
    }
    if (bytes == 0)
        return largestWindow;
    return std::min(largestWindow, std::max<std::uint32_t>(bytes / kReceiveBufferSize, 1));
}

class CPipelinedStream final : public IInOrder {
  public:
    CPipelinedStream(IReceiverHost& host, IDatagramLink& link, CCountedReassembly& reassembly,
                     CSilenceBound& silence, const PipelineStart& start)
        : m_host(host), m_link(link), m_reassembly(reassembly), m_silence(silence),
          m_reception(start.token, RingsTake(host, start.largestWindow), start.frameRate) {
        m_reception.Registered(start.registerRoundTripMs);
    }
    StreamEnd Run();

    // IInOrder
    void InOrder(const std::uint8_t* datagram, int length, bool bAskedAgain) override {
        m_reassembly.OnDatagram(datagram, length, bAskedAgain);
    }
    void Duplicate(int length) override { m_reassembly.OnDuplicate(length); }

  private:
    void ReportWhenDue(std::uint32_t nowMs);
    void Publish();

    IReceiverHost& m_host;
    IDatagramLink& m_link;
    CCountedReassembly& m_reassembly;
    CSilenceBound& m_silence;
    CPipelinedReception m_reception;
    std::uint8_t m_buffer[kReceiveBufferSize] = {};
    std::uint8_t m_report[kReportLargestSize] = {};
};

StreamEnd CPipelinedStream::Run() {
    m_silence.Restart(m_link.NowMs());
    bool bArriving = false; // the last receive brought a datagram
    while (!m_host.StopRequested()) {
        std::uint32_t nowMs = m_link.NowMs();
        if (const std::uint32_t given = m_reception.GiveUpStaleGaps(nowMs, *this))
            LUX5_TRACE("receiver: %lu seqs given up", static_cast<unsigned long>(given));
        ReportWhenDue(nowMs);
        Publish();
        const std::uint32_t waitMs = m_reassembly.MsUntilFlush(
            std::min(m_reception.WaitMs(nowMs), IDatagramLink::kReceiveSliceMs), bArriving);
        int length = 0;
        const LinkReceive received = m_link.Receive(m_buffer, sizeof m_buffer, &length, waitMs);
        bArriving = received == LinkReceive::Datagram;
        switch (received) {
        case LinkReceive::Datagram:
            nowMs = m_link.NowMs();
            m_silence.Restart(nowMs);
            m_reception.OnDatagram(nowMs, m_buffer, length, *this);
            m_reassembly.FlushWhenDue(nowMs);
            break;
        case LinkReceive::TimedOut:
            m_reassembly.Flush(); // nothing came for us meanwhile
            if (m_silence.Reached(m_link.NowMs()))
                return StreamEnd::Silent;
            break;
        case LinkReceive::TooLong: // a datagram longer than the buffer ends the run
        case LinkReceive::Failed:
            LUX5_TRACE("receiver: the receive failed, %d bytes", length);
            return StreamEnd::Failed;
        }
    }
    return StreamEnd::Stopped;
}

void CPipelinedStream::ReportWhenDue(std::uint32_t nowMs) {
    if (!m_reception.ReportDue(nowMs))
        return;
    const int length = m_reception.WriteReport(nowMs, m_report);
    // Under the send lock, as every request: nothing goes out after a stop.
    std::lock_guard<std::mutex> lock(m_host.SendLock());
    if (!m_host.StopRequested())
        m_link.Send(m_report, length);
}

void CPipelinedStream::Publish() {
    const CPipelineTiming& timing = m_reception.Timing();
    m_reassembly.OnTimer(timing.RoundTripUs(), timing.AskAgainMs() * 1000);
    m_reassembly.OnPipeline(m_reception.Window(), m_reception.Depth(), m_reception.AskedAgain(),
                            timing.LatencyMs() * 1000);
}

} // namespace

StreamEnd RunPipelinedStream(IReceiverHost& host, IDatagramLink& link,
                             CCountedReassembly& reassembly, CSilenceBound& silence,
                             const PipelineStart& start) {
    return CPipelinedStream(host, link, reassembly, silence, start).Run();
}
