#pragma once

// A first-in, first-out ring of variable-length byte entries in named shared
// memory, guarded by two named semaphores (one held by whoever puts, one by
// whoever gets), so that every process opening the same name sees one queue.
// A semaphore has no owner: one that another process took and never gave
// back stays taken, so every wait here can be given up.
//
// The ring knows nothing of frames. A frame travels as a fixed sequence of
// entries, its frame record:
//
//   video: key flag (u32), start time (s64), stop time (s64), payload
//   audio: start time (s64), stop time (s64), payload
//
// All times are 100 ns units; the video writer repeats the start time as its
// stop time. A reader takes a record only once all of its entries are queued
// (Count() >= 4 for video, >= 3 for audio) and then takes it entry by entry.
// Writers put a record with PutRecord(), which publishes all of its entries at
// once, so a reader or a Reset() never sees part of one; other processes may
// put a record entry by entry (queue/frame_record.h reads both).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "queue/named_objects.h"

constexpr std::uint32_t kRingSlots = 8192;
constexpr std::uint32_t kRingHeaderSize = 65560;

struct SharedRingSlot {
    std::uint32_t dwStart; // data-area offset of the entry's first byte
    std::uint32_t dwEnd;   // data-area offset just after its last byte, modulo the data size
};

// The start of the shared area, little-endian, as every attached process sees it.
// All offsets are relative to the data area that follows the header.
struct SharedRingHeader {
    std::uint32_t dwWritePos; // where the next entry's first byte goes
    std::uint32_t dwReadPos;  // just after the last entry taken out
    std::uint32_t dwPutIndex; // slot that the next put fills
    std::uint32_t dwGetIndex; // slot that the next get reads
    SharedRingSlot aEntries[kRingSlots];
    std::int32_t lAttachCount; // objects attached, in all processes
    std::uint32_t dwDataSize;  // bytes in the data area, written by the creator
};

// Every process maps the same bytes, whatever its kind (32- or 64-bit) and
// compiler: the layout is fixed here field by field, with nothing pointer-sized.
static_assert(sizeof(SharedRingSlot) == 8);
static_assert(offsetof(SharedRingSlot, dwStart) == 0 && sizeof(SharedRingSlot::dwStart) == 4);
static_assert(offsetof(SharedRingSlot, dwEnd) == 4 && sizeof(SharedRingSlot::dwEnd) == 4);
static_assert(offsetof(SharedRingHeader, dwWritePos) == 0 &&
              sizeof(SharedRingHeader::dwWritePos) == 4);
static_assert(offsetof(SharedRingHeader, dwReadPos) == 4 &&
              sizeof(SharedRingHeader::dwReadPos) == 4);
static_assert(offsetof(SharedRingHeader, dwPutIndex) == 8 &&
              sizeof(SharedRingHeader::dwPutIndex) == 4);
static_assert(offsetof(SharedRingHeader, dwGetIndex) == 12 &&
              sizeof(SharedRingHeader::dwGetIndex) == 4);
static_assert(offsetof(SharedRingHeader, aEntries) == 16 &&
              sizeof(SharedRingHeader::aEntries) == kRingSlots * 8);
static_assert(offsetof(SharedRingHeader, lAttachCount) == 65552 &&
              sizeof(SharedRingHeader::lAttachCount) == 4);
static_assert(offsetof(SharedRingHeader, dwDataSize) == 65556 &&
              sizeof(SharedRingHeader::dwDataSize) == 4);
static_assert(sizeof(SharedRingHeader) == kRingHeaderSize);

// What PutRecord, GetRecord and Skip say beyond 0 and -1.
constexpr std::int32_t kRingDamaged = -2;  // the header makes no sense: nothing stored or taken
constexpr std::int32_t kRingMisfit = -3;   // an entry's length is out of its buffer's bounds
constexpr std::int32_t kRingTooLarge = -4; // more bytes than the data area can ever hold

// One entry of a record handed to PutRecord().
struct RingPiece {
    const void* pData;
    std::uint32_t cb;
};

// One record handed to PutRecords(): its entries in order.
struct RingRecord {
    const RingPiece* pPieces;
    std::uint32_t count;
};

// Where the get side stands: the slot the next get reads and the read
// position. Every get moves it on, and a Reset or a Repair puts it at {0, 0}.
struct RingMark {
    std::uint32_t dwGetIndex;
    std::uint32_t dwReadPos;
    bool operator==(const RingMark&) const = default;
};

// Where GetRecord() puts one entry of a record: cb bytes at pData, for an
// entry of cbLeast to cb bytes.
struct RingBuffer {
    void* pData;
    std::uint32_t cb;
    std::int32_t lLength; // set: the entry's length, or -1 when it was not taken
    std::uint32_t cbLeast = 0;
};

// One process's attachment to a ring. Every operation returns 0 (or a length,
// or a count) on success and -1 on failure; only PutRecord, GetRecord and
// Skip say why.
//
// A header is sound when every value is in range for the mapping and the
// slot table chains the queued entries: the first begins at dwReadPos, each
// begins where the one before ended, together they are shorter than the
// data area, and the last ends at dwWritePos. Anything else is damage, done
// by a process that does not follow the rules; the operations never act on
// it, and Repair() rebuilds it.
class CSharedRing {
  public:
    CSharedRing() = default;
    ~CSharedRing();
    CSharedRing(const CSharedRing&) = delete;
    CSharedRing& operator=(const CSharedRing&) = delete;

    // Creates the ring (or takes over an existing one of that name, which must
    // be large enough) and empties it.
    std::int32_t Create(const char* name, std::uint32_t dataSize);
    // Attaches to an existing ring as it stands.
    std::int32_t Open(const char* name);

    // Queues one entry of n bytes, n below the data size. Waits while the ring
    // is full, until there is room or the ring closes.
    std::int32_t Put(const void* src, std::uint32_t n);
    // Queues the entries of one record as one unit: they become visible to
    // readers together, after all of them are in place. kRingTooLarge when
    // they are not shorter than the data area together, kRingDamaged when
    // the header's own end (the write position, the last slot) is not sound.
    std::int32_t PutRecord(const RingPiece* pieces, std::uint32_t count);
    // Puts several records, in order, under one hold of the put semaphore:
    // each becomes visible on its own, as PutRecord makes it, so a reader
    // may take the first while the rest are copied. results[i] is what
    // PutRecord would have said of record i; a record that cannot be put
    // does not stop the ones after it, but a wait that ends stops them all
    // (-1 for the rest). 0 when every record went in, else -1.
    std::int32_t PutRecords(const RingRecord* records, std::uint32_t count, std::int32_t* results);
    // Whether a record of `bytes` bytes in `entries` entries would go in now
    // without waiting, as the header stands, read without a semaphore.
    bool Room(std::uint64_t bytes, std::uint32_t entries) const;

    // Takes the next entry into dst, which holds capacity bytes, and returns its
    // length. Waits while the ring is empty, until an entry comes, the ring
    // closes or *pGiveUp (if given) is set: then -1. An entry longer than
    // capacity is taken out and dropped: -1.
    std::int32_t Get(void* dst, std::uint32_t capacity, const std::atomic<bool>* pGiveUp = nullptr);
    // Takes the next count entries, one into each buffer, under one hold of
    // the get semaphore: a record read in one go. Waits, as Get does, until
    // all count entries are queued. 0 when it took them; -1 when the wait
    // ended; kRingDamaged for a header that is not sound, kRingMisfit when an
    // entry's length is out of its buffer's bounds (each lLength then says
    // its entry's length): both take nothing.
    std::int32_t GetRecord(RingBuffer* buffers, std::uint32_t count,
                           const std::atomic<bool>* pGiveUp = nullptr);
    // Takes out the next entry unread, waiting as Get does: 0, -1 when the
    // wait ended, kRingDamaged as GetRecord.
    std::int32_t Skip(const std::atomic<bool>* pGiveUp = nullptr);
    // The lengths of the first count queued entries, or of as many as are
    // queued, without taking them and without a semaphore, as Count: how
    // many it gave (0 while detached), or -1 for a header that is not sound
    // even allowing for a put under way.
    std::int32_t Peek(std::uint32_t* lengths, std::uint32_t count) const;

    // Where the get side stands now, or would stand once the next `entries`
    // queued entries are taken (they must be settled, as Peek gives them),
    // read without a semaphore. {kRingSlots, 0}, which no header holds,
    // while detached.
    RingMark Mark(std::uint32_t entries = 0) const;

    // Data bytes the ring holds; 0 while detached. Set as it attaches,
    // before its users put or get.
    std::uint32_t DataCapacity() const { return m_cbDataCapacity; }

    // Entries queued, 0 to 8191; 0 while detached, -1 for a damaged header.
    std::int32_t Count() const;
    // Empties the ring. A put that waits for room meanwhile stores its entry
    // into the emptied ring afterwards. Gives up (-1) when the ring closes or
    // *pGiveUp is set while it waits for the semaphores.
    std::int32_t Reset(const std::atomic<bool>* pGiveUp = nullptr);
    // Whether the shared header is not sound. Read without the semaphores:
    // a put or a get under way in another thread or process can make a
    // sound header look damaged for a moment. Repair() tells for sure.
    bool Damaged() const;
    // Rebuilds a header that is not sound, judged with both semaphores held,
    // so while no put or get is under way: the data size from what is really
    // mapped, the ring empty; what it held is lost. 1 when it rebuilt the
    // header, 0 when the header was sound, -1 when it gave up waiting (as
    // Reset does).
    std::int32_t Repair(const std::atomic<bool>* pGiveUp = nullptr);
    // Detaches. Puts and gets waiting in other threads give up within one
    // poll interval (10 ms), and Close returns once they have.
    std::int32_t Close();

  private:
    class CWaitEnd;
    class CSemaphoreHold;

    // One operation under way on this object. Close waits until none is, so
    // that the mapping never goes away under one.
    class COperation {
      public:
        explicit COperation(const CSharedRing& ring) : m_ring(ring) { ++ring.m_lBusy; }
        ~COperation() { --m_ring.m_lBusy; }
        COperation(const COperation&) = delete;
        COperation& operator=(const COperation&) = delete;
        // false once Close has begun, or while detached: hands off the mapping.
        bool Admitted() const { return !m_ring.m_bClosing.load() && m_ring.Attached(); }

      private:
        const CSharedRing& m_ring;
    };

    bool Attached() const { return m_pHeader.load(std::memory_order_acquire) != nullptr; }
    // Data bytes the mapping really holds, whatever the header says.
    std::uint32_t MappedDataCapacity() const;
    bool Attach(std::uint32_t dataCapacity);
    void Detach();
    // The data size, or 0 if the shared header holds one this mapping cannot back.
    std::uint32_t CheckedDataSize() const;
    // How many of the first `most` queued entries the header vouches for:
    // they chain from the read position and lie before the write position,
    // which is where one of the queued entries ends (or the read position);
    // those after it belong to a put under way, which moves the write
    // position last. -1 when the entries looked at are not so. *pAll: all
    // queued entries looked at and vouched for.
    std::int32_t Settled(std::uint32_t most, bool* pAll = nullptr) const;
    // Settled, all of them, and the write position after the last.
    bool Sound() const;
    // Puts one record with the put semaphore held, waiting for room as
    // PutRecord does; the hold is let go of when that wait ends.
    std::int32_t PutHeld(const RingRecord& record, CSemaphoreHold& hold, const CWaitEnd& end);
    // Copies and publishes a record that is known to fit; put semaphore held.
    std::int32_t PutLocked(const RingPiece* pieces, std::uint32_t count, std::uint32_t size,
                           std::uint32_t write, std::uint32_t put);
    // Empties the ring with both semaphores held; repairing, only a damaged
    // one, and with the data size of what is really mapped. 1 when it
    // emptied the ring, 0 when the header was sound, -1 when it gave up.
    std::int32_t Empty(const std::atomic<bool>* pGiveUp, bool bRepair);
    // GetRecord, Get and Skip: takes count entries, and with bTakeMisfits
    // also entries out of their buffers' bounds (copying none of those);
    // then -1. A buffer without pData takes its entry unread.
    std::int32_t Take(RingBuffer* buffers, std::uint32_t count, bool bTakeMisfits,
                      const std::atomic<bool>* pGiveUp);
    // Takes out slot get, which is queued in a sound header, into buffer
    // when it fits; get semaphore held. false, with nothing taken, when the
    // slot is out of range after all.
    bool GetLocked(RingBuffer& buffer, std::uint32_t size, std::uint32_t get);

    std::atomic<SharedRingHeader*> m_pHeader{nullptr};
    unsigned char* m_pData = nullptr;
    std::uint32_t m_cbDataCapacity = 0; // data bytes this object's mapping really holds
    CNamedMapping m_mapping;
    CNamedSemaphore m_putSemaphore;
    CNamedSemaphore m_getSemaphore;
    std::atomic<bool> m_bClosing{false};
    mutable std::atomic<int> m_lBusy{0}; // operations under way
};
