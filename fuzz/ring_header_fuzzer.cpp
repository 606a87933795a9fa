// A ring made by name, and a second mapping of the same name through which
// the input scribbles over the shared header between the ring operations it
// chooses. Nothing may touch memory outside the mapping and every result
// must be in range; while the header is untouched the ring must behave as a
// queue of the entries put.

#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/guarded_ring.h"
#include "queue/shared_ring.h"

namespace {

// Small areas wrap often; the last fills a page exactly with the header.
constexpr std::uint32_t kDataSizes[] = {1, 2, 3, 7, 64, 1000, 4096 - 24};

RingUnderTest& RingOfSize(std::size_t index) {
    static std::unique_ptr<RingUnderTest> rings[std::size(kDataSizes)];
    if (!rings[index])
        rings[index] = std::make_unique<RingUnderTest>("ring", kDataSizes[index]);
    return *rings[index];
}

std::uint32_t Queued(std::uint32_t put, std::uint32_t get) {
    return (put + kRingSlots - get) % kRingSlots;
}

// What a put of total bytes in count (1 to 6) entries will do, read from the
// header as the ring will read it: fail at once on damage or for its size,
// succeed, or wait for room (which this single thread must not ask for).
enum class PutOutcome { Damaged, TooLarge, Succeeds, Waits };

PutOutcome PredictPut(SharedRingHeader& h, std::uint32_t capacity, std::uint64_t total,
                      std::uint32_t count) {
    const std::uint32_t size = h.dwDataSize;
    const std::uint32_t w = h.dwWritePos, r = h.dwReadPos, put = h.dwPutIndex, get = h.dwGetIndex;
    if (size == 0 || size > capacity || w >= size || r >= size || put >= kRingSlots ||
        get >= kRingSlots)
        return PutOutcome::Damaged;
    // While an entry is queued, the last slot put ends at the write position.
    if (put != get && h.aEntries[(put + kRingSlots - 1) % kRingSlots].dwEnd != w)
        return PutOutcome::Damaged;
    if (total >= size)
        return PutOutcome::TooLarge;
    // The write position must stay behind the read position.
    const bool fits = w >= r ? (w + total < size || w + total - size < r) : w + total < r;
    if (fits && count <= kRingSlots - 1 - Queued(put, get))
        return PutOutcome::Succeeds;
    return PutOutcome::Waits;
}

// A get waits only while the header has no entry for it: none queued and the
// read position at the write position, or a first entry that begins at both
// and is not empty, whose put seems still under way (it moves the write
// position last).
bool GetWaits(SharedRingHeader& h, std::uint32_t capacity) {
    const std::uint32_t size = h.dwDataSize;
    const std::uint32_t w = h.dwWritePos, r = h.dwReadPos, put = h.dwPutIndex, get = h.dwGetIndex;
    if (size == 0 || size > capacity || w >= size || r >= size || put >= kRingSlots ||
        get >= kRingSlots || r != w)
        return false;
    const SharedRingSlot& first = h.aEntries[get];
    return put == get || (first.dwStart == r && first.dwEnd < size && first.dwEnd != r);
}

std::uint32_t ScribbleValue(CFuzzInput& input, std::uint32_t dataSize) {
    switch (input.Byte() % 4) {
    case 0:
        return input.U32();
    case 1:
        return input.Byte();
    case 2:
        return dataSize + std::uint32_t(std::int8_t(input.Byte()));
    default:
        return 0xFFFFFFFFu - input.Byte();
    }
}

void Scribble(CFuzzInput& input, RingUnderTest& t) {
    SharedRingHeader& h = t.Header();
    const std::uint8_t what = input.Byte();
    const std::uint32_t value = ScribbleValue(input, t.dataSize);
    const std::uint32_t last = (h.dwPutIndex + kRingSlots - 1) % kRingSlots;
    SharedRingSlot& next = h.aEntries[h.dwGetIndex % kRingSlots];
    SharedRingSlot& newest = h.aEntries[last];
    SharedRingSlot& any = h.aEntries[input.U16() % kRingSlots];
    std::uint32_t* words[] = {
        &h.dwWritePos, &h.dwReadPos,    &h.dwPutIndex,
        &h.dwGetIndex, &h.dwDataSize,   &next.dwStart,
        &next.dwEnd,   &newest.dwStart, &newest.dwEnd,
        &any.dwStart,  &any.dwEnd,      reinterpret_cast<std::uint32_t*>(&h.lAttachCount)};
    *words[what % std::size(words)] = value;
}

// The entries put while the header stayed as the ring itself left it.
class CQueueModel {
  public:
    void Forget() { m_known = false; }
    void Restart(bool known) {
        m_entries.clear();
        m_known = known;
    }
    bool Known() const { return m_known; }
    std::deque<std::vector<std::uint8_t>>& Entries() { return m_entries; }

  private:
    bool m_known = true;
    std::deque<std::vector<std::uint8_t>> m_entries;
};

std::vector<std::uint8_t> EntryBytes(CFuzzInput& input, std::uint32_t dataSize) {
    const std::size_t n = input.U16() % (dataSize + 3);
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = std::uint8_t(i * 13 + n);
    return bytes;
}

void DoPut(CFuzzInput& input, RingUnderTest& t, CQueueModel& model, bool asRecord) {
    const std::uint32_t pieces = asRecord ? input.Byte() % 6 + 1 : 1;
    std::vector<std::vector<std::uint8_t>> entries;
    std::vector<RingPiece> record;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < pieces; ++i)
        entries.push_back(EntryBytes(input, t.dataSize));
    for (const auto& entry : entries) {
        record.push_back({entry.data(), std::uint32_t(entry.size())});
        total += entry.size();
    }
    const PutOutcome outcome = PredictPut(t.Header(), t.dataSize, total, pieces);
    if (outcome == PutOutcome::Waits)
        return;
    const std::int32_t result = t.ring.PutRecord(record.data(), pieces);
    const std::int32_t expected = outcome == PutOutcome::Succeeds   ? 0
                                  : outcome == PutOutcome::TooLarge ? kRingTooLarge
                                                                    : kRingDamaged;
    Require(result == expected, "put result as the header says");
    if (result == 0 && model.Known())
        model.Entries().insert(model.Entries().end(), entries.begin(), entries.end());
}

void DoGet(CFuzzInput& input, RingUnderTest& t, CQueueModel& model) {
    if (GetWaits(t.Header(), t.dataSize))
        return;
    const std::uint32_t capacity = input.U16() % (t.dataSize + 3);
    // Exactly sized, so that a copy longer than the capacity shows.
    std::vector<std::uint8_t> out(capacity);
    std::uint8_t none = 0;
    const std::int32_t n = t.ring.Get(capacity ? out.data() : &none, capacity);
    Require(n >= -1 && (n < 0 || std::uint32_t(n) <= capacity), "get length within capacity");
    Require(n < 0 || std::uint32_t(n) < t.dataSize, "get length below the data size");
    if (!model.Known())
        return;
    Require(!model.Entries().empty(), "get from a sound ring holding entries");
    const std::vector<std::uint8_t> expected = std::move(model.Entries().front());
    model.Entries().pop_front();
    if (expected.size() > capacity) {
        Require(n == -1, "too long an entry is dropped as -1");
    } else {
        Require(n == std::int32_t(expected.size()) &&
                    std::equal(expected.begin(), expected.end(), out.begin()),
                "entries come out as they went in");
    }
}

void DoCount(RingUnderTest& t, CQueueModel& model) {
    const std::int32_t n = t.ring.Count();
    Require(n >= -1 && n < std::int32_t(kRingSlots), "count in range");
    if (model.Known())
        Require(n == std::int32_t(model.Entries().size()), "count of a sound ring");
}

void DoReset(RingUnderTest& t, CQueueModel& model) {
    Require(t.ring.Reset() == 0, "reset succeeds");
    model.Restart(t.Header().dwDataSize == t.dataSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFuzzInput input(data, size);
    RingUnderTest& t = RingOfSize(input.Byte() % std::size(kDataSizes));
    // What an earlier input scribbled stays in the header: mend it first.
    t.Header().dwDataSize = t.dataSize;
    CQueueModel model;
    DoReset(t, model);
    while (!input.Empty()) {
        switch (input.Byte() % 7) {
        case 0:
            Scribble(input, t);
            model.Forget();
            break;
        case 1:
            DoPut(input, t, model, false);
            break;
        case 2:
            DoPut(input, t, model, true);
            break;
        case 3:
            DoGet(input, t, model);
            break;
        case 4:
            DoCount(t, model);
            break;
        case 5:
            DoReset(t, model);
            break;
        default:
            t.Header().dwDataSize = t.dataSize;
            DoReset(t, model);
            break;
        }
    }
    return 0;
}
