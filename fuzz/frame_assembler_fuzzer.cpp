// Cuts the input into datagrams (a 2-byte length before each), feeds them to
// one CFrameAssembler over two real rings, and after every datagram takes out
// whatever the rings hold and checks it against the datagrams fed so far,
// and the assembler's counts against the records and the sequence.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "diag/user_output.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_rings.h"
#include "net/protocol/frame_assembler.h"

namespace {

constexpr int kLongestDatagram = kReceiveBufferSize + 16; // a few over what a receive returns
constexpr std::size_t kFragmentsKept = 128;               // fragIndex is an s8

FuzzRings& TheRings() {
    static FuzzRings rings("fa");
    return rings;
}

// A datagram that reached a stream's reassembly.
struct Fed {
    DataHeader header;
    std::vector<std::uint8_t> bytes;
    bool Last() const { return header.fragIndex == header.fragCount; }
};

// What the assembler must have seen of the sequence: the same rules the
// receiver documents, kept independently so the records can be judged.
class CSequenceModel {
  public:
    // The stream the datagram goes to, or nullptr when it goes nowhere.
    std::deque<Fed>* Feed(const std::uint8_t* datagram, int length) {
        DataHeader header;
        if (!ReadDataHeader(datagram, length, header))
            return nullptr;
        if (m_lastSeq != 0 && header.seq != m_lastSeq + 1) {
            if (header.seq <= m_lastSeq) {
                ++m_counts.oldOrRepeated;
                return nullptr;
            }
            m_counts.lost += header.seq - m_lastSeq - 1;
        }
        m_lastSeq = header.seq;
        ++m_counts.sequenced;
        std::deque<Fed>* stream = nullptr;
        if (header.streamType == STREAM_VIDEO)
            stream = &m_video;
        else if (header.streamType == STREAM_AUDIO && m_gateOpen)
            stream = &m_audio;
        if (header.streamType == STREAM_VIDEO && header.fragIndex == header.fragCount &&
            header.keyFlag != 0)
            m_gateOpen = true;
        if (stream) {
            stream->push_back({header, std::vector<std::uint8_t>(datagram, datagram + length)});
            if (stream->size() > kFragmentsKept)
                stream->pop_front();
        }
        return stream;
    }
    bool IsVideo(const std::deque<Fed>* stream) const { return stream == &m_video; }
    // What the sequence check must have counted so far.
    const ReceiverCounts& Counts() const { return m_counts; }

  private:
    ReceiverCounts m_counts;
    std::uint32_t m_lastSeq = 0;
    bool m_gateOpen = false;
    std::deque<Fed> m_video;
    std::deque<Fed> m_audio;
};

struct Record {
    std::uint8_t key[4] = {};
    std::uint8_t start[8] = {};
    std::uint8_t stop[8] = {};
    std::vector<std::uint8_t> data;
};

// Takes one whole record out of a ring that holds one.
Record TakeRecord(CSharedRing& ring, bool video) {
    Record record;
    record.data.resize(CFrameAssembler::kFrameBufferSize);
    if (video)
        Require(ring.Get(record.key, 4) == 4, "video key entry is 4 bytes");
    Require(ring.Get(record.start, 8) == 8, "start time entry is 8 bytes");
    Require(ring.Get(record.stop, 8) == 8, "stop time entry is 8 bytes");
    const std::int32_t n = ring.Get(record.data.data(), std::uint32_t(record.data.size()));
    Require(n >= 0 && n <= CFrameAssembler::kFrameBufferSize, "data entry at most 65536 bytes");
    record.data.resize(std::size_t(n));
    Require(ring.Count() == 0, "ring empty after taking the record");
    return record;
}

// A record is the last fragment just fed joined to the fragIndex - 1
// fragments fed before it, all of that frame, none of them a last fragment.
void CheckRecord(const Record& record, const std::deque<Fed>& stream, bool video) {
    const Fed& last = stream.back();
    const int fragments = last.header.fragIndex;
    Require(last.Last() && fragments >= 1, "written by a frame's last fragment");
    Require(std::size_t(fragments) <= stream.size(), "made of fragments that were fed");
    std::vector<std::uint8_t> expected;
    for (std::size_t i = stream.size() - std::size_t(fragments); i < stream.size(); ++i) {
        const Fed& part = stream[i];
        if (&part != &last) {
            Require(!part.Last(), "no earlier last fragment inside a frame");
            Require(part.header.frameId == last.header.frameId, "fragments of one frame id");
        }
        expected.insert(expected.end(), part.bytes.begin() + kDataHeaderSize, part.bytes.end());
    }
    Require(record.data == expected, "data is the fragments' payloads in order");

    const std::uint8_t* bytes = last.bytes.data();
    Require(std::memcmp(record.start, bytes + kStartTimeOffset, 8) == 0, "start time as sent");
    if (video) {
        const std::uint8_t key[4] = {last.header.keyFlag, 0, 0, 0};
        Require(std::memcmp(record.key, key, 4) == 0, "key flag widened");
        Require(std::memcmp(record.stop, bytes + kStartTimeOffset, 8) == 0, "video stop = start");
    } else {
        Require(std::memcmp(record.stop, bytes + kStopTimeOffset, 8) == 0, "stop time as sent");
    }
}

// The records counted are the records in the rings, and the sequence counts
// are the model's.
void CheckCounts(const ReceiverCounts& counts, const ReceiverCounts& before, FuzzRings& rings,
                 const CSequenceModel& model) {
    Require(counts.videoFrames - before.videoFrames == (rings.video.Count() == 4 ? 1u : 0u),
            "a video frame is counted when a video record is put");
    Require(counts.audioFrames - before.audioFrames == (rings.audio.Count() == 3 ? 1u : 0u),
            "an audio frame is counted when an audio record is put");
    const ReceiverCounts& expected = model.Counts();
    Require(counts.sequenced == expected.sequenced, "datagrams taken into the sequence");
    Require(counts.lost == expected.lost, "seqs found missing");
    Require(counts.oldOrRepeated == expected.oldOrRepeated, "old or repeated datagrams");
}

void CheckRings(FuzzRings& rings, CSequenceModel& model, const std::deque<Fed>* fedTo) {
    const std::int32_t video = rings.video.Count();
    const std::int32_t audio = rings.audio.Count();
    Require(video == 0 || video == 4, "video ring holds nothing or one whole record");
    Require(audio == 0 || audio == 3, "audio ring holds nothing or one whole record");
    if (video != 0) {
        Require(fedTo && model.IsVideo(fedTo), "video record from a video datagram");
        CheckRecord(TakeRecord(rings.video, true), *fedTo, true);
    }
    if (audio != 0) {
        Require(fedTo && !model.IsVideo(fedTo), "audio record from an audio datagram");
        CheckRecord(TakeRecord(rings.audio, false), *fedTo, false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CQuietSink quiet;
    diag::SetUserOutputSink(&quiet);
    FuzzRings& rings = TheRings();
    Require(rings.video.Reset() == 0 && rings.audio.Reset() == 0, "rings reset");

    ReceiverCounts counts;
    auto assembler = CFrameAssembler::Create(rings.video, rings.audio, counts);
    Require(assembler != nullptr, "assembler created");
    CSequenceModel model;
    CFuzzInput input(data, size);
    while (!input.Empty()) {
        const std::size_t length = input.U16() % (kLongestDatagram + 1);
        const auto bytes = input.Bytes(length);
        // A buffer of exactly the datagram's size, so that reading past it shows.
        const std::vector<std::uint8_t> datagram(bytes.begin(), bytes.end());
        const ReceiverCounts before = counts;
        assembler->OnDatagram(datagram.data(), int(datagram.size()));
        assembler->Flush(); // each frame into its ring at once, to check it there
        const std::deque<Fed>* fedTo = model.Feed(datagram.data(), int(datagram.size()));
        CheckCounts(counts, before, rings, model);
        CheckRings(rings, model, fedTo);
    }
    return 0;
}
