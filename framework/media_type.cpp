/*
 * Copies and frees AM_MEDIA_TYPE structures together with what they own, a format block in COM
 * task memory and a reference on pUnk. The free functions work on bare structures; CMediaType
 * builds on them, copying through Set and cleaning up through FreeMediaType. cbFormat and pbFormat
 * are changed together, as later copies and frees read both.
 */
#include "framework/media_type.h"

#include <cstring>

namespace {

// Constructors run this before Set, which frees the old contents and would otherwise free garbage
// pointers.
void ClearType(AM_MEDIA_TYPE& type) {
    std::memset(&type, 0, sizeof type);
    type.lSampleSize = 1;
    type.bFixedSizeSamples = TRUE;
}

} // namespace

void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.cbFormat != 0 || type.pbFormat)
        CoTaskMemFree(type.pbFormat);
    type.cbFormat = 0;
    type.pbFormat = nullptr;
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pType) {
    if (!pType)
        return;
    FreeMediaType(*pType);
    CoTaskMemFree(pType);
}

// The target's old contents are overwritten, not freed, so an owning target must be freed first,
// as Set does. A length without a block, or a block without a length, is copied as no format.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pTarget, const AM_MEDIA_TYPE* pSource) {
    *pTarget = *pSource;
    if (pSource->cbFormat != 0 && pSource->pbFormat) {
        pTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pSource->cbFormat));
        if (!pTarget->pbFormat) {
            pTarget->cbFormat = 0;
            // The structure copy brought this pointer over without a reference; left in place, a
            // later free would release one the target never took.
            pTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pTarget->pbFormat, pSource->pbFormat, pSource->cbFormat);
    } else {
        pTarget->pbFormat = nullptr;
        pTarget->cbFormat = 0;
    }
    if (pTarget->pUnk)
        pTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSource) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type)
        return nullptr;
    if (FAILED(CopyMediaType(type, pSource))) {
        // A failed copy owns neither a block nor pUnk, so only the structure itself is left to
        // free.
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

CMediaType::CMediaType() {
    ClearType(*this);
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type) {
    ClearType(*this);
    // A constructor cannot pass on E_OUTOFMEMORY; the object then has the source's GUIDs but no
    // format.
    Set(type);
}

CMediaType::CMediaType(const CMediaType& type) : AM_MEDIA_TYPE() {
    ClearType(*this);
    Set(type);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
    Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& type) {
    Set(type);
    return *this;
}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
    // On self-assignment, freeing first would destroy the source.
    if (&type == this)
        return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &type);
}

void CMediaType::SetSampleSize(ULONG cbSize) {
    if (cbSize == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = cbSize;
    }
}

void CMediaType::SetVariableSize() {
    bFixedSizeSamples = FALSE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == cbFormat && pbFormat) {
        std::memset(pbFormat, 0, length);
        return pbFormat;
    }
    // Asking for at least one byte makes null mean failure even for length 0. The old block is
    // freed only once the new one exists, so a failure changes nothing.
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    // Growing from 88 to 100 bytes keeps all 88 and leaves 12 zeros; shrinking to 40 keeps the
    // first 40.
    if (pbFormat)
        std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG length) {
    BYTE* block = AllocFormatBuffer(length);
    if (!block)
        return FALSE;
    std::memcpy(block, pFormat, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}
