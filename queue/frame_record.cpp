#include "queue/frame_record.h"

#include <algorithm>

#include "diag/trace.h"

namespace {

// The bounds of each entry's length in the keyed form; the timed form's are
// the same from the second on. The payload's are the caller's, up to kMostPayload.
struct EntryBounds {
    std::uint32_t least, most;
};
constexpr EntryBounds kKeyedBounds[] = {{4, 4}, {8, 8}, {8, 8}, {0, 0}};

} // namespace

std::int32_t CRecordReader::Reset(const std::atomic<bool>* pGiveUp) {
    const std::int32_t result = m_ring.Reset(pGiveUp);
    if (result == 0)
        Emptied();
    return result;
}

std::uint32_t CRecordReader::Fitting(const std::uint32_t* lengths, std::uint32_t count,
                                     std::uint32_t cbPayload) const {
    const EntryBounds* bounds = kKeyedBounds + FirstEntry();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t most = i + 1 == Entries() ? cbPayload : bounds[i].most;
        if (lengths[i] < bounds[i].least || lengths[i] > most)
            return i;
    }
    return count;
}

CRecordReader::Result CRecordReader::Read(FrameRecord& record, void* pPayload,
                                          std::uint32_t cbPayload,
                                          const std::atomic<bool>* pGiveUp) {
    const std::uint32_t entries = Entries();
    const std::uint32_t cbMost = std::min(kMostPayload, cbPayload);
    for (;;) {
        std::uint32_t lengths[kKeyedEntries] = {};
        const std::int32_t queued = m_ring.Peek(lengths, entries);
        if (queued < 0)
            return Repair(pGiveUp);
        const std::uint32_t head = std::uint32_t(queued);
        bool bMisfit = Fitting(lengths, head, cbMost) < head;
        if (!bMisfit && head < entries) {
            // Less than a record, but maybe because the header makes no sense.
            return m_ring.Damaged() ? Repair(pGiveUp) : Result::Waiting;
        }
        if (!bMisfit) {
            RingBuffer buffers[] = {{&record.dwKeyFlag, 4, 0, 4},
                                    {&record.llStart, 8, 0, 8},
                                    {&record.llStop, 8, 0, 8},
                                    {pPayload, cbMost, 0, 0}};
            const std::int32_t taken = m_ring.GetRecord(buffers + FirstEntry(), entries, pGiveUp);
            if (taken == 0) {
                record.lPayload = buffers[3].lLength;
                m_cLeading = 0;
                return Result::Taken;
            }
            if (taken == kRingDamaged)
                return Repair(pGiveUp);
            if (taken != kRingMisfit)
                return Result::Ended;
            bMisfit = true; // changed since the look
        }
        if (m_cLeading == 0)
            return Rebuild(pGiveUp);
        // The rest of a record cut by the emptying: passed over.
        --m_cLeading;
        const std::int32_t skipped = m_ring.Skip(pGiveUp);
        if (skipped == kRingDamaged)
            return Repair(pGiveUp);
        if (skipped != 0)
            return Result::Ended;
    }
}

CRecordReader::Result CRecordReader::Repair(const std::atomic<bool>* pGiveUp) {
    // What looked damaged without the semaphores may have been a put under
    // way elsewhere; with them held, Repair tells.
    switch (m_ring.Repair(pGiveUp)) {
    case 1:
        LUX5_TRACE("ring %p: damaged header repaired, emptied", static_cast<void*>(&m_ring));
        Emptied();
        return Result::Rebuilt;
    case 0:
        return Result::Waiting;
    default:
        return Result::Ended;
    }
}

CRecordReader::Result CRecordReader::Rebuild(const std::atomic<bool>* pGiveUp) {
    // The header is sound, the entries in it are not records: emptied.
    if (m_ring.Reset(pGiveUp) != 0)
        return Result::Ended;
    LUX5_TRACE("ring %p: entries no records, emptied", static_cast<void*>(&m_ring));
    Emptied();
    return Result::Rebuilt;
}
