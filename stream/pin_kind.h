#pragma once

// The pins' side of each stream kind, one row each in the order of
// net/protocol/stream_kind.h: the pin's name, its ring's fixed name, its
// media type and how its samples are timed. The filter makes a pin of each
// row and the module registers the same rows.

#include <windows.h>

#include "framework/media_type.h"
#include "net/protocol/stream_kind.h"

constexpr char kVideoRingName[] = "DIVX_TO_ZANT.DUMP";
constexpr char kAudioRingName[] = "GSM610_TO_ZANT.DUMP";

// What the server announced of the stream, as the media types tell it.
struct PinFormat {
    LONG lFrameDuration;
    LONG lWidth;
    LONG lHeight;
};

struct PinKindRow {
    StreamKind kind;
    const WCHAR* pName;    // also the pin's id
    const char* pRingName; // the fixed one; see CRingNames
    const GUID* pMajorType;
    const GUID* pSubtype;
    ULONG cbFormat; // of the format block pFillType fills
    // The pin's one media type, its format block allocated at cbFormat bytes.
    void (*pFillType)(const PinFormat& format, CMediaType* pMediaType, BYTE* pFormat);
    // Its samples last the frame period and are sync points only where
    // marked; otherwise each is an instant whose sync flag is left alone.
    bool bFramePeriod;
    const char* pRebuiltLine; // the debug line when its ring was rebuilt
};

extern const PinKindRow kPinKindRows[kStreamKinds];

inline const PinKindRow& PinRow(StreamKind kind) {
    return kPinKindRows[KindIndex(kind)];
}
