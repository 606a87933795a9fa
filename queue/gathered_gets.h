#pragma once

// Frame records taken out of a ring several at a time, under one hold of its
// get semaphore, into memory of their own, and handed out one by one: a wait
// and a release for several frames instead of for each. What is held counts
// as still queued: when anyone empties the ring meanwhile (a Reset or a
// Repair, in this process or another), it is dropped too; another reader's
// gets take what is queued behind it and leave it be. An emptying is told by
// the get side at {0, 0}, so one that another reader's get has already moved
// on from when the next record is handed out goes unseen. Nothing here
// allocates after Allocate().

#include <atomic>
#include <cstdint>
#include <memory>

#include "queue/frame_record.h"
#include "queue/shared_ring.h"

class CGatheredGets {
  public:
    using Result = CRecordReader::Result;

    // A take's copy is a few tens of microseconds at most, so a process
    // waiting for the get semaphore meanwhile hardly notices it; 63 records
    // behind the first cut the semaphore's cost per frame 64-fold, and 256 KiB
    // hold several of the largest frames or far more small ones.
    static constexpr std::uint32_t kMostHeld = kMostRecordsATake - 1;
    static constexpr std::uint32_t kHeldBytes = 256 * 1024;

    // Until Allocate it takes one record at a time.
    CGatheredGets(CSharedRing& ring, RecordForm form) : m_ring(ring), m_reader(ring, form) {}
    CGatheredGets(const CGatheredGets&) = delete;
    CGatheredGets& operator=(const CGatheredGets&) = delete;

    // false when the memory cannot be had.
    bool Allocate();
    // The next record: a held one unless the ring was emptied since the
    // take, else as CRecordReader::Read takes one, with the whole records
    // queued behind it held.
    Result Read(FrameRecord& record, void* pPayload, std::uint32_t cbPayload,
                const std::atomic<bool>* pGiveUp);
    // Empties the ring and what is held.
    std::int32_t Reset(const std::atomic<bool>* pGiveUp);
    // Forgets what is held, as a stop does.
    void Drop();
    std::uint32_t Held() const { return m_cHeld - m_cNext; }

  private:
    // Hands out the next held record, which fits cbPayload.
    void Deliver(FrameRecord& record, void* pPayload);

    CSharedRing& m_ring;
    CRecordReader m_reader;
    std::unique_ptr<std::uint8_t[]> m_pBytes;
    FrameRecord m_records[kMostHeld] = {};
    std::uint32_t m_cHeld = 0;
    std::uint32_t m_cNext = 0;  // the next held record to hand out
    std::uint32_t m_cbNext = 0; // where its payload begins
};
