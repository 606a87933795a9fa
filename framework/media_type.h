#pragma once

// CMediaType owns an AM_MEDIA_TYPE: its format block (COM task memory, so
// that other filters can free what we hand them) and its IUnknown. The free
// functions handle media types given to or received from other filters.

#include <windows.h>
#include <strmif.h>
#include <cguid.h>

class CMediaType : public AM_MEDIA_TYPE {
  public:
    CMediaType();
    CMediaType(const AM_MEDIA_TYPE& type);
    CMediaType(const CMediaType& type);
    CMediaType& operator=(const AM_MEDIA_TYPE& type);
    CMediaType& operator=(const CMediaType& type);
    ~CMediaType();

    // A deep copy; E_OUTOFMEMORY leaves this type without a format.
    HRESULT Set(const AM_MEDIA_TYPE& type);
    bool IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }

    void SetType(const GUID* pType) { majortype = *pType; }
    void SetSubtype(const GUID* pType) { subtype = *pType; }
    void SetFormatType(const GUID* pType) { formattype = *pType; }
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }
    // A nonzero size also marks the samples fixed-size.
    void SetSampleSize(ULONG cbSize);
    // Clears the fixed-size flag; the sample size stays as a hint.
    void SetVariableSize();

    // A zeroed format block of length bytes, replacing the old one; null when
    // memory runs out.
    BYTE* AllocFormatBuffer(ULONG length);
    // Keeps what fits of the old block.
    BYTE* ReallocFormatBuffer(ULONG length);
    // Copies length bytes into a new format block.
    BOOL SetFormat(const BYTE* pFormat, ULONG length);
    void ResetFormatBuffer();
};

// Releases what the type owns (format block, IUnknown) and leaves it empty.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a type allocated in task memory, as enumerators hand them out.
void DeleteMediaType(AM_MEDIA_TYPE* pType);
// A deep copy in task memory, for handing to another filter; null on no memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSource);
// A deep copy into an existing structure.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pTarget, const AM_MEDIA_TYPE* pSource);
