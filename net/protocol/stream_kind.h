#pragma once

// The kinds of stream a broadcast carries, as the exchange with the server
// and the rings know them: one row each. The pins' side of the same kinds
// (names, rings' names, media types) is in stream/pin_kind.h, which follows
// the order of the rows here. A kind of its own is a row in each, and a ring
// more where the receiver's host hands the assembler its rings.

#include <cstdint>

#include "net/protocol/receiver_statistics.h"
#include "net/protocol/wire_format.h"
#include "queue/frame_record.h"

enum class StreamKind { Video, Audio };
constexpr int kStreamKinds = 2;

struct StreamKindRow {
    StreamKind kind;
    std::uint8_t streamType; // a data datagram's stream code
    RecordForm record;       // the form of its ring's records
    // Its key frames open the gate that holds every stream back until the
    // first of them; the other kinds wait behind it.
    bool bOpensKeyGate;
    char cDebugTag;                         // as in "<V> <LOST PACKT> 3"
    std::uint64_t ReceiverCounts::*pFrames; // the records its ring took
};

inline constexpr StreamKindRow kStreamKindRows[kStreamKinds] = {
    {StreamKind::Video, STREAM_VIDEO, RecordForm::KeyedFrame, true, 'V',
     &ReceiverCounts::videoFrames},
    {StreamKind::Audio, STREAM_AUDIO, RecordForm::TimedFrame, false, 'A',
     &ReceiverCounts::audioFrames},
};

constexpr int KindIndex(StreamKind kind) {
    return static_cast<int>(kind);
}

constexpr const StreamKindRow& KindRow(StreamKind kind) {
    return kStreamKindRows[KindIndex(kind)];
}

// The row of a datagram's stream code; null for a code of no kind.
constexpr const StreamKindRow* RowOfStreamType(std::uint8_t streamType) {
    for (const StreamKindRow& row : kStreamKindRows)
        if (row.streamType == streamType)
            return &row;
    return nullptr;
}

constexpr bool RowsInKindOrder() {
    for (int i = 0; i < kStreamKinds; ++i)
        if (KindIndex(kStreamKindRows[i].kind) != i)
            return false;
    return true;
}
static_assert(RowsInKindOrder(), "each kind's row stands at its value");
