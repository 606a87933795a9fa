// Frame records read from a ring whose header another process scribbles on:
// the input puts records (whole, or entry by entry), the rest of a record
// cut by an emptying, records of the wrong form, scribbles over the header
// and the slot table, and reads. Whatever the header holds, a read must be
// one of three things, exactly:
//
// - a whole record: its entries are the queued ones the header vouches for
//   (chained from the read position, before the write position), of the
//   record's lengths, and the bytes delivered are theirs, nothing else;
// - a wait, on a sound header holding less than a record;
// - a rebuild, reported, after which the ring is sound and empty.
//
// Never a read that just fails, never a wait on a header that makes no sense,
// no access outside the mapping. While nothing was scribbled since the ring
// was last emptied, the records come out exactly as they were put, and none
// is taken for damage.

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/guarded_ring.h"
#include "queue/frame_record.h"
#include "queue/shared_ring.h"

namespace {

using Result = CRecordReader::Result;

// Small areas wrap often; the largest holds a payload of kMostPayload and more.
constexpr std::uint32_t kDataSizes[] = {64, 1000, kMostPayload + 4000};

struct Extent {
    std::uint32_t start, end;
};

std::uint32_t Length(Extent e, std::uint32_t size) {
    return e.end >= e.start ? e.end - e.start : size - e.start + e.end;
}

// The shared area as it was before a read.
struct Snapshot {
    explicit Snapshot(RingUnderTest& t)
        : header(t.Header()),
          data(static_cast<const std::uint8_t*>(t.raw.View()) + kRingHeaderSize,
               static_cast<const std::uint8_t*>(t.raw.View()) + kRingHeaderSize + t.dataSize),
          capacity(t.dataSize) {}

    // The first n queued entries, if the header vouches for them: in range,
    // chained from the read position, ending before the write position.
    bool Head(std::uint32_t n, Extent* out) const {
        const std::uint32_t size = header.dwDataSize, w = header.dwWritePos, r = header.dwReadPos,
                            put = header.dwPutIndex, get = header.dwGetIndex;
        if (size == 0 || size > capacity || w >= size || r >= size || put >= kRingSlots ||
            get >= kRingSlots || (put + kRingSlots - get) % kRingSlots < n)
            return false;
        const std::uint64_t unread = Length({r, w}, size);
        std::uint64_t bytes = 0;
        std::uint32_t pos = r;
        for (std::uint32_t i = 0; i < n; ++i) {
            const SharedRingSlot& slot = header.aEntries[(get + i) % kRingSlots];
            if (slot.dwStart != pos || slot.dwEnd >= size)
                return false;
            out[i] = {slot.dwStart, slot.dwEnd};
            bytes += Length(out[i], size);
            if (bytes > unread)
                return false;
            pos = slot.dwEnd;
        }
        return true;
    }
    // Every queued entry vouched for, and the last ending at the write position.
    bool Sound() const {
        const std::uint32_t queued =
            (header.dwPutIndex + kRingSlots - header.dwGetIndex) % kRingSlots;
        std::vector<Extent> all(queued + 1);
        if (header.dwPutIndex >= kRingSlots || header.dwGetIndex >= kRingSlots ||
            !Head(queued, all.data()))
            return false;
        return (queued == 0 ? header.dwReadPos : all[queued - 1].end) == header.dwWritePos;
    }
    // The bytes of e, joined where it wraps.
    std::vector<std::uint8_t> Bytes(Extent e) const {
        std::vector<std::uint8_t> bytes;
        const std::uint32_t n = Length(e, header.dwDataSize);
        for (std::uint32_t i = 0; i < n; ++i)
            bytes.push_back(data[(e.start + i) % header.dwDataSize]);
        return bytes;
    }

    SharedRingHeader header;
    std::vector<std::uint8_t> data;
    std::uint32_t capacity;
};

// Record i: key flag i, start time i * 400000 repeated, payload n bytes of i.
struct PutRecord {
    std::uint32_t id;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> PayloadOf(std::uint32_t id, std::uint32_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::uint32_t i = 0; i < n; ++i)
        bytes[i] = std::uint8_t(id * 29 + i * 13 + (i >> 8));
    return bytes;
}

class CRecordsUnderTest {
  public:
    CRecordsUnderTest(RingUnderTest& t, bool video)
        : m_t(t), m_bVideo(video),
          m_reader(t.ring, video ? RecordForm::KeyedFrame : RecordForm::TimedFrame) {
        // What an earlier input scribbled stays in the header: mend it first.
        t.Header().dwDataSize = t.dataSize;
        Require(m_reader.Reset(nullptr) == 0, "reset succeeds");
        Emptied();
    }

    void Put(CFuzzInput& input, bool entryByEntry, bool misfit);
    void PutCutRest(CFuzzInput& input);
    void Scribble(CFuzzInput& input);
    void Read(CFuzzInput& input);
    void Reset() {
        Require(m_reader.Reset(nullptr) == 0, "reset succeeds");
        Emptied();
        // A reset leaves the data size as it finds it.
        m_known = Snapshot(m_t).Sound();
    }

  private:
    std::uint32_t Entries() const { return m_bVideo ? 4 : 3; }
    void Emptied() {
        m_known = true;
        m_expected.clear();
        m_cLeading = Entries() - 1;
    }
    // Bytes and slots a sound header has free.
    bool Room(std::uint64_t bytes, std::uint32_t entries) const;
    void PutEntries(const std::vector<std::vector<std::uint8_t>>& entries, std::size_t first,
                    bool whole);
    std::vector<std::vector<std::uint8_t>> EntriesOf(std::uint32_t id,
                                                     const std::vector<std::uint8_t>& payload);
    void CheckTaken(const Snapshot& before, const FrameRecord& record,
                    const std::vector<std::uint8_t>& payload, std::uint32_t cbPayload);

    RingUnderTest& m_t;
    const bool m_bVideo;
    CRecordReader m_reader;
    bool m_known = true; // nothing scribbled since the ring was emptied
    std::deque<PutRecord> m_expected;
    std::uint32_t m_cLeading = 0; // entries a read may still pass over
    std::uint32_t m_nextId = 1;
};

bool CRecordsUnderTest::Room(std::uint64_t bytes, std::uint32_t entries) const {
    const SharedRingHeader& h = m_t.Header();
    const std::uint64_t unread = Length({h.dwReadPos, h.dwWritePos}, h.dwDataSize);
    const std::uint32_t queued = (h.dwPutIndex + kRingSlots - h.dwGetIndex) % kRingSlots;
    return unread + bytes < h.dwDataSize && queued + entries < kRingSlots;
}

std::vector<std::vector<std::uint8_t>>
CRecordsUnderTest::EntriesOf(std::uint32_t id, const std::vector<std::uint8_t>& payload) {
    const std::int64_t start = std::int64_t(id) * 400000;
    std::vector<std::vector<std::uint8_t>> entries;
    if (m_bVideo)
        entries.emplace_back(reinterpret_cast<const std::uint8_t*>(&id),
                             reinterpret_cast<const std::uint8_t*>(&id) + 4);
    for (int i = 0; i < 2; ++i)
        entries.emplace_back(reinterpret_cast<const std::uint8_t*>(&start),
                             reinterpret_cast<const std::uint8_t*>(&start) + 8);
    entries.push_back(payload);
    return entries;
}

void CRecordsUnderTest::PutEntries(const std::vector<std::vector<std::uint8_t>>& entries,
                                   std::size_t first, bool whole) {
    std::vector<RingPiece> pieces;
    for (std::size_t i = first; i < entries.size(); ++i)
        pieces.push_back({entries[i].data(), std::uint32_t(entries[i].size())});
    if (whole) {
        Require(m_t.ring.PutRecord(pieces.data(), std::uint32_t(pieces.size())) == 0,
                "a record that fits is put");
    } else {
        for (const RingPiece& piece : pieces)
            Require(m_t.ring.Put(piece.pData, piece.cb) == 0, "an entry that fits is put");
    }
}

void CRecordsUnderTest::Put(CFuzzInput& input, bool entryByEntry, bool misfit) {
    // Puts wait for room, which this one thread must not: only where the
    // header is known to be sound, and only what fits.
    if (!m_known)
        return;
    const std::uint32_t most = std::min<std::uint32_t>(kMostPayload + 2, m_t.dataSize);
    const std::uint32_t n = std::uint32_t(input.U32() % most);
    const std::uint32_t id = m_nextId++;
    auto entries = EntriesOf(id, PayloadOf(id, n));
    if (misfit)
        entries[input.Byte() % (entries.size() - 1)].resize(input.Byte() % 12);
    std::uint64_t bytes = 0;
    for (const auto& entry : entries)
        bytes += entry.size();
    if (!Room(bytes, std::uint32_t(entries.size())))
        return;
    PutEntries(entries, 0, !entryByEntry);
    // A payload over the limit, or an entry of the wrong length, is damage.
    if (misfit || n > kMostPayload)
        m_known = false;
    else
        m_expected.push_back({id, PayloadOf(id, n)});
}

void CRecordsUnderTest::PutCutRest(CFuzzInput& input) {
    // Right after an emptying, the rest of a record a writer was putting
    // entry by entry: video only, where such a rest cannot pass for a
    // record's beginning (an audio rest of a time and an 8-byte payload can).
    if (!m_known || !m_bVideo || !m_expected.empty() || m_cLeading != Entries() - 1 ||
        m_t.Header().dwPutIndex != m_t.Header().dwGetIndex)
        return;
    const std::uint32_t n = std::min<std::uint32_t>(input.U16(), m_t.dataSize / 2);
    const auto entries = EntriesOf(0, PayloadOf(0, n));
    const std::size_t first = 1 + input.Byte() % (entries.size() - 1);
    std::uint64_t bytes = 0;
    for (std::size_t i = first; i < entries.size(); ++i)
        bytes += entries[i].size();
    if (Room(bytes, std::uint32_t(entries.size() - first)))
        PutEntries(entries, first, false);
}

void CRecordsUnderTest::Scribble(CFuzzInput& input) {
    SharedRingHeader& h = m_t.Header();
    const std::uint8_t what = input.Byte();
    const std::uint32_t get = h.dwGetIndex % kRingSlots;
    std::uint32_t* words[] = {&h.dwWritePos,
                              &h.dwReadPos,
                              &h.dwPutIndex,
                              &h.dwGetIndex,
                              &h.dwDataSize,
                              &h.aEntries[(get + what / 16 % 5) % kRingSlots].dwStart,
                              &h.aEntries[(get + what / 16 % 5) % kRingSlots].dwEnd,
                              &h.aEntries[(h.dwPutIndex + kRingSlots - 1) % kRingSlots].dwEnd,
                              &h.aEntries[input.U16() % kRingSlots].dwStart};
    std::uint32_t& word = *words[what % std::size(words)];
    // Mostly in range: near what was there, or anywhere in the area or table.
    switch (input.Byte() % 4) {
    case 0:
        word += std::uint32_t(std::int8_t(input.Byte()));
        break;
    case 1:
        word = input.U32() % m_t.dataSize;
        break;
    case 2:
        word = input.U16() % kRingSlots;
        break;
    default:
        word = input.U32();
        break;
    }
    m_known = false;
}

void CRecordsUnderTest::CheckTaken(const Snapshot& before, const FrameRecord& record,
                                   const std::vector<std::uint8_t>& payload,
                                   std::uint32_t cbPayload) {
    // Which entries were taken: those before the get index now, after any
    // passed over.
    const std::uint32_t entries = Entries();
    const std::uint32_t passed =
        (m_t.Header().dwGetIndex + 2 * kRingSlots - entries - before.header.dwGetIndex) %
        kRingSlots;
    Require(passed <= m_cLeading, "passes over no more than a cut record's rest");
    Extent head[8] = {};
    Require(before.Head(passed + entries, head), "takes only entries the header vouches for");
    const Extent* taken = head + passed;
    const std::uint32_t size = before.header.dwDataSize;
    const std::uint32_t first = m_bVideo ? 0 : 1;
    const std::uint32_t lengths[] = {4, 8, 8};
    for (std::uint32_t i = 0; i + 1 < entries; ++i)
        Require(Length(taken[i], size) == lengths[first + i], "entries of the record's lengths");
    const std::uint32_t n = Length(taken[entries - 1], size);
    Require(n <= std::min(kMostPayload, cbPayload) && record.lPayload == std::int32_t(n),
            "a payload within its bounds");
    // The bytes delivered are those of the entries, nothing else.
    const std::uint8_t* fields[] = {reinterpret_cast<const std::uint8_t*>(&record.dwKeyFlag),
                                    reinterpret_cast<const std::uint8_t*>(&record.llStart),
                                    reinterpret_cast<const std::uint8_t*>(&record.llStop)};
    for (std::uint32_t i = 0; i + 1 < entries; ++i) {
        const auto bytes = before.Bytes(taken[i]);
        Require(std::equal(bytes.begin(), bytes.end(), fields[first + i]), "field bytes");
    }
    const auto bytes = before.Bytes(taken[entries - 1]);
    Require(std::equal(bytes.begin(), bytes.end(), payload.begin()), "payload bytes");
    m_cLeading = 0;
    if (!m_known)
        return;
    Require(!m_expected.empty(), "a record where one was put");
    const PutRecord expected = m_expected.front();
    m_expected.pop_front();
    Require(record.llStart == std::int64_t(expected.id) * 400000 &&
                record.llStop == record.llStart && (!m_bVideo || record.dwKeyFlag == expected.id),
            "the record put next");
    Require(record.lPayload == std::int32_t(expected.payload.size()) &&
                std::equal(expected.payload.begin(), expected.payload.end(), payload.begin()),
            "the payload put next");
}

void CRecordsUnderTest::Read(CFuzzInput& input) {
    const Snapshot before(m_t);
    // Exactly sized, so that a copy past its end shows; never below the
    // largest payload, as a pin's sample buffer is not.
    const std::uint32_t cbPayload = kMostPayload + input.Byte() % 32;
    std::vector<std::uint8_t> payload(cbPayload);
    FrameRecord record;
    const Result result = m_reader.Read(record, payload.data(), cbPayload, nullptr);
    switch (result) {
    case Result::Taken:
        CheckTaken(before, record, payload, cbPayload);
        break;
    case Result::Waiting: {
        // Only a sound ring holding less than a record makes a read wait.
        const Snapshot after(m_t);
        Require(after.Sound(), "waits only on a sound header");
        const std::uint32_t queued =
            (after.header.dwPutIndex + kRingSlots - after.header.dwGetIndex) % kRingSlots;
        Require(queued < Entries(), "waits only while less than a record is queued");
        const std::uint32_t passed =
            (after.header.dwGetIndex + kRingSlots - before.header.dwGetIndex) % kRingSlots;
        Require(passed <= m_cLeading, "passes over no more than a cut record's rest");
        m_cLeading -= passed;
        Require(!m_known || m_expected.empty(), "no wait while a record put is queued");
        break;
    }
    case Result::Rebuilt:
        Require(!m_known, "nothing taken for damage that was not");
        Require(Snapshot(m_t).Sound() && m_t.ring.Count() == 0, "rebuilt sound and empty");
        Emptied();
        break;
    case Result::Ended:
        Require(false, "a read never just fails");
    }
}

RingUnderTest& RingOfSize(std::size_t index) {
    static std::unique_ptr<RingUnderTest> rings[std::size(kDataSizes)];
    if (!rings[index])
        rings[index] = std::make_unique<RingUnderTest>("records", kDataSizes[index]);
    return *rings[index];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFuzzInput input(data, size);
    const std::uint8_t setup = input.Byte();
    CRecordsUnderTest records(RingOfSize(setup % std::size(kDataSizes)), setup & 0x80);
    while (!input.Empty()) {
        switch (input.Byte() % 8) {
        case 0:
            records.Put(input, false, false);
            break;
        case 1:
            records.Put(input, true, false);
            break;
        case 2:
            records.Put(input, input.Byte() & 1, true);
            break;
        case 3:
            records.PutCutRest(input);
            break;
        case 4:
            records.Scribble(input);
            break;
        case 5:
            records.Reset();
            break;
        default:
            records.Read(input);
            break;
        }
    }
    return 0;
}
