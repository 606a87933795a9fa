#include "queue/gathered_gets.h"

#include <cstring>
#include <new>

#include "diag/trace.h"

bool CGatheredGets::Allocate() {
    if (!m_pBytes)
        m_pBytes.reset(new (std::nothrow) std::uint8_t[kHeldBytes]);
    return m_pBytes != nullptr;
}

CGatheredGets::Result CGatheredGets::Read(FrameRecord& record, void* pPayload,
                                          std::uint32_t cbPayload,
                                          const std::atomic<bool>* pGiveUp) {
    if (Held() > 0) {
        // Only a Reset or a Repair puts the get side at {0, 0}, where no take
        // that holds records leaves it: then what is held is no longer
        // queued. A get by another reader only moves it on, past what this
        // take already has, so what is held stays.
        const bool bFits = std::uint32_t(m_records[m_cNext].lPayload) <= cbPayload;
        if (m_ring.Mark() != RingMark{0, 0} && bFits) {
            Deliver(record, pPayload);
            return Result::Taken;
        }
        LUX5_TRACE("ring %p: %u held records dropped, the ring was emptied",
                   static_cast<void*>(&m_ring), Held());
        Drop();
    }
    FrameRecordSpill spill{m_records, kMostHeld, m_pBytes.get(), kHeldBytes};
    const Result result =
        m_reader.Read(record, pPayload, cbPayload, pGiveUp, m_pBytes ? &spill : nullptr);
    if (result == Result::Taken)
        m_cHeld = spill.cTaken;
    return result;
}

void CGatheredGets::Deliver(FrameRecord& record, void* pPayload) {
    record = m_records[m_cNext];
    std::memcpy(pPayload, m_pBytes.get() + m_cbNext, std::uint32_t(record.lPayload));
    m_cbNext += std::uint32_t(record.lPayload);
    if (++m_cNext == m_cHeld)
        Drop();
}

std::int32_t CGatheredGets::Reset(const std::atomic<bool>* pGiveUp) {
    Drop();
    return m_reader.Reset(pGiveUp);
}

void CGatheredGets::Drop() {
    m_cHeld = m_cNext = m_cbNext = 0;
}
