#include "net/protocol/frame_assembler.h"

#include <cstring>
#include <new>

#include "diag/user_output.h"

void CFrameAssembler::StreamState::Clear(std::uint32_t frameId) {
    dwFrameId = frameId;
    bCounted = false;
    lAssembled = 0;
    lFragments = 0;
}

bool CFrameAssembler::StreamState::Append(const std::uint8_t* payload, std::int32_t cb) {
    if (cb > kFrameBufferSize - lAssembled)
        return false;
    std::memcpy(pBuffer.get() + lAssembled, payload, std::size_t(cb));
    lAssembled += cb;
    return true;
}

std::unique_ptr<CFrameAssembler>
CFrameAssembler::Create(CSharedRing& videoRing, CSharedRing& audioRing, ReceiverCounts& counts) {
    CSharedRing* rings[kStreamKinds] = {};
    rings[KindIndex(StreamKind::Video)] = &videoRing;
    rings[KindIndex(StreamKind::Audio)] = &audioRing;
    std::unique_ptr<CFrameAssembler> assembler(new (std::nothrow) CFrameAssembler(counts));
    if (!assembler || !assembler->TakeBuffers(rings))
        return nullptr;
    return assembler;
}

CFrameAssembler::CFrameAssembler(ReceiverCounts& counts) : m_counts(counts) {
    for (int i = 0; i < kStreamKinds; ++i)
        m_streams[i].pRow = &kStreamKindRows[i];
}

bool CFrameAssembler::TakeBuffers(CSharedRing* const (&rings)[kStreamKinds]) {
    for (int i = 0; i < kStreamKinds; ++i) {
        StreamState& stream = m_streams[i];
        stream.pBuffer.reset(new (std::nothrow) std::uint8_t[kFrameBufferSize]);
        stream.pGathered.reset(new (std::nothrow) CGatheredPuts(*rings[i]));
        if (!stream.pBuffer || !stream.pGathered || !stream.pGathered->Allocate())
            return false;
    }
    return true;
}

bool CFrameAssembler::Gathering() const {
    for (const StreamState& stream : m_streams) {
        if (!stream.pGathered->Empty())
            return true;
    }
    return false;
}

void CFrameAssembler::Flush() {
    // The kinds' order is video first.
    for (StreamState& stream : m_streams)
        Count(stream, stream.pGathered->Flush());
    m_bGatherStarted = false;
}

void CFrameAssembler::FlushWhenDue(std::uint32_t nowMs) {
    if (!Gathering()) {
        m_bGatherStarted = false;
        return;
    }
    if (!m_bGatherStarted) {
        m_bGatherStarted = true;
        // A frame gathered in the millisecond of the point just flushed
        // waits for the next: one flush a point, not one a frame in it.
        const std::uint32_t dueMs = nowMs + poll_grid::MsUntilPoint(nowMs);
        m_dwFlushDueMs = dueMs == m_dwFlushDueMs ? dueMs + poll_grid::kPeriodMs : dueMs;
    }
    // Due once now is not before the due time, across the clock's wrap.
    if (std::int32_t(nowMs - m_dwFlushDueMs) >= 0)
        Flush();
}

std::uint32_t CFrameAssembler::MsUntilFlush(std::uint32_t most, bool bArriving) const {
    return (Gathering() || bArriving) && kQuietMs < most ? kQuietMs : most;
}

void CFrameAssembler::OnDatagram(const std::uint8_t* datagram, int length) {
    DataHeader header;
    // Too short for a header: not a data datagram, not part of the sequence.
    if (!ReadDataHeader(datagram, length, header) || !CheckSequence(header))
        return;
    const StreamKindRow* pRow = RowOfStreamType(header.streamType);
    if (!pRow)
        return;
    StreamState& stream = m_streams[KindIndex(pRow->kind)];
    if (pRow->bOpensKeyGate || m_bKeyGateOpen)
        OnFragment(stream, header, datagram, length);
    else if (header.fragIndex == header.fragCount)
        ++m_counts.beforeKey; // a frame ends, and there is no picture to go with it yet
}

bool CFrameAssembler::CheckSequence(const DataHeader& header) {
    const std::uint32_t seq = header.seq;
    if (m_dwLastSeq != 0 && seq != m_dwLastSeq + 1) {
        // A datagram of no kind is told under the first kind's tag.
        const StreamKindRow* pRow = RowOfStreamType(header.streamType);
        diag::DebugLineF("<%c> <LOST PACKT> %d\n", (pRow ? pRow : kStreamKindRows)->cDebugTag,
                         static_cast<int>(std::int32_t(seq - m_dwLastSeq - 1)));
        if (seq <= m_dwLastSeq) {
            ++m_counts.oldOrRepeated;
            return false;
        }
        m_counts.lost += seq - m_dwLastSeq - 1;
    }
    m_dwLastSeq = seq;
    ++m_counts.sequenced;
    return true;
}

void CFrameAssembler::OnFragment(StreamState& stream, const DataHeader& header,
                                 const std::uint8_t* datagram, int length) {
    if (stream.bFirstDatagram) {
        stream.bFirstDatagram = false;
        stream.dwFrameId = header.frameId;
    }
    if (header.fragIndex == header.fragCount) {
        OnLastFragment(stream, header, datagram, length);
        return;
    }

    if (header.frameId != stream.dwFrameId)
        DropUnfinishedFrame(stream, header.frameId); // a new frame: whatever the buffer held goes
    if (stream.Append(datagram + kDataHeaderSize, length - kDataHeaderSize)) {
        ++stream.lFragments;
        return;
    }
    // Too big for a frame: dropped whole, and counted once however many of
    // its fragments still come.
    const bool bCounted = stream.bCounted;
    stream.Clear(header.frameId);
    stream.bCounted = true;
    if (!bCounted)
        ++m_counts.tooLarge;
}

void CFrameAssembler::OnLastFragment(StreamState& stream, const DataHeader& header,
                                     const std::uint8_t* datagram, int length) {
    if (stream.pRow->bOpensKeyGate && header.keyFlag != 0)
        m_bKeyGateOpen = true;
    // Complete only when every earlier fragment arrived under this frame.
    // The count alone is not enough: after a frame lost its last fragment
    // and the next one lost its first ones, the count can match while the
    // buffer holds the other frame's data.
    const bool bOwnFragments = stream.lFragments == 0 || header.frameId == stream.dwFrameId;
    if (!bOwnFragments)
        DropUnfinishedFrame(stream, header.frameId);
    if (stream.bCounted && header.frameId == stream.dwFrameId) {
        // dropped as too large already
    } else if (!m_bKeyGateOpen) {
        ++m_counts.beforeKey;
    } else if (!bOwnFragments || stream.lFragments != header.fragIndex - 1) {
        ++m_counts.incomplete;
    } else {
        WriteFrame(stream, header, datagram, length);
    }
    stream.Clear(header.frameId);
}

void CFrameAssembler::DropUnfinishedFrame(StreamState& stream, std::uint32_t nextFrameId) {
    if (stream.lFragments != 0 && !stream.bCounted)
        ++m_counts.incomplete;
    stream.Clear(nextFrameId);
}

void CFrameAssembler::WriteFrame(StreamState& stream, const DataHeader& header,
                                 const std::uint8_t* datagram, int length) {
    const std::uint8_t* data = datagram + kDataHeaderSize;
    std::int32_t cb = length - kDataHeaderSize;
    if (stream.lAssembled != 0) {
        if (!stream.Append(data, cb)) {
            ++m_counts.tooLarge;
            return;
        }
        data = stream.pBuffer.get();
        cb = stream.lAssembled;
    } else if (cb > kFrameBufferSize) {
        ++m_counts.tooLarge;
        return;
    }

    PutRecord(stream, header, datagram, data, cb);
}

void CFrameAssembler::PutRecord(StreamState& stream, const DataHeader& header,
                                const std::uint8_t* datagram, const std::uint8_t* data,
                                std::int32_t cb) {
    // The times go into the record as the header's own 8 bytes.
    const std::uint8_t* startTime = datagram + kStartTimeOffset;
    const std::uint8_t* stopTime = datagram + kStopTimeOffset;
    const RingPiece payload{data, std::uint32_t(cb)};
    if (stream.pRow->record == RecordForm::KeyedFrame) {
        // Its stop time is its start: the pin times keyed frames by the frame rate.
        const std::uint8_t key[4] = {header.keyFlag, 0, 0, 0};
        const RingPiece record[] = {{key, 4}, {startTime, 8}, {startTime, 8}, payload};
        Count(stream, stream.pGathered->Add(record, RecordEntries(RecordForm::KeyedFrame)));
        return;
    }
    const RingPiece record[] = {{startTime, 8}, {stopTime, 8}, payload};
    Count(stream, stream.pGathered->Add(record, RecordEntries(RecordForm::TimedFrame)));
}

void CFrameAssembler::Count(const StreamState& stream, const CGatheredPuts::Outcome& outcome) {
    // A ring that closes or is damaged loses the frame uncounted: it was
    // neither written nor too large.
    m_counts.*stream.pRow->pFrames += outcome.written;
    m_counts.tooLarge += outcome.tooLarge;
}
