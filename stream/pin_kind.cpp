/*
 * Describes the two pins to DirectShow: a constant table holds one row per stream kind, and the
 * row's fill function writes that kind's media type. Each function first builds the format block
 * and copies it to the caller's buffer, then sets the matching types, subtype and sample size on
 * the media type. The fill functions are local to their namespace and are reached through the
 * table's pointers. Assertions tie the block sizes and the row order to what the callers index and
 * allocate by.
 */
#include "stream/pin_kind.h"

#include <dshow.h>
#include <mmreg.h>
#include <uuids.h>

#include <cstring>

namespace {

// {44495658-0000-0010-8000-00AA00389B71}: the FOURCC subtype "XVID".
const GUID kSubtypeXvid = {
    0x44495658, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// {00000031-0000-0010-8000-00AA00389B71}: the wave-format subtype of GSM 6.10.
const GUID kSubtypeGsm610 = {
    0x00000031, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr DWORD kFourccXvid = 0x44495658;
constexpr ULONG kVideoFormatSize = sizeof(VIDEOINFOHEADER); // 88
constexpr ULONG kWaveFormatSize = 18; // WAVEFORMATEX up to cbSize, without tail padding
constexpr ULONG kAudioFormatSize = kWaveFormatSize + 2; // and the samples per block
constexpr WORD kGsmSamplesPerBlock = 320;
constexpr DWORD kGsmSampleRate = 44100;
constexpr WORD kGsmBlockAlign = 65;
// Multiplies before it divides, since 65 / 320 alone would be 0 in integers: 44100 * 65 = 2866500,
// and / 320 gives 8957, the fraction dropped.
constexpr DWORD kGsmBytesPerSecond = kGsmSampleRate * kGsmBlockAlign / kGsmSamplesPerBlock;

static_assert(kVideoFormatSize == 88 && kAudioFormatSize == 20);
static_assert(kGsmBytesPerSecond == 8957);

// pFormat must have room for kVideoFormatSize bytes, the cbFormat of the video row.
void FillVideoType(const PinFormat& format, CMediaType* pMediaType, BYTE* pFormat) {
    const LONG width = format.lWidth, height = format.lHeight;
    // Three bytes a pixel, to match the 24 bits below: 320 x 240 gives 230400.
    const DWORD imageSize = DWORD(width) * DWORD(height) * 3;
    VIDEOINFOHEADER info{};
    info.rcSource = RECT{0, 0, width, height};
    info.rcTarget = info.rcSource;
    info.AvgTimePerFrame = format.lFrameDuration;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = kFourccXvid;
    info.bmiHeader.biSizeImage = imageSize;
    std::memcpy(pFormat, &info, kVideoFormatSize);

    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetSubtype(&kSubtypeXvid);
    pMediaType->SetSampleSize(imageSize);
    pMediaType->SetTemporalCompression(TRUE);
    pMediaType->SetVariableSize(); // frames vary; the size stays as a hint
}

void FillAudioType(const PinFormat&, CMediaType* pMediaType, BYTE* pFormat) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_GSM610;
    wave.nChannels = 1;
    wave.nSamplesPerSec = kGsmSampleRate;
    wave.nAvgBytesPerSec = kGsmBytesPerSecond;
    wave.nBlockAlign = kGsmBlockAlign;
    wave.wBitsPerSample = 0;
    // Counts the bytes that follow the structure, here the two of samplesPerBlock.
    wave.cbSize = 2;
    // Copies 18 bytes rather than sizeof wave, so that the extra field starts right after cbSize.
    std::memcpy(pFormat, &wave, kWaveFormatSize);
    // Low byte first: 320 is 0x0140, so the bytes are 0x40, 0x01.
    const BYTE samplesPerBlock[2] = {BYTE(kGsmSamplesPerBlock & 0xFF),
                                     BYTE(kGsmSamplesPerBlock >> 8)};
    std::memcpy(pFormat + kWaveFormatSize, samplesPerBlock, 2);

    pMediaType->SetType(&MEDIATYPE_Audio);
    pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
    pMediaType->SetSubtype(&kSubtypeGsm610);
    pMediaType->SetSampleSize(kGsmBlockAlign);
    pMediaType->SetTemporalCompression(FALSE);
}

} // namespace

// Being constexpr, the table can be checked by the static_assert below.
constexpr PinKindRow kPinKindRows[kStreamKinds] = {
    {StreamKind::Video, L"Video", kVideoRingName, &MEDIATYPE_Video, &kSubtypeXvid, kVideoFormatSize,
     FillVideoType, true, "Video ring damaged: rebuilt, what it held is lost\n"},
    {StreamKind::Audio, L"Audio", kAudioRingName, &MEDIATYPE_Audio, &kSubtypeGsm610,
     kAudioFormatSize, FillAudioType, false, "Audio ring damaged: rebuilt, what it held is lost\n"},
};

namespace {

// PinRow indexes the table without a search, so a row out of place would give a pin the other
// stream's ring and format.
constexpr bool RowsInKindOrder() {
    for (int i = 0; i < kStreamKinds; ++i)
        if (KindIndex(kPinKindRows[i].kind) != i)
            return false;
    return true;
}
static_assert(RowsInKindOrder(), "each kind's row stands at its value");

} // namespace
