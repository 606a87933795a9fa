/*
 * Writes an AVI file in one pass from front to back. Create lays down headers with zero counts,
 * Write appends a chunk for each sample and notes it in an index held in memory, and Finish
 * appends that index and overwrites the headers with the final counts and sizes. m_dwSize grows
 * with each successful append, and chunk offsets and list sizes are computed from it. Write and
 * Finish share a lock but Create takes none, so it must have returned before the streams deliver.
 */
#include "tools/recorder/avi_writer.h"

#include <dshow.h>
#include <mmreg.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kAvifHasIndex = 0x10;
constexpr DWORD kAvifIsInterleaved = 0x100;
constexpr DWORD kAviifKeyFrame = 0x10;
constexpr DWORD kFourccXvid = MAKEFOURCC('X', 'V', 'I', 'D');
// Indexed by Stream. The digits are the stream's place among the strl lists, so Headers must
// describe video first.
const DWORD kChunkIds[2] = {MAKEFOURCC('0', '0', 'd', 'c'), MAKEFOURCC('0', '1', 'w', 'b')};

// Little-endian pieces of a RIFF header, appended in order.
class CRiffBytes {
  public:
    void Dword(DWORD value) {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(BYTE(value >> (8 * i)));
    }
    void Word(WORD value) {
        m_bytes.push_back(BYTE(value));
        m_bytes.push_back(BYTE(value >> 8));
    }
    void Bytes(const std::vector<BYTE>& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    // The list's or chunk's size is patched in when it is closed.
    std::size_t Open(DWORD kind, DWORD type = 0) {
        Dword(kind);
        // An offset, not a pointer, since the vector may move as it grows.
        const std::size_t at = m_bytes.size();
        Dword(0);
        if (type)
            Dword(type);
        return at;
    }
    // Inner chunks must be closed before the list around them, so that the list's size takes in
    // their data and padding.
    void Close(std::size_t at) {
        // Counts what follows the size field, without the pad byte: a chunk opened at 0 with 5
        // bytes of data has at = 4 and ends at 13, so its size is 5, and one zero byte then brings
        // the end to 14.
        const DWORD size = DWORD(m_bytes.size() - at - 4);
        std::memcpy(&m_bytes[at], &size, 4);
        if (m_bytes.size() % 2)
            m_bytes.push_back(0);
    }
    const std::vector<BYTE>& Get() const { return m_bytes; }

  private:
    std::vector<BYTE> m_bytes;
};

} // namespace

// Only the first picture found decides. A byte of 0x10 after the start code gives 0 and a key
// frame, 0x50 gives 1 and none; data too short to hold that byte gives false.
bool IsMpeg4KeyFrame(const BYTE* pData, long cb) {
    // The picture's start code, then two bits of coding type: 0 is intra.
    for (long i = 0; i + 4 < cb; ++i) {
        if (pData[i] == 0 && pData[i + 1] == 0 && pData[i + 2] == 1 && pData[i + 3] == 0xB6)
            return (pData[i + 4] >> 6) == 0;
    }
    return false;
}

HRESULT CAviWriter::Create(const std::wstring& path, const AM_MEDIA_TYPE& video,
                           const AM_MEDIA_TYPE& audio) {
    // The type and size are checked before the casts below, which read the format block as these
    // structures.
    if (video.formattype != FORMAT_VideoInfo || video.cbFormat < sizeof(VIDEOINFOHEADER) ||
        audio.formattype != FORMAT_WaveFormatEx || audio.cbFormat < sizeof(WAVEFORMATEX))
        return VFW_E_INVALIDMEDIATYPE;
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(video.pbFormat);
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(audio.pbFormat);
    // The frame time becomes the video scale and nBlockAlign the divisor in Write, so neither may
    // be zero.
    if (info->AvgTimePerFrame <= 0 || wave->nBlockAlign == 0 || wave->nSamplesPerSec == 0)
        return VFW_E_INVALIDMEDIATYPE;

    m_lWidth = info->bmiHeader.biWidth;
    m_lHeight = info->bmiHeader.biHeight;
    m_rtFrame = info->AvgTimePerFrame;
    StreamFormat& v = m_streams[kVideo];
    const auto* header = reinterpret_cast<const BYTE*>(&info->bmiHeader);
    v.format.assign(header, header + sizeof(BITMAPINFOHEADER));
    v.dwScale = DWORD(m_rtFrame);
    // Frame times are in units of 100 ns, ten million to the second, so rate over scale is frames
    // per second: 400000 gives 25.
    v.dwRate = 10000000;

    // A rate of blocks: each block is one "sample" of nBlockAlign bytes and
    // lasts the samples it codes, when the format says how many.
    StreamFormat& a = m_streams[kAudio];
    // cbSize is the format's own claim, so the copy is limited to the bytes the block really
    // holds.
    const ULONG cbWave = std::min<ULONG>(audio.cbFormat, sizeof(WAVEFORMATEX) + wave->cbSize);
    a.format.assign(audio.pbFormat, audio.pbFormat + cbWave);
    WORD samplesPerBlock = 0;
    if (wave->cbSize >= 2 && cbWave >= sizeof(WAVEFORMATEX) + 2)
        std::memcpy(&samplesPerBlock, audio.pbFormat + sizeof(WAVEFORMATEX), 2);
    a.dwSampleSize = wave->nBlockAlign;
    // Rate over scale is blocks per second either way. For GSM 6.10 at 8000 Hz, 320 samples per
    // block give 8000 / 320 = 25; without that count, 1625 bytes per second over blocks of 65 give
    // 25 as well.
    a.dwScale = samplesPerBlock ? samplesPerBlock : wave->nBlockAlign;
    a.dwRate = samplesPerBlock ? wave->nSamplesPerSec : wave->nAvgBytesPerSec;

    m_file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file)
        return HRESULT_FROM_WIN32(GetLastError());
    const std::vector<BYTE> headers = Headers();
    if (!WriteBytes(headers.data(), DWORD(headers.size())))
        return E_FAIL;
    // The headers end with the type 'movi', and index offsets count from that type, so the first
    // chunk has offset 4.
    m_dwMoviStart = m_dwSize - 4;
    return S_OK;
}

// RIFF 'AVI ' with the header list and the opening of 'movi'. Written once
// with zero counts at the start and again over itself at the end: its size
// does not depend on the counts.
std::vector<BYTE> CAviWriter::Headers() const {
    const StreamFormat& v = m_streams[kVideo];
    const StreamFormat& a = m_streams[kAudio];
    const DWORD largest = std::max(v.dwLargestChunk, a.dwLargestChunk);
    CRiffBytes riff;
    riff.Open(MAKEFOURCC('R', 'I', 'F', 'F'), MAKEFOURCC('A', 'V', 'I', ' '));
    const auto hdrl = riff.Open(MAKEFOURCC('L', 'I', 'S', 'T'), MAKEFOURCC('h', 'd', 'r', 'l'));
    const auto avih = riff.Open(MAKEFOURCC('a', 'v', 'i', 'h'));
    riff.Dword(DWORD(m_rtFrame / 10)); // microseconds per frame
    riff.Dword(0);                     // max bytes per second
    riff.Dword(0);                     // padding granularity
    riff.Dword(kAvifHasIndex | kAvifIsInterleaved);
    riff.Dword(v.dwChunks);
    riff.Dword(0); // initial frames
    riff.Dword(2);
    riff.Dword(largest);
    riff.Dword(DWORD(m_lWidth));
    // A negative height marks a top-down picture; the main header takes the plain size, while strf
    // keeps the sign.
    riff.Dword(DWORD(m_lHeight < 0 ? -m_lHeight : m_lHeight));
    for (int i = 0; i < 4; ++i)
        riff.Dword(0);
    riff.Close(avih);

    for (int s = kVideo; s <= kAudio; ++s) {
        const StreamFormat& f = m_streams[s];
        const auto strl = riff.Open(MAKEFOURCC('L', 'I', 'S', 'T'), MAKEFOURCC('s', 't', 'r', 'l'));
        const auto strh = riff.Open(MAKEFOURCC('s', 't', 'r', 'h'));
        riff.Dword(s == kVideo ? MAKEFOURCC('v', 'i', 'd', 's') : MAKEFOURCC('a', 'u', 'd', 's'));
        riff.Dword(s == kVideo ? kFourccXvid : 0);
        riff.Dword(0); // flags
        riff.Word(0);  // priority
        riff.Word(0);  // language
        riff.Dword(0); // initial frames
        riff.Dword(f.dwScale);
        riff.Dword(f.dwRate);
        riff.Dword(0); // start
        riff.Dword(f.dwLength);
        riff.Dword(f.dwLargestChunk);
        riff.Dword(DWORD(-1)); // quality: default
        // Zero for video, whose chunks vary in size; the block size for audio.
        riff.Dword(f.dwSampleSize);
        riff.Word(0);
        riff.Word(0);
        riff.Word(s == kVideo ? WORD(m_lWidth) : 0);
        riff.Word(s == kVideo ? WORD(m_lHeight < 0 ? -m_lHeight : m_lHeight) : 0);
        riff.Close(strh);
        const auto strf = riff.Open(MAKEFOURCC('s', 't', 'r', 'f'));
        riff.Bytes(f.format);
        riff.Close(strf);
        riff.Close(strl);
    }
    riff.Close(hdrl);
    riff.Open(MAKEFOURCC('L', 'I', 'S', 'T'), MAKEFOURCC('m', 'o', 'v', 'i'));
    return riff.Get(); // the RIFF and 'movi' sizes are patched by Finish
}

void CAviWriter::Write(Stream stream, const BYTE* pData, long cb) {
    // Keeps one stream's chunk header, data, padding and index entry together when both streams
    // deliver at once.
    std::lock_guard<std::mutex> lock(m_lock);
    // After one failed write later samples are dropped: a chunk cut short leaves the file's end
    // out of step with m_dwSize.
    if (!m_file || m_bFailed || cb < 0)
        return;
    StreamFormat& f = m_streams[stream];
    const DWORD flags = stream == kAudio || IsMpeg4KeyFrame(pData, cb) ? kAviifKeyFrame : 0;
    // Taken before anything is written, so the offset points at the chunk's header. The length
    // leaves out the pad byte.
    m_index.push_back({kChunkIds[stream], flags, m_dwSize - m_dwMoviStart, DWORD(cb)});
    const DWORD header[2] = {kChunkIds[stream], DWORD(cb)};
    const BYTE pad = 0;
    // Chunks start at even offsets, so odd data gets one zero byte, which m_dwSize counts but the
    // chunk's length does not.
    m_bFailed =
        !WriteBytes(header, 8) || !WriteBytes(pData, DWORD(cb)) || (cb % 2 && !WriteBytes(&pad, 1));
    ++f.dwChunks;
    // Audio length counts blocks, video length frames: 130 bytes in blocks of 65 add 2, a video
    // chunk adds 1.
    f.dwLength += stream == kAudio && f.dwSampleSize ? DWORD(cb) / f.dwSampleSize : 1;
    f.dwLargestChunk = std::max(f.dwLargestChunk, DWORD(cb));
}

HRESULT CAviWriter::Finish() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_file)
        return E_UNEXPECTED;
    // Taken before the index is appended, since idx1 lies outside 'movi'. The size includes the
    // list's type: a single chunk of 10 bytes gives 4 + 8 + 10 = 22.
    const DWORD moviSize = m_dwSize - m_dwMoviStart;
    const DWORD idx1[2] = {MAKEFOURCC('i', 'd', 'x', '1'), DWORD(m_index.size() * 16)};
    // Entries go out as they lie in memory, so IndexEntry must stay four DWORDs, 16 bytes.
    bool ok = !m_bFailed && WriteBytes(idx1, 8) &&
              WriteBytes(m_index.data(), DWORD(m_index.size() * sizeof(IndexEntry)));
    std::vector<BYTE> headers = Headers();
    // Everything after the RIFF id and size, the index included, so it is computed once the index
    // is written.
    const DWORD riffSize = m_dwSize - 8;
    std::memcpy(&headers[4], &riffSize, 4);
    // The headers end with the 'movi' size and type, 4 bytes each.
    std::memcpy(&headers[headers.size() - 8], &moviSize, 4);
    ok = ok && WriteAt(0, headers);
    // Closed on failure too; later calls to Write do nothing and a second Finish returns
    // E_UNEXPECTED.
    m_file.Reset();
    return ok ? S_OK : E_FAIL;
}

bool CAviWriter::WriteBytes(const void* pData, DWORD cb) {
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), pData, cb, &written, nullptr) || written != cb)
        return false;
    m_dwSize += cb;
    return true;
}

// Leaves m_dwSize alone, as it overwrites bytes already counted. It also moves the file position,
// so no append may follow it.
bool CAviWriter::WriteAt(DWORD offset, const std::vector<BYTE>& bytes) {
    DWORD written = 0;
    return SetFilePointer(m_file.Get(), LONG(offset), nullptr, FILE_BEGIN) == offset &&
           WriteFile(m_file.Get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}
