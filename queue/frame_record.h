#pragma once

// The frame record: one media frame as a fixed sequence of ring entries,
//
//   keyed (video): key flag (4 bytes), start time (8), stop time (8), payload
//   timed (audio): start time (8), stop time (8), payload
//
// with a payload of at most kMostPayload bytes, the writer's reassembly
// buffer. There are no tags: a reader knows each entry by its place only, so
// once the entries of a ring do not fall into records of this form, nothing
// in it can be read any more. CRecordReader takes records out of a ring, and
// rebuilds one whose header or entries make no sense.

#include <atomic>
#include <cstdint>

#include "queue/shared_ring.h"

constexpr std::uint32_t kMostPayload = 65536;
// Records one Read takes at most under one hold of the get semaphore.
constexpr std::uint32_t kMostRecordsATake = 64;

// The two forms above; each stream kind says which one its ring holds.
enum class RecordForm {
    KeyedFrame, // key flag, start time, stop time, payload
    TimedFrame, // start time, stop time, payload
};

constexpr std::uint32_t RecordEntries(RecordForm form) {
    return form == RecordForm::KeyedFrame ? 4 : 3;
}

struct FrameRecord {
    std::uint32_t dwKeyFlag = 0; // keyed frames only
    std::int64_t llStart = 0;
    std::int64_t llStop = 0;
    std::int32_t lPayload = 0; // bytes in the payload buffer
};

// Room for the records that follow the first one a Read takes, under the
// same hold of the get semaphore.
struct FrameRecordSpill {
    FrameRecord* pRecords; // cMost of them, below kMostRecordsATake
    std::uint32_t cMost;
    std::uint8_t* pBytes; // their payloads, one after another
    std::uint32_t cbBytes;
    std::uint32_t cTaken = 0; // set by Read: the records put here
};

class CRecordReader {
  public:
    enum class Result {
        Taken,   // a whole record
        Waiting, // no whole record yet
        Rebuilt, // the ring made no sense and was rebuilt: what it held is lost
        Ended,   // the wait for the get semaphore ended, or the ring closed
    };

    CRecordReader(CSharedRing& ring, RecordForm form) : m_ring(ring), m_form(form) {}
    CRecordReader(const CRecordReader&) = delete;
    CRecordReader& operator=(const CRecordReader&) = delete;

    // Empties the ring, as Reset does.
    std::int32_t Reset(const std::atomic<bool>* pGiveUp);
    // One look at the ring: takes the next record when all of its entries
    // are queued, payload into pPayload (cbPayload bytes). Waits only for the
    // semaphores, until the ring closes or *pGiveUp is set. With a spill,
    // the whole records queued behind it come too, as many as it holds.
    Result Read(FrameRecord& record, void* pPayload, std::uint32_t cbPayload,
                const std::atomic<bool>* pGiveUp, FrameRecordSpill* pSpill = nullptr);

  private:
    std::uint32_t Entries() const { return RecordEntries(m_form); }
    // The record's entries from the first of the keyed form on.
    std::uint32_t FirstEntry() const { return kKeyedEntries - Entries(); }
    // How many of the first count entry lengths may stand where they stand,
    // with a payload of cbPayload bytes at most.
    std::uint32_t Fitting(const std::uint32_t* lengths, std::uint32_t count,
                          std::uint32_t cbPayload) const;
    // How many whole records of the lengths given (count of them) fit the
    // spill, and stand where they stand with payloads of cbPayload at most.
    std::uint32_t Following(const std::uint32_t* lengths, std::uint32_t count,
                            std::uint32_t cbPayload, const FrameRecordSpill& spill) const;
    // The entries' buffers for the records that follow, into the spill.
    void SpillBuffers(RingBuffer* buffers, const std::uint32_t* lengths, std::uint32_t records,
                      FrameRecordSpill& spill) const;
    Result Repair(const std::atomic<bool>* pGiveUp);
    Result Rebuild(const std::atomic<bool>* pGiveUp);
    // From an emptied ring on: a writer that puts entry by entry may have
    // been part way through a record, whose rest then leads the ring.
    void Emptied() { m_cLeading = Entries() - 1; }

    CSharedRing& m_ring;
    static constexpr std::uint32_t kKeyedEntries = RecordEntries(RecordForm::KeyedFrame);

    const RecordForm m_form;
    std::uint32_t m_cLeading = 0; // entries of a cut record that may still lead
};
