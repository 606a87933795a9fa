#include "queue/shared_ring.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "diag/trace.h"

// Everything read from the shared area comes from whatever process opened the
// same name, so each header value is read once, checked against the mapping
// this object really has, and only then used. A damaged header fails the
// operation; it never makes us touch memory outside the mapping, nor take
// an entry whose slot does not follow from the header.
//
// The four position and index words are shared between a putter and a getter
// that run at the same time without each other's semaphore. They are read and
// written whole, with release on write and acquire on read, in the order:
// data, slot, dwPutIndex, dwWritePos on the put side; copy, dwGetIndex,
// dwReadPos on the get side.

namespace {

constexpr unsigned kPollMilliseconds = 10;
constexpr auto kPollInterval = std::chrono::milliseconds(kPollMilliseconds);
constexpr std::uint32_t kMaxDataSize = 0x7FFFFFFFu - kRingHeaderSize;

std::uint32_t LoadWord(std::uint32_t& word) {
    return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_acquire);
}

void StoreWord(std::uint32_t& word, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_release);
}

std::uint32_t Queued(std::uint32_t put, std::uint32_t get) {
    return (put + kRingSlots - get) % kRingSlots;
}

// True when n more bytes at w keep the write position behind the read
// position r; an entry ending exactly at the end of the area wraps to 0.
// The length of the entry from start to end, which wraps when end < start.
std::uint32_t EntryLength(std::uint32_t start, std::uint32_t end, std::uint32_t size) {
    return end >= start ? end - start : size - start + end;
}

bool Fits(std::uint64_t w, std::uint64_t r, std::uint64_t n, std::uint64_t size) {
    if (w >= r)
        return w + n < size || w + n - size < r;
    return w + n < r;
}

} // namespace

// What ends a wait: the ring closing, or the caller giving up.
class CSharedRing::CWaitEnd {
  public:
    CWaitEnd(const std::atomic<bool>& closing, const std::atomic<bool>* pGiveUp)
        : m_bClosing(closing), m_pGiveUp(pGiveUp) {}
    bool Reached() const { return m_bClosing.load() || (m_pGiveUp && m_pGiveUp->load()); }

  private:
    const std::atomic<bool>& m_bClosing;
    const std::atomic<bool>* m_pGiveUp;
};

// A semaphore held by this scope. It is taken in slices of one poll interval,
// so that the end of the wait is noticed even while another party (perhaps
// another process, perhaps for ever) holds it; and waits for room or entries
// let go of it between their polls, so that a Reset can get in meanwhile.
class CSharedRing::CSemaphoreHold {
  public:
    CSemaphoreHold(CNamedSemaphore& semaphore, const CWaitEnd& end)
        : m_semaphore(semaphore), m_end(end) {
        Acquire();
    }
    ~CSemaphoreHold() { Release(); }
    CSemaphoreHold(const CSemaphoreHold&) = delete;
    CSemaphoreHold& operator=(const CSemaphoreHold&) = delete;

    bool Held() const { return m_bHeld; }
    bool Acquire() {
        for (;;) {
            switch (m_semaphore.Wait(kPollMilliseconds)) {
            case CNamedSemaphore::WaitResult::Acquired:
                return m_bHeld = true;
            case CNamedSemaphore::WaitResult::Failed:
                return false;
            case CNamedSemaphore::WaitResult::TimedOut:
                if (m_end.Reached())
                    return false;
            }
        }
    }
    void Release() {
        if (m_bHeld)
            m_semaphore.Release();
        m_bHeld = false;
    }

  private:
    CNamedSemaphore& m_semaphore;
    const CWaitEnd& m_end;
    bool m_bHeld = false;
};

CSharedRing::~CSharedRing() {
    if (Attached())
        Close();
}

std::int32_t CSharedRing::Create(const char* name, std::uint32_t dataSize) {
    if (Attached() || !name || dataSize == 0 || dataSize > kMaxDataSize)
        return -1;
    char getName[260], putName[260];
    if (std::snprintf(getName, sizeof getName, "G%s", name) >= int(sizeof getName) ||
        std::snprintf(putName, sizeof putName, "P%s", name) >= int(sizeof putName))
        return -1;

    // A mapping of that name that already exists keeps its size, which must
    // still hold the data area asked for.
    if (!m_mapping.Create(name, dataSize + kRingHeaderSize) ||
        m_mapping.Size() < std::size_t(dataSize) + kRingHeaderSize) {
        Detach();
        return -1;
    }
    auto* header = static_cast<SharedRingHeader*>(m_mapping.View());
    StoreWord(header->dwDataSize, dataSize);
    // Every attachment counts what is really mapped, so that a header
    // rebuilt by any of them suits them all.
    if (!m_getSemaphore.Create(getName) || !m_putSemaphore.Create(putName) ||
        !Attach(MappedDataCapacity())) {
        Detach();
        return -1;
    }
    std::atomic_ref<std::int32_t>(header->lAttachCount).fetch_add(1);
    StoreWord(header->dwPutIndex, 0);
    StoreWord(header->dwGetIndex, 0);
    StoreWord(header->dwWritePos, 0);
    StoreWord(header->dwReadPos, 0);
    return 0;
}

std::int32_t CSharedRing::Open(const char* name) {
    if (Attached() || !name)
        return -1;
    char getName[260], putName[260];
    if (std::snprintf(getName, sizeof getName, "G%s", name) >= int(sizeof getName) ||
        std::snprintf(putName, sizeof putName, "P%s", name) >= int(sizeof putName))
        return -1;
    if (!m_mapping.Open(name) || m_mapping.Size() <= kRingHeaderSize ||
        !m_getSemaphore.Open(getName) || !m_putSemaphore.Open(putName)) {
        Detach();
        return -1;
    }
    if (!Attach(MappedDataCapacity())) {
        Detach();
        return -1;
    }
    std::atomic_ref<std::int32_t>(m_pHeader.load()->lAttachCount).fetch_add(1);
    return 0;
}

std::uint32_t CSharedRing::MappedDataCapacity() const {
    const std::size_t capacity = m_mapping.Size() - kRingHeaderSize;
    return capacity > kMaxDataSize ? kMaxDataSize : std::uint32_t(capacity);
}

bool CSharedRing::Attach(std::uint32_t dataCapacity) {
    auto* header = static_cast<SharedRingHeader*>(m_mapping.View());
    if (!header)
        return false;
    m_pData = reinterpret_cast<unsigned char*>(header) + kRingHeaderSize;
    m_cbDataCapacity = dataCapacity;
    m_bClosing.store(false, std::memory_order_release);
    m_pHeader.store(header, std::memory_order_release);
    return true;
}

void CSharedRing::Detach() {
    m_pHeader.store(nullptr, std::memory_order_release);
    m_pData = nullptr;
    m_cbDataCapacity = 0;
    m_getSemaphore.Close();
    m_putSemaphore.Close();
    m_mapping.Close();
}

std::uint32_t CSharedRing::CheckedDataSize() const {
    std::uint32_t size = LoadWord(m_pHeader.load(std::memory_order_acquire)->dwDataSize);
    return size <= m_cbDataCapacity ? size : 0;
}

std::int32_t CSharedRing::Settled(std::uint32_t most, bool* pAll) const {
    const std::uint32_t size = CheckedDataSize();
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    // The write position first: a put moves it after the index, so the
    // entries up to it are in the table by the time the index is read.
    const std::uint32_t write = LoadWord(header->dwWritePos);
    const std::uint32_t put = LoadWord(header->dwPutIndex);
    const std::uint32_t get = LoadWord(header->dwGetIndex);
    const std::uint32_t read = LoadWord(header->dwReadPos);
    if (size == 0 || write >= size || read >= size || put >= kRingSlots || get >= kRingSlots)
        return -1;
    // The entries up to the write position are the unread bytes.
    const std::uint64_t unread = EntryLength(read, write, size);
    const std::uint32_t queued = Queued(put, get);
    const std::uint32_t walk = std::min(queued, most);
    std::uint32_t pos = read;
    std::uint64_t bytes = 0;
    std::uint32_t settled = 0;
    for (std::uint32_t n = 0; n < walk; ++n) {
        const SharedRingSlot& slot = header->aEntries[(get + n) % kRingSlots];
        const std::uint32_t start = LoadWord(const_cast<std::uint32_t&>(slot.dwStart));
        const std::uint32_t end = LoadWord(const_cast<std::uint32_t&>(slot.dwEnd));
        if (start != pos || end >= size)
            return -1;
        const std::uint64_t before = bytes;
        bytes += EntryLength(start, end, size);
        // The write position inside an entry, or before it without having
        // been where one ended: no put leaves it there. (So the bytes up to
        // it fit the data area, as the unread bytes do.)
        if (bytes > unread && before != unread && settled == n)
            return -1;
        if (bytes <= unread)
            settled = n + 1;
        pos = end;
    }
    // Past the last entry is no put's doing either.
    if (walk == queued && bytes != unread && settled == walk)
        return -1;
    if (pAll)
        *pAll = walk == queued && settled == queued;
    return std::int32_t(settled);
}

bool CSharedRing::Sound() const {
    bool bAll = false;
    return Settled(kRingSlots, &bAll) >= 0 && bAll;
}

std::int32_t CSharedRing::Put(const void* src, std::uint32_t n) {
    RingPiece piece{src, n};
    return PutRecord(&piece, 1) == 0 ? 0 : -1;
}

std::int32_t CSharedRing::PutRecord(const RingPiece* pieces, std::uint32_t count) {
    const RingRecord record{pieces, count};
    std::int32_t result = -1;
    PutRecords(&record, 1, &result);
    return result;
}

std::int32_t CSharedRing::PutRecords(const RingRecord* records, std::uint32_t count,
                                     std::int32_t* results) {
    if (!records || !results)
        return -1;
    for (std::uint32_t i = 0; i < count; ++i)
        results[i] = -1;
    COperation operation(*this);
    if (!operation.Admitted())
        return -1;
    const CWaitEnd end(m_bClosing, nullptr);
    CSemaphoreHold hold(m_putSemaphore, end);
    if (!hold.Held())
        return -1;
    bool bAll = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        results[i] = PutHeld(records[i], hold, end);
        bAll = bAll && results[i] == 0;
        if (!hold.Held())
            break; // the wait for room ended
    }
    return bAll ? 0 : -1;
}

std::int32_t CSharedRing::PutHeld(const RingRecord& record, CSemaphoreHold& hold,
                                  const CWaitEnd& end) {
    const RingPiece* pieces = record.pPieces;
    const std::uint32_t count = record.count;
    if (!pieces || count == 0 || count >= kRingSlots)
        return -1;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!pieces[i].pData && pieces[i].cb != 0)
            return -1;
        total += pieces[i].cb;
    }

    for (unsigned polls = 0;; ++polls) {
        SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
        std::uint32_t size = CheckedDataSize();
        std::uint32_t write = LoadWord(header->dwWritePos);
        std::uint32_t read = LoadWord(header->dwReadPos);
        std::uint32_t put = LoadWord(header->dwPutIndex);
        std::uint32_t get = LoadWord(header->dwGetIndex);
        if (size == 0 || write >= size || read >= size || put >= kRingSlots || get >= kRingSlots)
            return kRingDamaged;
        // The write position and the last slot are this side's own: while an
        // entry is queued, it ends where the next one is to begin. (The get
        // side's words may be half way through a get.)
        SharedRingSlot& last = header->aEntries[(put + kRingSlots - 1) % kRingSlots];
        if (put != get && LoadWord(last.dwEnd) != write)
            return kRingDamaged;
        // An entry must be shorter than the data area; such a put could never
        // fit, so it fails instead of waiting for ever.
        if (total >= size)
            return kRingTooLarge;
        if (Fits(write, read, total, size) && count <= kRingSlots - 1 - Queued(put, get))
            return PutLocked(pieces, count, size, write, put);

        if (polls % (1000 / kPollMilliseconds) == 0)
            LUX5_TRACE("ring %p: full, the put waits for room, %u s", static_cast<void*>(this),
                       polls / (1000 / kPollMilliseconds));
        hold.Release();
        std::this_thread::sleep_for(kPollInterval);
        if (end.Reached() || !hold.Acquire())
            return -1;
    }
}

bool CSharedRing::Room(std::uint64_t bytes, std::uint32_t entries) const {
    COperation operation(*this);
    if (!operation.Admitted())
        return false;
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    const std::uint32_t size = CheckedDataSize();
    const std::uint32_t write = LoadWord(header->dwWritePos);
    const std::uint32_t read = LoadWord(header->dwReadPos);
    const std::uint32_t put = LoadWord(header->dwPutIndex);
    const std::uint32_t get = LoadWord(header->dwGetIndex);
    if (size == 0 || write >= size || read >= size || put >= kRingSlots || get >= kRingSlots)
        return false;
    return Fits(write, read, bytes, size) && entries <= kRingSlots - 1 - Queued(put, get);
}

std::int32_t CSharedRing::PutLocked(const RingPiece* pieces, std::uint32_t count,
                                    std::uint32_t size, std::uint32_t write, std::uint32_t put) {
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    std::uint32_t pos = write;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto* src = static_cast<const unsigned char*>(pieces[i].pData);
        std::uint32_t n = pieces[i].cb;
        std::uint32_t tail = size - pos; // bytes up to the end of the area
        std::uint32_t next;
        if (n < tail) {
            if (n)
                std::memcpy(m_pData + pos, src, n);
            next = pos + n;
        } else {
            std::memcpy(m_pData + pos, src, tail);
            if (n > tail)
                std::memcpy(m_pData, src + tail, n - tail);
            next = n - tail;
        }
        SharedRingSlot& slot = header->aEntries[(put + i) % kRingSlots];
        StoreWord(slot.dwStart, pos);
        StoreWord(slot.dwEnd, next);
        pos = next;
    }
    StoreWord(header->dwPutIndex, (put + count) % kRingSlots);
    StoreWord(header->dwWritePos, pos);
    return 0;
}

std::int32_t CSharedRing::Get(void* dst, std::uint32_t capacity, const std::atomic<bool>* pGiveUp) {
    if (!dst)
        return -1;
    RingBuffer buffer{dst, capacity, -1};
    return Take(&buffer, 1, true, pGiveUp) == 0 ? buffer.lLength : -1;
}

std::int32_t CSharedRing::GetRecord(RingBuffer* buffers, std::uint32_t count,
                                    const std::atomic<bool>* pGiveUp) {
    if (!buffers)
        return -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!buffers[i].pData)
            return -1;
    }
    return Take(buffers, count, false, pGiveUp);
}

std::int32_t CSharedRing::Skip(const std::atomic<bool>* pGiveUp) {
    RingBuffer unread{nullptr, 0xFFFFFFFFu, -1};
    return Take(&unread, 1, false, pGiveUp);
}

std::int32_t CSharedRing::Take(RingBuffer* buffers, std::uint32_t count, bool bTakeMisfits,
                               const std::atomic<bool>* pGiveUp) {
    COperation operation(*this);
    if (count == 0 || count >= kRingSlots || !operation.Admitted())
        return -1;
    for (std::uint32_t i = 0; i < count; ++i)
        buffers[i].lLength = -1;
    const CWaitEnd end(m_bClosing, pGiveUp);
    CSemaphoreHold hold(m_getSemaphore, end);
    if (!hold.Held())
        return -1;
    for (;;) {
        SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
        const std::uint32_t size = CheckedDataSize();
        const std::uint32_t get = LoadWord(header->dwGetIndex);
        // Entries past the write position belong to a put still under way.
        const std::int32_t settled = Settled(count);
        if (settled < 0 || size == 0 || get >= kRingSlots)
            return kRingDamaged;
        if (std::uint32_t(settled) >= count) {
            bool bMisfit = false;
            for (std::uint32_t i = 0; i < count; ++i) {
                SharedRingSlot& slot = header->aEntries[(get + i) % kRingSlots];
                const std::uint32_t length =
                    EntryLength(LoadWord(slot.dwStart), LoadWord(slot.dwEnd), size);
                buffers[i].lLength = std::int32_t(length);
                bMisfit = bMisfit || length < buffers[i].cbLeast || length > buffers[i].cb;
            }
            if (bMisfit && !bTakeMisfits)
                return kRingMisfit;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!GetLocked(buffers[i], size, (get + i) % kRingSlots))
                    return kRingDamaged;
            }
            return bMisfit ? -1 : 0;
        }

        hold.Release();
        std::this_thread::sleep_for(kPollInterval);
        if (end.Reached() || !hold.Acquire())
            return -1;
    }
}

bool CSharedRing::GetLocked(RingBuffer& buffer, std::uint32_t size, std::uint32_t get) {
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    // Read again, and only these values used: the slot may have been
    // scribbled on since the header was found sound.
    std::uint32_t start = LoadWord(header->aEntries[get].dwStart);
    std::uint32_t end = LoadWord(header->aEntries[get].dwEnd);
    if (start >= size || end >= size)
        return false;
    std::uint32_t length = EntryLength(start, end, size);
    buffer.lLength = -1;
    if (length >= buffer.cbLeast && length <= buffer.cb) {
        if (auto* dst = static_cast<unsigned char*>(buffer.pData)) {
            if (end >= start) {
                std::memcpy(dst, m_pData + start, length);
            } else {
                std::memcpy(dst, m_pData + start, size - start);
                std::memcpy(dst + (size - start), m_pData, end);
            }
        }
        buffer.lLength = std::int32_t(length);
    }
    // An entry out of bounds is taken out all the same, so that the ring
    // goes on with the next one.
    StoreWord(header->dwGetIndex, (get + 1) % kRingSlots);
    StoreWord(header->dwReadPos, end);
    return true;
}

RingMark CSharedRing::Mark(std::uint32_t entries) const {
    COperation operation(*this);
    if (!operation.Admitted())
        return {kRingSlots, 0};
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    const std::uint32_t get = LoadWord(header->dwGetIndex);
    const std::uint32_t read = LoadWord(header->dwReadPos);
    if (entries == 0 || get >= kRingSlots)
        return {get, read};
    // A get leaves the read position where its entry ends.
    const SharedRingSlot& last = header->aEntries[(get + entries - 1) % kRingSlots];
    return {(get + entries) % kRingSlots, LoadWord(const_cast<std::uint32_t&>(last.dwEnd))};
}

std::int32_t CSharedRing::Count() const {
    COperation operation(*this);
    if (!operation.Admitted())
        return 0;
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    std::uint32_t put = LoadWord(header->dwPutIndex);
    std::uint32_t get = LoadWord(header->dwGetIndex);
    if (put >= kRingSlots || get >= kRingSlots)
        return -1;
    return std::int32_t(Queued(put, get));
}

std::int32_t CSharedRing::Peek(std::uint32_t* lengths, std::uint32_t count) const {
    COperation operation(*this);
    if (!operation.Admitted())
        return 0;
    const std::int32_t settled = Settled(count);
    if (settled < 0)
        return -1;
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    const std::uint32_t size = CheckedDataSize();
    const std::uint32_t get = LoadWord(header->dwGetIndex);
    const std::uint32_t n = std::min(std::uint32_t(settled), count);
    for (std::uint32_t i = 0; i < n; ++i) {
        SharedRingSlot& slot = header->aEntries[(get + i) % kRingSlots];
        const std::uint32_t start = LoadWord(slot.dwStart);
        const std::uint32_t end = LoadWord(slot.dwEnd);
        if (size == 0 || get >= kRingSlots || start >= size || end >= size)
            return -1;
        lengths[i] = EntryLength(start, end, size);
    }
    return std::int32_t(n);
}

std::int32_t CSharedRing::Reset(const std::atomic<bool>* pGiveUp) {
    return Empty(pGiveUp, false) < 0 ? -1 : 0;
}

bool CSharedRing::Damaged() const {
    COperation operation(*this);
    return operation.Admitted() && !Sound();
}

std::int32_t CSharedRing::Repair(const std::atomic<bool>* pGiveUp) {
    return Empty(pGiveUp, true);
}

std::int32_t CSharedRing::Empty(const std::atomic<bool>* pGiveUp, bool bRepair) {
    COperation operation(*this);
    if (!operation.Admitted())
        return -1;
    // Put side first, then get side; nothing else ever holds both.
    const CWaitEnd end(m_bClosing, pGiveUp);
    CSemaphoreHold putHold(m_putSemaphore, end);
    if (!putHold.Held())
        return -1;
    CSemaphoreHold getHold(m_getSemaphore, end);
    if (!getHold.Held())
        return -1;
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    if (bRepair) {
        if (Sound())
            return 0;
        StoreWord(header->dwDataSize, m_cbDataCapacity);
    }
    StoreWord(header->dwGetIndex, 0);
    StoreWord(header->dwPutIndex, 0);
    StoreWord(header->dwReadPos, 0);
    StoreWord(header->dwWritePos, 0);
    return 1;
}

std::int32_t CSharedRing::Close() {
    m_bClosing.store(true);
    if (!Attached())
        return -1;
    // Operations on other threads notice the flag within one poll interval,
    // also while they wait for a semaphore or for room or entries; the
    // mapping stays until the last of them has left.
    while (m_lBusy.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SharedRingHeader* header = m_pHeader.load(std::memory_order_acquire);
    std::atomic_ref<std::int32_t>(header->lAttachCount).fetch_sub(1);
    Detach();
    return 0;
}
