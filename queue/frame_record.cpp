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

std::uint32_t CRecordReader::Following(const std::uint32_t* lengths, std::uint32_t count,
                                       std::uint32_t cbPayload,
                                       const FrameRecordSpill& spill) const {
    const std::uint32_t entries = Entries();
    const std::uint32_t most = std::min(spill.cMost, kMostRecordsATake - 1);
    std::uint64_t bytes = 0;
    std::uint32_t records = 0;
    for (; records < most && (records + 1) * entries <= count; ++records) {
        const std::uint32_t* record = lengths + records * entries;
        bytes += record[entries - 1];
        if (Fitting(record, entries, cbPayload) < entries || bytes > spill.cbBytes)
            break;
    }
    return records;
}

void CRecordReader::SpillBuffers(RingBuffer* buffers, const std::uint32_t* lengths,
                                 std::uint32_t records, FrameRecordSpill& spill) const {
    std::uint8_t* pBytes = spill.pBytes;
    for (std::uint32_t r = 0; r < records; ++r) {
        FrameRecord& held = spill.pRecords[r];
        // Each entry as long as it was seen: one that changed since is no
        // longer the record looked at.
        const std::uint32_t payload = lengths[(r + 1) * Entries() - 1];
        const RingBuffer record[] = {{&held.dwKeyFlag, 4, 0, 4},
                                     {&held.llStart, 8, 0, 8},
                                     {&held.llStop, 8, 0, 8},
                                     {pBytes, payload, 0, payload}};
        std::copy(record + FirstEntry(), record + kKeyedEntries, buffers + r * Entries());
        pBytes += payload;
    }
}

CRecordReader::Result CRecordReader::Read(FrameRecord& record, void* pPayload,
                                          std::uint32_t cbPayload, const std::atomic<bool>* pGiveUp,
                                          FrameRecordSpill* pSpill) {
    const std::uint32_t entries = Entries();
    const std::uint32_t cbMost = std::min(kMostPayload, cbPayload);
    bool bGather = pSpill != nullptr;
    if (pSpill)
        pSpill->cTaken = 0;
    for (;;) {
        std::uint32_t lengths[kKeyedEntries * kMostRecordsATake] = {};
        const std::uint32_t look = bGather ? entries * kMostRecordsATake : entries;
        const std::int32_t queued = m_ring.Peek(lengths, look);
        if (queued < 0)
            return Repair(pGiveUp);
        const std::uint32_t head = std::min(std::uint32_t(queued), entries);
        bool bMisfit = Fitting(lengths, head, cbMost) < head;
        if (!bMisfit && head < entries) {
            // Less than a record, but maybe because the header makes no sense.
            return m_ring.Damaged() ? Repair(pGiveUp) : Result::Waiting;
        }
        if (!bMisfit) {
            const RingBuffer first[] = {{&record.dwKeyFlag, 4, 0, 4},
                                        {&record.llStart, 8, 0, 8},
                                        {&record.llStop, 8, 0, 8},
                                        {pPayload, cbMost, 0, 0}};
            RingBuffer buffers[kKeyedEntries * kMostRecordsATake];
            std::copy(first + FirstEntry(), first + kKeyedEntries, buffers);
            std::uint32_t more = 0;
            if (bGather) {
                more =
                    Following(lengths + entries, std::uint32_t(queued) - entries, cbMost, *pSpill);
                // Records held after a take that leaves the get side where
                // a Reset leaves it could not tell a Reset afterwards.
                if (more > 0 && m_ring.Mark(entries * (1 + more)) == RingMark{0, 0})
                    --more;
                SpillBuffers(buffers + entries, lengths + entries, more, *pSpill);
            }
            const std::int32_t taken = m_ring.GetRecord(buffers, entries * (1 + more), pGiveUp);
            if (taken == 0) {
                record.lPayload = buffers[entries - 1].lLength;
                if (pSpill) {
                    for (std::uint32_t r = 0; r < more; ++r)
                        pSpill->pRecords[r].lPayload = buffers[(r + 2) * entries - 1].lLength;
                    pSpill->cTaken = more;
                }
                m_cLeading = 0;
                return Result::Taken;
            }
            if (taken == kRingDamaged)
                return Repair(pGiveUp);
            if (taken != kRingMisfit)
                return Result::Ended;
            if (more > 0) {
                // Changed since the look, perhaps only behind the first: the
                // first alone is looked at again.
                bGather = false;
                continue;
            }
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
